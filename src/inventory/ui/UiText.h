#pragma once
// Texts of the catalogue as Qt strings. Every text passes through the installed translator
// (context "Portelle"), so an optional translation file can replace it; without one the text
// stands exactly as in the catalogue.

#include <QString>

class QDialog;
class QDialogButtonBox;

#include <string_view>

namespace inventory::ui {

QString T(std::string_view text);
QString T(int stringId);
// The status-line prompt of a command (the text before "\n") and its tool tip (after it).
QString PromptOf(int stringId);
QString ToolTipOf(int stringId);

// The "&OK" (default) and "&Cancel" buttons of a dialog, wired to accept and reject.
QDialogButtonBox* OkCancelButtons(QDialog* dialog);

} // namespace inventory::ui

/*
 * Turns catalogue texts into Qt strings through the translator under the context "Portelle",
 * splits a command text at its first newline into prompt and tool tip, and builds a dialog's
 * OK/Cancel button box.
 */
#include "inventory/ui/UiText.h"

#include "resources/StringTable.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include <string>

namespace inventory::ui {

QString T(std::string_view text) {
    // The translator needs a NUL-terminated string, which a string_view need not be, so the text
    // is copied first.
    const std::string source(text);
    return QCoreApplication::translate("Portelle", source.c_str());
}

QString T(int stringId) {
    return T(res::Text(stringId));
}

QString PromptOf(int stringId) {
    return T(stringId).section(QLatin1Char('\n'), 0, 0);
}

QString ToolTipOf(int stringId) {
    const QString text = T(stringId);
    // Without a newline there is no tool tip; section(..., 1) keeps everything after the first
    // newline, later newlines included.
    return text.contains(QLatin1Char('\n')) ? text.section(QLatin1Char('\n'), 1) : QString();
}

QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(T(res::kButtonOk), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(T(res::kButtonCancel), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace inventory::ui

/*
 * Shows a core prompt as a modal QMessageBox and turns the button pressed into a res::Answer.
 */
#include "inventory/ui/QtPrompt.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QMessageBox>

namespace inventory::ui {

res::Answer QtPrompt::Message(std::string_view text, res::Icon icon, res::Buttons buttons) {
    // parent_ is a QPointer, so a parent widget that has been destroyed reads as null and the box
    // opens without a parent.
    QMessageBox box(parent_);
    box.setWindowTitle(T(res::kAppTitle));
    box.setText(T(text));
    switch (icon) {
    case res::Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case res::Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case res::Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case res::Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case res::Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case res::Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case res::Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case res::Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case res::Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case res::Buttons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
    }
    // exec blocks until the box is dismissed and returns the standard button that closed it.
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return res::Answer::Cancel;
    case QMessageBox::Yes:
        return res::Answer::Yes;
    case QMessageBox::No:
        return res::Answer::No;
    case QMessageBox::Retry:
        return res::Answer::Retry;
    // Every result not listed above, Ok included, is reported as Answer::Ok.
    default:
        return res::Answer::Ok;
    }
}

} // namespace inventory::ui

#pragma once
// "Broadcast Search": the address to broadcast to, and the list of addresses kept between runs.

#include "commands/SearchCommands.h"
#include "resources/UserPrompt.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace inventory::ui {

class TargetListWidget;

class BroadcastSearchDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::BroadcastFormState;
    // `prompt` tells of an address that "&Add" cannot take; `ok` judges the OK button.
    BroadcastSearchDialog(const State& start, commands::Form<State>::OkRule ok,
                          res::UserPrompt& prompt, QWidget* parent = nullptr);

    State state() const;

    QLineEdit* addressField() const { return addressField_; }
    TargetListWidget* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* deleteButton() const { return delete_; }

    void accept() override;

private:
    void UpdateButtons();

    commands::Form<State>::OkRule ok_;
    res::UserPrompt& prompt_;
    QLineEdit* addressField_;
    TargetListWidget* list_;
    QPushButton* add_;
    QPushButton* delete_;
};

// A field for a dotted IPv4 address: digits and dots only.
void MakeAddressField(QLineEdit* field);

} // namespace inventory::ui

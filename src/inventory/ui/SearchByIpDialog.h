#pragma once
// "Search Devices by IP Addresses": a list of addresses and ranges, and the pacing of range walks.

#include "commands/SearchCommands.h"
#include "resources/UserPrompt.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace inventory::ui {

class TargetListWidget;

class SearchByIpDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::IpFormState;
    // `prompt` tells of an entry that editing refuses; `ok` judges the OK button.
    SearchByIpDialog(const State& start, commands::Form<State>::OkRule ok, res::UserPrompt& prompt,
                     QWidget* parent = nullptr);

    State state() const;

    TargetListWidget* list() const { return list_; }
    QLineEdit* rateField() const { return rate_; }
    QPushButton* newButton() const { return new_; }
    QPushButton* deleteButton() const { return delete_; }

    void accept() override;

private:
    void UpdateButtons();

    commands::Form<State>::OkRule ok_;
    res::UserPrompt& prompt_;
    TargetListWidget* list_;
    QLineEdit* rate_;
    QPushButton* new_;
    QPushButton* delete_;
};

} // namespace inventory::ui

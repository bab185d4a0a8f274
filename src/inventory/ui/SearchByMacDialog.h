#pragma once
// "Filter Devices by MAC Addresses": a list of MACs to keep, or one MAC range.

#include "commands/SearchCommands.h"
#include "resources/UserPrompt.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace inventory::ui {

class TargetListWidget;

class SearchByMacDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::MacFormState;
    // `prompt` tells of an entry that editing refuses; `ok` judges the OK button.
    SearchByMacDialog(const State& start, commands::Form<State>::OkRule ok, res::UserPrompt& prompt,
                      QWidget* parent = nullptr);

    State state() const;

    TargetListWidget* list() const { return list_; }
    QCheckBox* rangeBox() const { return range_; }
    QPushButton* newButton() const { return new_; }
    QPushButton* deleteButton() const { return delete_; }
    QLineEdit* fromField(int i) const { return from_[static_cast<std::size_t>(i)]; }
    QLineEdit* toField(int i) const { return to_[static_cast<std::size_t>(i)]; }

    void accept() override;

private:
    void UpdateControls();
    void SetUpField(QLineEdit* field, QLineEdit* next);
    MacFields Fields(const std::array<QLineEdit*, 6>& fields) const;

    commands::Form<State>::OkRule ok_;
    res::UserPrompt& prompt_;
    TargetListWidget* list_;
    QCheckBox* range_;
    QPushButton* new_;
    QPushButton* delete_;
    std::array<QLineEdit*, 6> from_{};
    std::array<QLineEdit*, 6> to_{};
};

} // namespace inventory::ui

#pragma once
// "Options": the periodic search interval, the device tip, the adapter to bind to, and the
// terminal-server filter (kept hidden: it changes only through the settings store).

#include "commands/SearchCommands.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace inventory::ui {

class OptionsDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::OptionsFormState;
    OptionsDialog(const State& start, commands::Form<State>::OkRule ok, QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QCheckBox* searchEveryBox() const { return searchEvery_; }
    QLineEdit* intervalField() const { return interval_; }
    QCheckBox* showTipBox() const { return showTip_; }
    QComboBox* adapterList() const { return adapterList_; }
    QCheckBox* terminalServerBox() const { return terminalOnly_; }

private:
    commands::Form<State>::OkRule ok_;
    std::vector<std::string> adapterEntries_;
    QCheckBox* searchEvery_;
    QLineEdit* interval_;
    QCheckBox* showTip_;
    QComboBox* adapterList_;
    QCheckBox* terminalOnly_;
};

} // namespace inventory::ui

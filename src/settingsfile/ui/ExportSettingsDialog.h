#pragma once
// "Export MODEL Settings": what was read from the device (IP settings, SNMP texts, every port),
// the file to write, and whether the other selected devices are exported too.

#include "commands/SettingsCommands.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace settingsfile::ui {

class PortView;

class ExportSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::ExportFormState;
    ExportSettingsDialog(const State& start, commands::Form<State>::OkRule ok,
                         QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QLineEdit* pathField() const { return path_; }
    QCheckBox* saveAllBox() const { return saveAll_; }
    QRadioButton* popupChoice() const { return popup_; }
    QRadioButton* autoNamesChoice() const { return autoNames_; }
    PortView* portView() const { return ports_; }
    QPushButton* refreshButton() const { return refresh_; }

private:
    void UpdateChoices();
    void Browse();
    void Refresh();

    commands::Form<State>::OkRule rule_;
    State state_;
    QLineEdit* path_;
    QCheckBox* saveAll_;
    QRadioButton* popup_;
    QRadioButton* autoNames_;
    PortView* ports_;
    QPushButton* refresh_;
};

// The file dialogs' filter from the catalogue's "Name (*.adm)|*.adm||".
QString AdmFilter();

} // namespace settingsfile::ui

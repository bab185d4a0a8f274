#pragma once
// "Import a file to MODEL": the settings file chosen, what it holds (model, IP settings, SNMP
// texts, every port), whether it goes to the other selected devices of the model, and a preview
// of what it would change on the device.

#include "commands/SettingsCommands.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace settingsfile::ui {

class PortView;

class ImportSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::ImportFormState;
    ImportSettingsDialog(const State& start, commands::Form<State>::OkRule ok,
                         QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QLineEdit* pathField() const { return path_; }
    QCheckBox* applyToAllBox() const { return applyToAll_; }
    QCheckBox* popupBox() const { return popup_; }
    QPushButton* previewButton() const { return previewButton_; }
    QTreeWidget* previewList() const { return preview_; }
    QLabel* previewStatus() const { return previewStatus_; }
    PortView* portView() const { return ports_; }
    QLabel* modelLabel() const { return model_; }

    // Reads the file named in the path field and shows it.
    void Reload();
    // Reads the device and lists the differences.
    void Preview();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowData();
    void Browse();
    void UpdateChoices();

    commands::Form<State>::OkRule rule_;
    State state_;
    QLineEdit* path_;
    QLabel* model_;
    QLineEdit* ip_;
    QLineEdit* mask_;
    QLineEdit* gateway_;
    QLineEdit* name_;
    QLineEdit* location_;
    QLineEdit* contact_;
    QLabel* error_;
    PortView* ports_;
    QCheckBox* applyToAll_;
    QCheckBox* popup_;
    QPushButton* previewButton_;
    QLabel* previewStatus_;
    QTreeWidget* preview_;
    bool browsedAtStart_ = false;
};

} // namespace settingsfile::ui

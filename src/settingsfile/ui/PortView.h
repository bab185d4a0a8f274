#pragma once
// One port of a settings file at a time: a chooser "COM1", "COM2", ... and the port's lines as
// the export and import forms show them.

#include "config/ModelTable.h"
#include "settingsfile/SettingsFile.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QTreeWidget;

namespace settingsfile::ui {

class PortView final : public QWidget {
    Q_OBJECT
public:
    explicit PortView(QWidget* parent = nullptr);

    // Shows the ports (the first one chosen); an empty list clears the view.
    void SetPorts(const PortList& ports, config::Category category);
    // Replaces one port (1-based) and shows it when it is the chosen one.
    void SetPort(int port, const std::optional<config::PortRecord>& record);
    int chosenPort() const; // 1-based, 0 when there is none

    QComboBox* chooser() const { return chooser_; }
    QTreeWidget* lines() const { return lines_; }

signals:
    void portChosen(int port);

private:
    void Show();

    PortList ports_;
    config::Category category_ = config::Category::Normal;
    QComboBox* chooser_;
    QLabel* ethernet_;
    QTreeWidget* lines_;
};

} // namespace settingsfile::ui

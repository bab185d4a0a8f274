#pragma once
// The redirector's control panel: every port with its settings and link; below, the settings of
// one port (filled from the chosen row) that Apply makes or changes; Remove for the chosen port,
// Refresh and Close.

#include "vcom/RedirectorProtocol.h"

#include <QWidget>

#include <filesystem>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace vcom::ui {

class RedirectorStatusWindow : public QWidget {
    Q_OBJECT
public:
    RedirectorStatusWindow(std::filesystem::path socketPath, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    // The failure line under the table; empty while the redirector answers.
    QString failureText() const;

    // The port the form describes.
    vcom::RedirectorPort formPort() const;
    void setFormPort(const vcom::RedirectorPort& port);

public slots:
    void refresh();
    void removeChosen();
    // Makes or changes the port of the form.
    void applyForm();

private:
    void showFailure(const std::string& detail);
    void fillFormFromRow();

    std::filesystem::path socketPath_;
    std::vector<vcom::PortStatus> ports_;
    QTableWidget* table_;
    QLabel* failure_;
    QSpinBox* number_;
    QRadioButton* connect_;
    QLineEdit* host_;
    QSpinBox* remotePort_;
    QRadioButton* listen_;
    QSpinBox* listenPort_;
    QRadioButton* none_;
    QCheckBox* restore_;
};

// The texts of a port's settings as the tools show them.
QString ModeText(const vcom::RedirectorPort& port);
QString YesNo(bool on);

} // namespace vcom::ui

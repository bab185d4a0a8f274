#pragma once
// The redirector's control panel: every port with its settings and link, a Remove button for the
// chosen port, Refresh and Close.

#include "vcom/RedirectorProtocol.h"

#include <QWidget>

#include <filesystem>

class QLabel;
class QTableWidget;

namespace vcom::ui {

class RedirectorStatusWindow : public QWidget {
    Q_OBJECT
public:
    RedirectorStatusWindow(std::filesystem::path socketPath, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    // The failure line under the table; empty while the redirector answers.
    QString failureText() const;

public slots:
    void refresh();
    void removeChosen();

private:
    std::filesystem::path socketPath_;
    QTableWidget* table_;
    QLabel* failure_;
};

// The texts of a port's settings as the tools show them.
QString ModeText(const vcom::RedirectorPort& port);
QString YesNo(bool on);

} // namespace vcom::ui

#pragma once
// The redirector's port monitor: per port its mode, its link state, whether a local program holds
// it open, the bytes to and from the device, reconnections and bytes waiting for the link;
// refreshed every half second.

#include "vcom/RedirectorProtocol.h"

#include <QWidget>

#include <filesystem>
#include <optional>

class QLabel;
class QTableWidget;
class QTimer;

namespace vcom::ui {

class PortMonitorWindow : public QWidget {
    Q_OBJECT
public:
    PortMonitorWindow(std::filesystem::path socketPath, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }

public slots:
    void refresh();

private:
    std::filesystem::path socketPath_;
    std::optional<vcom::RedirectorConnection> connection_;
    QTableWidget* table_;
    QLabel* failure_;
    QTimer* timer_;
};

} // namespace vcom::ui

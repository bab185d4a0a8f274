/*
 * Shows the redirector's status as a read-only table that a timer refills every 500 ms. One
 * connection is opened on the first refresh and kept across ticks. When opening it or reading the
 * status fails, the failure line under the table is shown and the connection is dropped, so the
 * next tick starts over with a new one. While the failure shows, the table keeps the rows of the
 * last good read.
 */
#include "vcom/ui/PortMonitorWindow.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"
#include "vcom/RedirectorClient.h"
#include "vcom/ui/RedirectorStatusWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vcom::ui {

using inventory::ui::T;

PortMonitorWindow::PortMonitorWindow(std::filesystem::path socketPath, QWidget* parent)
    : QWidget(parent), socketPath_(std::move(socketPath)), table_(new QTableWidget(this)),
      failure_(new QLabel(this)), timer_(new QTimer(this)) {
    setWindowTitle(T(res::kPortMonitorTitle));
    table_->setColumnCount(9);
    table_->setHorizontalHeaderLabels(
        {T(res::kRedirectorColumnPort), T(res::kRedirectorColumnMode),
         T(res::kRedirectorColumnLink), T(res::kRedirectorColumnOpen),
         T(res::kRedirectorColumnToDevice), T(res::kRedirectorColumnFromDevice),
         T(res::kRedirectorColumnReconnects), T(res::kRedirectorColumnWaiting),
         T(res::kRedirectorColumnFailure)});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Column 8 holds the failure text and takes whatever width the content-sized columns leave
    // over.
    table_->horizontalHeader()->setSectionResizeMode(8, QHeaderView::Stretch);
    failure_->setWordWrap(true);
    failure_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(failure_);
    resize(900, 260);
    connect(timer_, &QTimer::timeout, this, &PortMonitorWindow::refresh);
    timer_->start(500);
    // This first read happens right away, so the table is filled before the first tick half a
    // second later.
    refresh();
}

void PortMonitorWindow::refresh() {
    if (!connection_) {
        auto opened = vcom::RedirectorConnection::Open(socketPath_);
        if (!opened) {
            failure_->setText(QString::fromStdString(
                res::Format(res::kRedirectorUnreachable, opened.failure().detail.c_str())));
            failure_->show();
            return;
        }
        connection_.emplace(std::move(*opened));
    }
    const auto ports = vcom::ReadRedirectorStatus(*connection_);
    if (!ports) {
        connection_.reset(); // the next refresh connects again
        failure_->setText(QString::fromStdString(
            res::Format(res::kRedirectorUnreachable, ports.failure().detail.c_str())));
        failure_->show();
        return;
    }
    failure_->hide();
    // The row count follows the list, so rows of ports that are gone drop off; each cell of every
    // remaining row then gets a new item.
    table_->setRowCount(static_cast<int>(ports->size()));
    for (int row = 0; row < static_cast<int>(ports->size()); ++row) {
        const vcom::PortStatus& s = (*ports)[static_cast<std::size_t>(row)];
        // A port whose link is "connected" shows no failure, even if its status still carries the
        // text of an earlier failure.
        const QString cells[] = {QString::fromStdString(s.settings.name),
                                 ModeText(s.settings),
                                 QString::fromStdString(s.link),
                                 YesNo(s.open),
                                 QString::number(s.toDevice),
                                 QString::number(s.fromDevice),
                                 QString::number(s.reconnects),
                                 QString::number(s.buffered),
                                 QString::fromStdString(s.link == "connected" ? "" : s.error)};
        for (int column = 0; column < 9; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Columns 4 to 7 hold the byte, reconnect and waiting counts, aligned right so the
            // digits line up.
            if (column >= 4 && column <= 7) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            table_->setItem(row, column, item);
        }
    }
}

} // namespace vcom::ui

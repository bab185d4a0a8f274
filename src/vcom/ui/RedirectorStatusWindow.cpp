#include "vcom/ui/RedirectorStatusWindow.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"
#include "vcom/RedirectorClient.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vcom::ui {

using inventory::ui::T;

QString ModeText(const vcom::RedirectorPort& port) {
    if (port.connect) {
        return QString::fromStdString(
            res::Format(res::kRedirectorModeConnect, port.remoteHost.c_str(), port.remotePort));
    }
    if (port.listen) {
        return QString::fromStdString(res::Format(res::kRedirectorModeListen, port.listenPort));
    }
    return T(res::kRedirectorModeNone);
}

QString YesNo(bool on) {
    return T(on ? res::kRedirectorYes : res::kRedirectorNo);
}

RedirectorStatusWindow::RedirectorStatusWindow(std::filesystem::path socketPath, QWidget* parent)
    : QWidget(parent), socketPath_(std::move(socketPath)), table_(new QTableWidget(this)),
      failure_(new QLabel(this)) {
    setWindowTitle(T(res::kRedirectorPanelTitle));
    table_->setColumnCount(5);
    table_->setHorizontalHeaderLabels({T(res::kRedirectorColumnPort), T(res::kRedirectorColumnMode),
                                       T(res::kRedirectorColumnRestore),
                                       T(res::kRedirectorColumnLink),
                                       T(res::kRedirectorColumnTty)});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    failure_->setWordWrap(true);
    failure_->hide();

    auto* remove = new QPushButton(T(res::kRedirectorRemove), this);
    auto* refreshButton = new QPushButton(T(res::kRedirectorRefresh), this);
    auto* close = new QPushButton(T(res::kRedirectorClose), this);
    connect(remove, &QPushButton::clicked, this, &RedirectorStatusWindow::removeChosen);
    connect(refreshButton, &QPushButton::clicked, this, &RedirectorStatusWindow::refresh);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(refreshButton);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(failure_);
    layout->addLayout(buttons);
    resize(720, 320);
    refresh();
}

QString RedirectorStatusWindow::failureText() const {
    return failure_->isHidden() ? QString() : failure_->text();
}

void RedirectorStatusWindow::refresh() {
    auto connection = vcom::RedirectorConnection::Open(socketPath_);
    auto ports = connection ? vcom::ReadRedirectorStatus(*connection)
                            : platform::Result<std::vector<vcom::PortStatus>>(connection.failure());
    if (!ports) {
        failure_->setText(QString::fromStdString(
            res::Format(res::kRedirectorUnreachable, ports.failure().detail.c_str())));
        failure_->show();
        table_->setRowCount(0);
        return;
    }
    failure_->hide();
    table_->setRowCount(static_cast<int>(ports->size()));
    for (int row = 0; row < static_cast<int>(ports->size()); ++row) {
        const vcom::PortStatus& s = (*ports)[static_cast<std::size_t>(row)];
        const QString cells[] = {QString::fromStdString(s.settings.name), ModeText(s.settings),
                                 YesNo(s.settings.restore), QString::fromStdString(s.link),
                                 QString::fromStdString(s.linkName)};
        for (int column = 0; column < 5; ++column) {
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
    }
}

void RedirectorStatusWindow::removeChosen() {
    const int row = table_->currentRow();
    if (row < 0 || table_->item(row, 0) == nullptr) {
        return;
    }
    const std::string com = table_->item(row, 0)->text().toStdString();
    auto connection = vcom::RedirectorConnection::Open(socketPath_);
    platform::Result<nlohmann::json> removed =
        connection ? connection->Call({{"op", "remove"}, {"com", com}})
                   : platform::Result<nlohmann::json>(connection.failure());
    if (!removed) {
        vcom::ReportRedirectorFailure(removed.failure());
        failure_->setText(QString::fromStdString(
            res::Format(res::kRedirectorUnreachable, removed.failure().detail.c_str())));
        failure_->show();
        return;
    }
    refresh();
}

} // namespace vcom::ui

/*
 * A control panel that lists every port the redirector reports and edits one port's settings
 * through a form. Each refresh opens a connection of its own for a single status read and keeps
 * the result in ports_, whose order matches the table rows. Choosing a row copies that port's
 * settings into the form. Apply sends the form's port, and Remove sends a "remove" for the chosen
 * row's name. After a change succeeds the table is read again; any failure shows in the line under
 * the table.
 */
#include "vcom/ui/RedirectorStatusWindow.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"
#include "vcom/RedirectorClient.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vcom::ui {

using inventory::ui::T;

// A port with connect set shows as connecting to host and port even if listen is also set. Listen
// counts only without connect, and a port with neither gives the none text.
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
      failure_(new QLabel(this)), number_(new QSpinBox(this)),
      connect_(new QRadioButton(T(res::kRedirectorFormConnect), this)), host_(new QLineEdit(this)),
      remotePort_(new QSpinBox(this)),
      listen_(new QRadioButton(T(res::kRedirectorFormListen), this)),
      listenPort_(new QSpinBox(this)), none_(new QRadioButton(T(res::kRedirectorFormNone), this)),
      restore_(new QCheckBox(T(res::kRedirectorFormRestore), this)) {
    setWindowTitle(T(res::kRedirectorPanelTitle));
    table_->setColumnCount(5);
    table_->setHorizontalHeaderLabels({T(res::kRedirectorColumnPort), T(res::kRedirectorColumnMode),
                                       T(res::kRedirectorColumnRestore),
                                       T(res::kRedirectorColumnLink),
                                       T(res::kRedirectorColumnTty)});
    // Selection is by whole row, one at a time, so currentRow names the single port used by Remove
    // and by filling the form.
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            &RedirectorStatusWindow::fillFormFromRow);
    failure_->setWordWrap(true);
    failure_->hide();

    // The settings of one port.
    number_->setRange(1, vcom::kMaxComNumber);
    number_->setPrefix(QStringLiteral("COM"));
    host_->setMaxLength(255);
    // 0: not set (a port that never had that mode).
    for (QSpinBox* box : {remotePort_, listenPort_}) {
        box->setRange(0, 65535);
        // The minimum of 0 shows as "-", so an unset port reads as a dash rather than a number.
        box->setSpecialValueText(QStringLiteral("-"));
    }
    // The form starts with no mode chosen, which matches a port with neither connect nor listen.
    none_->setChecked(true);
    auto* form = new QGridLayout;
    form->addWidget(new QLabel(T(res::kRedirectorFormPort), this), 0, 0);
    form->addWidget(number_, 0, 1);
    form->addWidget(connect_, 1, 0);
    form->addWidget(host_, 1, 1);
    form->addWidget(remotePort_, 1, 2);
    form->addWidget(listen_, 2, 0);
    form->addWidget(listenPort_, 2, 2);
    form->addWidget(none_, 3, 0);
    form->addWidget(restore_, 3, 1);
    form->setColumnStretch(1, 1);

    auto* apply = new QPushButton(T(res::kRedirectorFormApply), this);
    auto* remove = new QPushButton(T(res::kRedirectorRemove), this);
    auto* refreshButton = new QPushButton(T(res::kRedirectorRefresh), this);
    auto* close = new QPushButton(T(res::kRedirectorClose), this);
    connect(apply, &QPushButton::clicked, this, &RedirectorStatusWindow::applyForm);
    connect(remove, &QPushButton::clicked, this, &RedirectorStatusWindow::removeChosen);
    connect(refreshButton, &QPushButton::clicked, this, &RedirectorStatusWindow::refresh);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(apply);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(refreshButton);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(failure_);
    layout->addLayout(form);
    layout->addLayout(buttons);
    resize(720, 420);
    refresh();
}

vcom::RedirectorPort RedirectorStatusWindow::formPort() const {
    vcom::RedirectorPort port;
    port.name = vcom::ComName(number_->value());
    port.connect = connect_->isChecked();
    port.listen = listen_->isChecked();
    // Spaces around the host are cut before it goes into the port.
    port.remoteHost = host_->text().trimmed().toStdString();
    // The spin box range of 0 to 65535 keeps this cast exact.
    port.remotePort = static_cast<std::uint16_t>(remotePort_->value());
    port.listenPort = static_cast<std::uint16_t>(listenPort_->value());
    port.restore = restore_->isChecked();
    return port;
}

void RedirectorStatusWindow::setFormPort(const vcom::RedirectorPort& port) {
    // A name outside COM1 to the highest allowed number gives no number, so the form falls back to
    // COM1.
    number_->setValue(vcom::ComNumber(port.name).value_or(1));
    (port.connect ? connect_ : port.listen ? listen_ : none_)->setChecked(true);
    // The radio choice just made follows ModeText's order: connect wins over listen, and a port
    // with neither picks none.
    host_->setText(QString::fromStdString(port.remoteHost));
    remotePort_->setValue(port.remotePort);
    listenPort_->setValue(port.listenPort);
    restore_->setChecked(port.restore);
}

void RedirectorStatusWindow::fillFormFromRow() {
    const int row = table_->currentRow();
    // The bounds check stops a selection change from reading past ports_. Such a change can fire
    // while the rows and ports_ disagree, for example while a failed refresh clears both.
    if (row >= 0 && row < static_cast<int>(ports_.size())) {
        setFormPort(ports_[static_cast<std::size_t>(row)].settings);
    }
}

void RedirectorStatusWindow::showFailure(const std::string& detail) {
    failure_->setText(
        QString::fromStdString(res::Format(res::kRedirectorUnreachable, detail.c_str())));
    failure_->show();
}

void RedirectorStatusWindow::applyForm() {
    vcom::RedirectorClientOptions options;
    options.socketPath = socketPath_;
    auto redirector = vcom::OpenRedirectorAt(options);
    // A failed open is carried into the same result as a failed configure, so one path both
    // reports and shows it.
    auto done = redirector ? vcom::ConfigurePort(**redirector, formPort())
                           : platform::Result<void>(redirector.failure());
    if (!done) {
        vcom::ReportRedirectorFailure(done.failure());
        showFailure(done.failure().detail);
        return;
    }
    refresh();
}

QString RedirectorStatusWindow::failureText() const {
    // This returns empty while the failure line is hidden, even though the label still holds its
    // last text.
    return failure_->isHidden() ? QString() : failure_->text();
}

void RedirectorStatusWindow::refresh() {
    // A fresh connection is opened on each call and lives only for it, unlike the port monitor,
    // which keeps one open.
    auto connection = vcom::RedirectorConnection::Open(socketPath_);
    auto ports = connection ? vcom::ReadRedirectorStatus(*connection)
                            : platform::Result<std::vector<vcom::PortStatus>>(connection.failure());
    if (!ports) {
        showFailure(ports.failure().detail);
        // ports_ is cleared before the rows so that both have the same length for any selection
        // signal the row removal raises.
        ports_.clear();
        table_->setRowCount(0);
        return;
    }
    failure_->hide();
    // ports_ takes the new list before the row count changes, for the same reason.
    ports_ = *ports;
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
    // With no chosen row, or a row without a name cell, nothing happens.
    if (row < 0 || table_->item(row, 0) == nullptr) {
        return;
    }
    const std::string com = table_->item(row, 0)->text().toStdString();
    auto connection = vcom::RedirectorConnection::Open(socketPath_);
    // A refusal from the redirector comes back as a failure of Call and is reported the same way
    // as a failed open.
    platform::Result<nlohmann::json> removed =
        connection ? connection->Call({{"op", "remove"}, {"com", com}})
                   : platform::Result<nlohmann::json>(connection.failure());
    if (!removed) {
        vcom::ReportRedirectorFailure(removed.failure());
        showFailure(removed.failure().detail);
        return;
    }
    refresh();
}

} // namespace vcom::ui

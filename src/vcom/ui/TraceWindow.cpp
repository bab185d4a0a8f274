/*
 * Follows the bytes through one chosen port. The port list is read once, at construction. Choosing
 * a port opens a new connection, sends a "trace" request, then watches that connection's socket
 * and turns each record line into one line of text. Choosing again drops the old connection and
 * its watcher first.
 */
#include "vcom/ui/TraceWindow.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"
#include "vcom/RedirectorClient.h"

#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QVBoxLayout>

namespace vcom::ui {

using inventory::ui::T;

TraceWindow::TraceWindow(std::filesystem::path socketPath, QWidget* parent)
    : QWidget(parent), socketPath_(std::move(socketPath)), ports_(new QComboBox(this)),
      view_(new QPlainTextEdit(this)), failure_(new QLabel(this)) {
    setWindowTitle(T(res::kTraceWindowTitle));
    view_->setReadOnly(true);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // At most 5000 lines are kept; the oldest drop off the top as new ones arrive.
    view_->setMaximumBlockCount(5000);
    failure_->setWordWrap(true);
    failure_->hide();
    auto* clear = new QPushButton(T(res::kTraceClear), this);
    auto* close = new QPushButton(T(res::kRedirectorClose), this);
    connect(clear, &QPushButton::clicked, view_, &QPlainTextEdit::clear);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(T(res::kTracePortLabel), this));
    top->addWidget(ports_, 1);
    top->addWidget(clear);
    top->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_);
    layout->addWidget(failure_);
    resize(720, 400);

    // The ports as the redirector lists them.
    auto connection = vcom::RedirectorConnection::Open(socketPath_);
    auto list = connection ? connection->Call({{"op", "ports"}})
                           : platform::Result<nlohmann::json>(connection.failure());
    if (!list) {
        showFailure(list.failure().detail);
    } else {
        // A missing "ports" member reads as an empty list, and entries that are not strings are
        // skipped.
        for (const auto& name : list->value("ports", nlohmann::json::array())) {
            if (name.is_string()) {
                ports_->addItem(QString::fromStdString(name.get<std::string>()));
            }
        }
    }
    // This is connected only after the list is filled, so adding the first item does not start a
    // trace; the single call below starts it instead.
    connect(ports_, &QComboBox::currentIndexChanged, this, &TraceWindow::follow);
    follow();
}

void TraceWindow::showFailure(const std::string& detail) {
    failure_->setText(
        QString::fromStdString(res::Format(res::kRedirectorUnreachable, detail.c_str())));
    failure_->show();
}

void TraceWindow::follow() {
    // The old watcher is removed before the old connection is reset. An empty list leaves neither
    // in place.
    delete notifier_;
    notifier_ = nullptr;
    connection_.reset();
    if (ports_->currentIndex() < 0) {
        return;
    }
    auto opened = vcom::RedirectorConnection::Open(socketPath_);
    if (!opened) {
        showFailure(opened.failure().detail);
        return;
    }
    // Once a trace request is accepted, the redirector sends one record per line on this
    // connection.
    auto traced = opened->Call({{"op", "trace"}, {"com", ports_->currentText().toStdString()}});
    if (!traced) {
        showFailure(traced.failure().detail);
        return;
    }
    failure_->hide();
    connection_.emplace(std::move(*opened));
    notifier_ = new QSocketNotifier(connection_->fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readRecords(); });
}

void TraceWindow::readRecords() {
    for (;;) {
        // A wait of 0 does not block: the loop takes every whole line already there and returns
        // when none is left.
        auto line = connection_->ReadLine(0);
        if (!line) {
            showFailure(line.failure().detail);
            // Once the connection is closed the watcher is turned off, so it stops firing on a
            // socket that will give nothing more.
            notifier_->setEnabled(false);
            return;
        }
        if (!line->has_value()) {
            return;
        }
        const auto record = vcom::TraceFromJson(**line);
        if (!record) {
            // A line that is not a trace record is skipped.
            continue;
        }
        const QString when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(record->millis))
                                 .toString(QStringLiteral("HH:mm:ss.zzz"));
        // For example, the three bytes "ABC" sent to the device give the local time, then the
        // direction padded to 11 characters, then "    3", then "41 42 43".
        view_->appendPlainText(
            QStringLiteral("%1  %2  %3  %4")
                .arg(when,
                     T(record->toDevice ? res::kTraceToDevice : res::kTraceFromDevice)
                         .leftJustified(11),
                     QString::number(record->bytes.size()).rightJustified(5),
                     QString::fromStdString(vcom::HexText(record->bytes))));
    }
}

} // namespace vcom::ui

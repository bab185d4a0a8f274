/*
 * Dialogs for virtual COM work. ManualVcomDialog and PortMappingDialog gather a State and check it
 * against an OK rule before closing. ApplyDialog runs a piece of apply work on a worker thread
 * while it shows status and offers Cancel. VirtualComDialog lists the redirector's ports, sets or
 * clears one, and opens the redirector tool windows.
 */
#include "vcom/ui/VcomDialogs.h"

#include "config/ui/AddressControl.h"
#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"
#include "vcom/ui/RedirectorTools.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace vcom::ui {

using inventory::ui::T;

ManualVcomDialog::ManualVcomDialog(const State& start, commands::Form<State>::OkRule ok,
                                   QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)),
      address_(config::ui::AddressField(this, start.address)),
      model_(new QLineEdit(QString::fromStdString(start.model), this)), ports_(new QSpinBox(this)) {
    setWindowTitle(T(res::kManualVcomTitle));
    model_->setMaxLength(static_cast<int>(vcom::kDeviceTextMax));
    // The port count ranges from 1 to kMaxDevicePorts, so state() never returns a count below 1.
    ports_->setRange(1, vcom::kMaxDevicePorts);
    ports_->setValue(start.ports);
    auto* fields = new QFormLayout;
    fields->addRow(T(res::kManualVcomAddress), address_);
    fields->addRow(T(res::kSettingsModelLabel), model_);
    fields->addRow(T(res::kManualVcomPorts), ports_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(T(res::kManualVcomAdd), QDialogButtonBox::AcceptRole);
    buttons->addButton(T(res::kVcomCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);
}

ManualVcomDialog::State ManualVcomDialog::state() const {
    return State{config::ui::AddressOf(address_), model_->text().toStdString(), ports_->value()};
}

void ManualVcomDialog::accept() {
    // A rejected state keeps the dialog open and moves focus to the port count.
    if (!rule_(state()).accepted) {
        ports_->setFocus();
        return;
    }
    QDialog::accept();
}

PortMappingDialog::PortMappingDialog(const State& start, commands::Form<State>::OkRule ok,
                                     QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), choices_(start.choices), com_(new QComboBox(this)),
      tcp_(new QSpinBox(this)), server_(new QRadioButton(T(res::kVcomServerModeChoice), this)),
      client_(new QRadioButton(T(res::kVcomClientModeChoice), this)),
      restore_(new QCheckBox(T(res::kVcomRestore), this)) {
    setWindowTitle(T(res::kVcomSettingsTitle));
    for (const std::string& choice : choices_) {
        com_->addItem(QString::fromStdString(choice));
    }
    // start.chosen is an index into choices, in the order the choices were added.
    com_->setCurrentIndex(start.chosen);
    tcp_->setRange(0, 65535);
    tcp_->setValue(start.tcpPort);
    (start.mode == 1 ? server_ : client_)->setChecked(true);
    restore_->setChecked(start.restore);
    auto* prompt = new QLabel(T(res::kVcomSelectCom), this);
    prompt->setWordWrap(true);
    auto* modes = new QHBoxLayout;
    modes->addWidget(new QLabel(T(res::kVcomModeLabel), this));
    modes->addWidget(server_);
    modes->addWidget(client_);
    auto* tcp = new QFormLayout;
    tcp->addRow(T(res::kVcomTcpPortLabel), tcp_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(com_);
    layout->addLayout(tcp);
    layout->addLayout(modes);
    layout->addWidget(restore_);
    layout->addWidget(inventory::ui::OkCancelButtons(this));
}

PortMappingDialog::State PortMappingDialog::state() const {
    State state;
    state.choices = choices_;
    state.chosen = com_->currentIndex();
    state.tcpPort = tcp_->value();
    // Server gives mode 1 and client gives 0, the same mapping the constructor reads from
    // start.mode.
    state.mode = server_->isChecked() ? 1 : 0;
    state.restore = restore_->isChecked();
    return state;
}

void PortMappingDialog::accept() {
    const commands::OkVerdict verdict = rule_(state());
    // A rejection names its field: 1 moves focus to the TCP port, and any other value to the COM
    // list.
    if (!verdict.accepted) {
        (verdict.focusField == 1 ? static_cast<QWidget*>(tcp_) : com_)->setFocus();
        return;
    }
    QDialog::accept();
}

ApplyDialog::ApplyDialog(std::function<int(QDialog&)> exec, res::UserPrompt& prompt,
                         QWidget* parent)
    : QDialog(parent), exec_(std::move(exec)), prompt_(prompt), status_(new QLabel(this)) {
    setWindowTitle(T(res::kVcomApplyTitle));
    status_->setMinimumWidth(420);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(T(res::kVcomCancel), QDialogButtonBox::RejectRole);
    // Cancel is the only button, and it goes through reject, which stops the work.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(buttons);
}

ApplyDialog::~ApplyDialog() {
    // The worker thread must be joined before the dialog's members go away, because destroying a
    // std::thread that is still joinable ends the program.
    StopAndWait();
}

void ApplyDialog::Run(commands::ApplyWork& work) {
    // Any worker left from an earlier run is joined first; then the stop and finished flags are
    // reset for this run.
    StopAndWait();
    stop_ = false;
    finished_ = false;
    status_->clear();
    // The work is taken by reference. Run joins the thread before it returns, so the work outlives
    // every use the thread makes of it.
    worker_ = std::thread([this, &work] {
        work.Run(stop_, *this);
        finished_ = true;
        // The end of the list closes the dialog.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // If the dialog was never shown because the work ended first, this does nothing.
                if (isVisible()) {
                    QDialog::accept();
                }
            },
            Qt::QueuedConnection);
    });
    // Work that ended before this check skips showing the dialog altogether.
    if (!finished_.load()) {
        exec_(*this);
    }
    // This joins the worker after the dialog has closed, whether through the queued accept or
    // through Cancel.
    StopAndWait();
}

void ApplyDialog::reject() {
    // Cancel and closing stop the work; the dialog closes once the work has stopped.
    stop_ = true;
    // The stopping text gets painted while StopAndWait runs its event loops.
    status_->setText(T(res::kVcomApplyStopping));
    StopAndWait();
    QDialog::reject();
}

void ApplyDialog::StopAndWait() {
    if (!worker_.joinable()) {
        return;
    }
    // The work looks at the stop signal before each device and port; it is waited for every
    // 500 ms, six times, keeping the window painted. A port exchange still running after that
    // (up to five waits of two seconds) is waited for to its end: the work writes the pane's
    // list, which must not change under it.
    for (int check = 0; check < 6 && !finished_.load(); ++check) {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    worker_.join();
}

void ApplyDialog::Status(const std::string& text) {
    // Status is called from the worker thread, so the label is changed on the dialog's thread
    // through a queued call. The guarded pointer skips the change if the label is gone by then.
    QPointer<QLabel> line(status_);
    QMetaObject::invokeMethod(
        this,
        [line, text] {
            if (line) {
                line->setText(QString::fromStdString(text));
            }
        },
        Qt::QueuedConnection);
}

void ApplyDialog::Failed(const std::string& text) {
    // The warning is queued to the dialog's thread, so the worker goes on without waiting for the
    // user to close it.
    QMetaObject::invokeMethod(
        this, [this, text] { prompt_.Message(text, res::Icon::Warning, res::Buttons::Ok); },
        Qt::QueuedConnection);
}

VirtualComDialog::VirtualComDialog(commands::VcomContext& context, const QString& serverIp,
                                   QWidget* parent)
    : QDialog(parent), context_(context), ports_(new QComboBox(this)),
      ip_(new QLineEdit(serverIp, this)), port_(new QLineEdit(this)),
      set_(new QPushButton(T(res::kVcomSet), this)),
      clear_(new QPushButton(T(res::kVcomClear), this)) {
    setWindowTitle(T(res::kVcomSettingsTitle));
    // The field accepts 0 to 99999 and is turned into a number only when Set is pressed.
    port_->setValidator(new QIntValidator(0, 99999, port_));
    auto* select = new QFormLayout;
    select->addRow(T(res::kVcomSelectPort), ports_);
    auto* group = new QGroupBox(T(res::kVcomNewSetting), this);
    auto* fields = new QFormLayout(group);
    fields->addRow(T(res::kVcomServerIp), ip_);
    fields->addRow(T(res::kVcomServerPort), port_);
    auto* actions = new QHBoxLayout;
    actions->addWidget(set_);
    actions->addWidget(clear_);
    // Each tool button opens its window over this dialog, and every click makes a new window.
    static constexpr std::pair<int, vcom::RedirectorTool> kTools[] = {
        {res::kVcomControlPanel, vcom::RedirectorTool::ControlPanel},
        {res::kVcomPortMonitor, vcom::RedirectorTool::PortMonitor},
        {res::kVcomTraceWindow, vcom::RedirectorTool::TraceWindow},
    };
    for (const auto& [text, which] : kTools) {
        auto* tool = new QPushButton(T(text), this);
        connect(tool, &QPushButton::clicked, this,
                [this, which = which] { ShowRedirectorTool(which, this); });
        actions->addWidget(tool);
    }
    auto* exit = new QPushButton(T(res::kVcomExit), this);
    actions->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(select);
    layout->addWidget(group);
    layout->addLayout(actions);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(set_, &QPushButton::clicked, this, [this] {
        bool number = false;
        // Text that does not read as a number, such as an empty field, is sent as port 0.
        const int port = port_->text().toInt(&number);
        commands::VirtualComSet(context_, ports_->currentText().toStdString(),
                                ip_->text().toStdString(), number ? port : 0);
        // After a set or clear, the list is read again so it shows the redirector's ports as they
        // now are.
        Refill();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        commands::VirtualComClear(context_, ports_->currentText().toStdString());
        Refill();
    });
    Refill();
}

void VirtualComDialog::Refill() {
    // The chosen name is remembered so it stays chosen after the list is read again.
    const QString current = ports_->currentText();
    ports_->clear();
    // A failed open is handled the same way as a failed read of the names.
    auto opened = context_.open();
    auto names = opened ? commands::VirtualComNames(**opened)
                        : platform::Result<std::vector<std::string>>(opened.failure());
    if (!names) {
        vcom::ReportRedirectorFailure(names.failure());
        context_.prompt.Message(res::Format(res::kVcomRedirectorFailed,
                                            names.failure().detail.c_str(),
                                            std::string(res::Text(res::kVcomNothingDone)).c_str()),
                                res::Icon::Error, res::Buttons::Ok);
        // On failure, the list stays empty after the message.
        return;
    }
    for (const std::string& name : *names) {
        ports_->addItem(QString::fromStdString(name));
    }
    const int at = ports_->findText(current);
    // A name that is no longer listed falls back to the first entry.
    ports_->setCurrentIndex(at >= 0 ? at : 0);
}

} // namespace vcom::ui

#pragma once
// The virtual COM dialogs: "Manually Add Device", the port mapping ("Virtual COM Settings"), the
// apply dialog that runs the apply work off the window's thread, and the per-device dialog.

#include "commands/VcomCommands.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vcom::ui {

class ManualVcomDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::ManualVcomState;
    ManualVcomDialog(const State& start, commands::Form<State>::OkRule ok,
                     QWidget* parent = nullptr);
    State state() const;
    void accept() override;

    QLineEdit* addressField() const { return address_; }
    QLineEdit* modelField() const { return model_; }
    QSpinBox* portsField() const { return ports_; }

private:
    commands::Form<State>::OkRule rule_;
    QLineEdit* address_;
    QLineEdit* model_;
    QSpinBox* ports_;
};

class PortMappingDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::PortMappingState;
    PortMappingDialog(const State& start, commands::Form<State>::OkRule ok,
                      QWidget* parent = nullptr);
    State state() const;
    void accept() override;

    QComboBox* comList() const { return com_; }
    QSpinBox* tcpField() const { return tcp_; }
    QRadioButton* serverMode() const { return server_; }
    QRadioButton* clientMode() const { return client_; }
    QCheckBox* restoreBox() const { return restore_; }

private:
    commands::Form<State>::OkRule rule_;
    std::vector<std::string> choices_;
    QComboBox* com_;
    QSpinBox* tcp_;
    QRadioButton* server_;
    QRadioButton* client_;
    QCheckBox* restore_;
};

// "Connect devices and make VCOM settings": a status line and Cancel while the work runs on a
// thread of its own; the dialog closes when the work has gone through the list. Cancel and
// closing set the work's stop signal and wait for it.
class ApplyDialog final : public QDialog,
                          public commands::ApplyRunner,
                          private commands::ApplyProgress {
    Q_OBJECT
public:
    ApplyDialog(std::function<int(QDialog&)> exec, res::UserPrompt& prompt,
                QWidget* parent = nullptr);
    ~ApplyDialog() override;

    void Run(commands::ApplyWork& work) override;
    void reject() override;

    QLabel* statusLine() const { return status_; }
    // The work has ended.
    bool finished() const { return finished_.load(); }

private:
    void Status(const std::string& text) override;
    void Failed(const std::string& text) override;
    void StopAndWait();

    std::function<int(QDialog&)> exec_;
    res::UserPrompt& prompt_;
    QLabel* status_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{true};
    std::thread worker_;
};

// "Virtual COM Settings" of one device: the COM names that are free or redirector ports, and a
// new setting (server address and port) set on one of them or cleared.
class VirtualComDialog final : public QDialog {
    Q_OBJECT
public:
    VirtualComDialog(commands::VcomContext& context, const QString& serverIp,
                     QWidget* parent = nullptr);

    QComboBox* portList() const { return ports_; }
    QLineEdit* serverIpField() const { return ip_; }
    QLineEdit* serverPortField() const { return port_; }
    QPushButton* setButton() const { return set_; }
    QPushButton* clearButton() const { return clear_; }

    void Refill();

private:
    commands::VcomContext& context_;
    QComboBox* ports_;
    QLineEdit* ip_;
    QLineEdit* port_;
    QPushButton* set_;
    QPushButton* clear_;
};

} // namespace vcom::ui

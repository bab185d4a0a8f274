#pragma once
// The two windows of Erase flash: the confirmation ("&Continue" / "&Quit") and the wait of about
// 30 seconds, whose "OK" stays disabled and which refuses to close until the last step.

#include "commands/EraseCommand.h"

#include <QDialog>

#include <functional>

class QProgressBar;
class QPushButton;
class QTimer;

namespace config::ui {

class EraseConfirmDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::EraseConfirmState;
    EraseConfirmDialog(const State& start, commands::Form<State>::OkRule ok,
                       QWidget* parent = nullptr);

    State state() const { return {}; }
    void accept() override;

    QPushButton* continueButton() const { return continue_; }

private:
    commands::Form<State>::OkRule rule_;
    QPushButton* continue_;
};

class EraseWaitDialog final : public QDialog {
    Q_OBJECT
public:
    EraseWaitDialog(const commands::EraseWait& wait, const platform::TickClock& clock,
                    QWidget* parent = nullptr);

    // Reads the clock and moves the bar; the timer calls it, tests may too.
    void Refresh();

    QProgressBar* bar() const { return bar_; }
    QPushButton* okButton() const { return ok_; }

    void reject() override;
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool CanClose() const;

    commands::EraseWait wait_;
    const platform::TickClock& clock_;
    QProgressBar* bar_;
    QPushButton* ok_;
    QTimer* timer_;
};

// The wait shown as a window of `parent`, run by `exec` (which lets tests drive it).
class EraseWaitWindow final : public commands::EraseWaitView {
public:
    EraseWaitWindow(QWidget* parent, std::function<int(QDialog&)> exec)
        : parent_(parent), exec_(std::move(exec)) {}
    void Show(const commands::EraseWait& wait, const platform::TickClock& clock) override;

private:
    QWidget* parent_;
    std::function<int(QDialog&)> exec_;
};

} // namespace config::ui

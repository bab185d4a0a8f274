#pragma once
// The firmware windows: "Download Firmware from Disk" (the image and how far it goes) and the
// "Download Firmware" progress window, which keeps the main window disabled while it exists and
// whose Cancel (or Esc) the transfers poll.

#include "commands/FirmwareCommand.h"

#include <QDialog>

#include <atomic>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace firmware::ui {

class DownloadFromDiskDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::FirmwareFormState;
    DownloadFromDiskDialog(const State& start, commands::Form<State>::OkRule ok,
                           QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QRadioButton* kernelChoice() const { return kernel_; }
    QRadioButton* apChoice() const { return ap_; }
    QLineEdit* kernelPathField() const { return kernelPath_; }
    QLineEdit* apPathField() const { return apPath_; }
    QCheckBox* applyToAllBox() const { return applyToAll_; }
    QCheckBox* reportBox() const { return report_; }

private:
    void UpdateEnabling();
    void Browse(QLineEdit* field);

    commands::Form<State>::OkRule rule_;
    State start_;
    QRadioButton* kernel_;
    QRadioButton* ap_;
    QLineEdit* kernelPath_;
    QLineEdit* apPath_;
    QCheckBox* applyToAll_;
    QCheckBox* report_;
};

// Runs `job` on a worker thread while this (the window's) thread keeps its event loop going, and
// returns when the job has ended.
void RunOffUiThread(const std::function<void()>& job);

// Runs `call` on the thread of `context` and waits for it; right away when already there.
void OnUiThread(QObject* context, const std::function<void()>& call);

// A prompt for a job off the window's thread: every question is asked on the window's thread,
// the job waits for the answer.
class UiThreadPrompt final : public res::UserPrompt {
public:
    UiThreadPrompt(res::UserPrompt& inner, QObject* context) : inner_(inner), context_(context) {}
    res::Answer Message(std::string_view text, res::Icon icon, res::Buttons buttons) override {
        res::Answer answer = res::Answer::Cancel;
        const std::string copy(text);
        OnUiThread(context_, [&] { answer = inner_.Message(copy, icon, buttons); });
        return answer;
    }

private:
    res::UserPrompt& inner_;
    QObject* context_;
};

// The same for a form (the log-in a device may ask for during its download).
template <class State> class UiThreadForm final : public commands::Form<State> {
public:
    UiThreadForm(commands::Form<State>& inner, QObject* context)
        : inner_(inner), context_(context) {}
    bool Run(const State& start, const typename commands::Form<State>::OkRule& ok) override {
        bool accepted = false;
        OnUiThread(context_, [&] { accepted = inner_.Run(start, ok); });
        return accepted;
    }

private:
    commands::Form<State>& inner_;
    QObject* context_;
};

// The progress window. The transfer may drive it from a worker thread: its calls are carried
// over to the window's thread, and Cancel (or Esc) sets a flag the worker reads.
class DownloadProgressWindow final : public QDialog, public ProgressIndicator {
    Q_OBJECT
public:
    explicit DownloadProgressWindow(QWidget* mainWindow);

    // While a download job runs, the main window stays disabled also between two devices'
    // transfers; questions of the job are asked in windows that belong to this one.
    void HoldMainWindow(bool hold);

    void Open() override;
    void SetRange(std::uint64_t total) override;
    void SetCaption(const std::string& caption) override;
    void SetStatus(const std::string& status) override;
    void SetPosition(std::uint64_t position) override;
    bool PollCancel() override;
    void ClearCancel() override;
    void Close() override;

    QProgressBar* bar() const { return bar_; }
    QLabel* statusLine() const { return status_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void reject() override; // Esc: the same as Cancel

private:
    // Runs `change` on the window's thread: now, or queued from a worker.
    void InWindow(std::function<void()> change);
    bool OnWindowThread() const;

    QWidget* mainWindow_;
    bool held_ = false;
    QLabel* caption_;
    QLabel* status_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> cancelled_{false};
};

} // namespace firmware::ui

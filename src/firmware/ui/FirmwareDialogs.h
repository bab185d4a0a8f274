#pragma once
// The firmware windows: "Download Firmware from Disk" (the image and how far it goes) and the
// "Download Firmware" progress window, which keeps the main window disabled while it exists and
// whose Cancel (or Esc) the transfers poll.

#include "commands/FirmwareCommand.h"

#include <QDialog>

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

class DownloadProgressWindow final : public QDialog, public ProgressIndicator {
    Q_OBJECT
public:
    explicit DownloadProgressWindow(QWidget* mainWindow);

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
    QWidget* mainWindow_;
    QLabel* caption_;
    QLabel* status_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    std::uint64_t total_ = 0;
    bool cancelled_ = false;
};

} // namespace firmware::ui

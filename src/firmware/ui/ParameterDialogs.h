#pragma once
// The parameter download's windows: "Download Parameter File from Disk", the FTP "Authorize"
// form (user name and password both editable) and the waiting notice shown while the file
// travels.

#include "commands/ParameterCommand.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace firmware::ui {

class ParameterDownloadDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::ParameterFormState;
    ParameterDownloadDialog(const State& start, commands::Form<State>::OkRule ok,
                            QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QLineEdit* pathField() const { return path_; }
    QPushButton* browseButton() const { return browse_; }

private:
    void Browse();

    commands::Form<State>::OkRule rule_;
    State start_;
    QLineEdit* path_;
    QPushButton* browse_;
};

class FtpAuthorizeDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::FtpLoginFormState;
    FtpAuthorizeDialog(const State& start, commands::Form<State>::OkRule ok,
                       QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QLineEdit* userNameField() const { return userName_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* authorizeButton() const { return ok_; }

private:
    commands::Form<State>::OkRule rule_;
    State start_;
    QLineEdit* userName_;
    QLineEdit* password_;
    QPushButton* ok_;
};

// The modeless notice without a title while the upload runs: centred over the main window,
// brought to the front, painted before the blocking upload starts.
class ParameterWaitingNotice final : public QDialog {
    Q_OBJECT
public:
    explicit ParameterWaitingNotice(QWidget* mainWindow);
    void Open(const std::string& text);
    void Close();
    QLabel* textLabel() const { return text_; }

private:
    QWidget* mainWindow_;
    QLabel* text_;
    bool busy_ = false; // the busy cursor is shown
};

} // namespace firmware::ui

#pragma once
// The modeless "Remind" notice: one line of text and an OK button; it can close itself after a
// delay.

#include <QDialog>

class QLabel;

namespace inventory::ui {

class ResetAckNotice final : public QDialog {
    Q_OBJECT
public:
    ResetAckNotice(const QString& text, QWidget* parent = nullptr);

    QString text() const;
    // Closes (and deletes) the notice after `milliseconds`.
    void CloseAfter(int milliseconds);

private:
    QLabel* label_;
};

// "Reset Ack from: a.b.c.d".
QString ResetAckText(unsigned int deviceAddress);

inline constexpr int kResetAckNoticeMilliseconds = 2000;

} // namespace inventory::ui

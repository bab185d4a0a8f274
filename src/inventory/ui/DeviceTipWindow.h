#pragma once
// The device tip: a small light-yellow window with the lines of a tip text (separated by ';').

#include <QFont>
#include <QStringList>
#include <QWidget>

namespace inventory::ui {

class DeviceTipWindow final : public QWidget {
    Q_OBJECT
public:
    explicit DeviceTipWindow(QWidget* parent = nullptr);

    // Sets the lines and resizes the window to the widest line by the sum of the line heights.
    void SetTipText(const QString& text);
    QStringList lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines_;
};

} // namespace inventory::ui

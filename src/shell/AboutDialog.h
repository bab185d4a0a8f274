#pragma once
// The About window: a picture and nothing else. Opened from the menu it is modal and a left click
// closes it; while the program starts, the same window is the splash and ignores clicks.

#include <QDialog>
#include <QPixmap>

namespace shell {

class AboutDialog final : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(bool splash, QWidget* parent = nullptr);
    bool splash() const { return splash_; }

    // The picture of the About box.
    static QPixmap Picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool splash_;
    QPixmap picture_;
};

} // namespace shell

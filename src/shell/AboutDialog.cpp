/*
 * Paints the About picture once and shows it in a frameless dialog whose size is fixed to the
 * picture. paintEvent only draws the stored pixmap. The splash flag, set at construction, decides
 * whether the dialog is modal and whether a left click accepts it.
 */
#include "shell/AboutDialog.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"
#include "shell/ToolbarIcons.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace shell {

using inventory::ui::T;

// Paints a 440 by 240 pixmap from back to front: a vertical gradient, a line with seven device
// boxes hung from it, four centred lines of catalogue text, and a border.
QPixmap AboutDialog::Picture() {
    constexpr int kWidth = 440;
    constexpr int kHeight = 240;
    QPixmap picture(kWidth, kHeight);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0, QColor(28, 64, 44));
    sky.setColorAt(1, QColor(64, 128, 64));
    p.fillRect(picture.rect(), sky);

    // A row of devices joined by a line: the fleet on the LAN.
    p.setPen(QPen(QColor(200, 230, 200, 160), 2));
    p.drawLine(30, 190, kWidth - 30, 190);
    for (int i = 0; i < 7; ++i) {
        // The boxes are 60 pixels apart. The last one (i = 6) sits at x = 400 and ends at 430,
        // inside the 440-pixel width. Each hangs from the line at y = 190 by a stub from its
        // centre, x + 15.
        const int x = 40 + i * 60;
        p.drawLine(x + 15, 176, x + 15, 190);
        p.setBrush(QColor(230, 245, 230));
        p.drawRoundedRect(QRectF(x, 160, 30, 16), 3, 3);
        p.setBrush(QColor(64, 128, 64));
        // Three dots, 7 pixels apart, across the middle of each box.
        for (int k = 0; k < 3; ++k) {
            p.drawEllipse(QPointF(x + 8 + k * 7, 168), 1.6, 1.6);
        }
    }

    QFont title(T(res::kFrameFontFace));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 40, kWidth, 44), Qt::AlignCenter, T(res::kAboutName));
    QFont version(T(res::kFrameFontFace));
    version.setPixelSize(18);
    p.setFont(version);
    p.setPen(QColor(255, 236, 150));
    p.drawText(QRect(0, 86, kWidth, 26), Qt::AlignCenter, T(res::kAboutVersion));
    QFont note(T(res::kFrameFontFace));
    note.setPixelSize(13);
    p.setFont(note);
    p.setPen(QColor(220, 235, 220));
    p.drawText(QRect(0, 118, kWidth, 22), Qt::AlignCenter, T(res::kAboutNote));
    p.drawText(QRect(0, 206, kWidth, 22), Qt::AlignCenter, T(res::kAboutCopyright));
    p.setPen(QPen(QColor(20, 40, 28), 2));
    p.setBrush(Qt::NoBrush);
    // The border is drawn one pixel inside the edges so the 2-pixel pen stays within the pixmap.
    p.drawRect(picture.rect().adjusted(1, 1, -1, -1));
    return picture;
}

AboutDialog::AboutDialog(bool splash, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), splash_(splash), picture_(Picture()) {
    setWindowTitle(T(res::kAppTitle));
    setWindowIcon(ApplicationIcon());
    setFixedSize(picture_.size());
    setModal(!splash);
    // A dialog without a parent is centred on the primary screen. A dialog with a parent keeps its
    // default placement.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && !parent) {
        move(screen->geometry().center() - rect().center());
    }
}

void AboutDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The window is fixed to the picture's size, so both offsets come out as zero.
    painter.drawPixmap((width() - picture_.width()) / 2, (height() - picture_.height()) / 2,
                       picture_);
}

void AboutDialog::mousePressEvent(QMouseEvent* event) {
    // In splash mode, clicks go to the base handler and do not close the dialog.
    if (!splash_ && event->button() == Qt::LeftButton) {
        accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

} // namespace shell

/*
 * Shows a frameless tool-tip window that never takes focus and draws a tip text as separate lines
 * on a light-yellow, black-bordered box. SetTipText splits the text with SplitTipLines, keeps the
 * lines and sizes the window to fit them. paintEvent then draws those stored lines, so the window
 * must be resized by SetTipText before it is shown.
 */
#include "inventory/ui/DeviceTipWindow.h"

#include "inventory/TipText.h"
#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QFontMetrics>
#include <QPainter>

namespace inventory::ui {

namespace {
constexpr int kTextLeft = 2;
const QColor kBackground(250, 255, 186);
} // namespace

DeviceTipWindow::DeviceTipWindow(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont tipFont(T(res::kFrameFontFace));
    // The pixel size is a sixth of the vertical logical DPI: at 96 DPI the text is 16 pixels high;
    // the max keeps it at least 1 on a very low DPI.
    tipFont.setPixelSize(std::max(1, logicalDpiY() / 6));
    tipFont.setWeight(QFont::Normal);
    setFont(tipFont);
}

void DeviceTipWindow::SetTipText(const QString& text) {
    lines_.clear();
    for (const std::string& line : SplitTipLines(text.toStdString())) {
        lines_.append(QString::fromStdString(line));
    }
    const QFontMetrics metrics(font());
    int width = 0;
    for (const QString& line : lines_) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    // With no lines the height is 0 and the window shrinks to just its 2-pixel border.
    const int height = metrics.height() * static_cast<int>(lines_.size());
    // Room for the text's left margin and the border on both sides.
    resize(width + 2 * kTextLeft + 2, height + 2);
    update();
}

void DeviceTipWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setPen(Qt::black);
    // Shrinking by one pixel keeps the right and bottom border edges inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFontMetrics metrics(font());
    // Drawing starts one pixel below the top border, and drawText takes a baseline, so each line
    // adds the font's ascent.
    int y = 1;
    for (const QString& line : lines_) {
        painter.drawText(kTextLeft, y + metrics.ascent(), line);
        y += metrics.height();
    }
}

} // namespace inventory::ui

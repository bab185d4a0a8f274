/*
 * Paints the toolbar and application icons with QPainter instead of loading image files.
 * ToolbarImage fills a transparent 32 x 32 pixmap and passes the painter to Draw, which picks a
 * picture by command id. Any id without its own case falls back to a device box. The normal and
 * highlighted images differ only in their two colours, and ToolbarIcon puts both in one QIcon.
 * ApplicationIcon reuses the device box with its own colours and a line and circle above it.
 */
#include "shell/ToolbarIcons.h"

#include "shell/MenuTable.h"

#include <QPainter>
#include <QPainterPath>

namespace shell {

namespace {

// Every pixmap is this size on each side; all coordinates below are in these pixels, from 0 to 32.
constexpr int kSize = 32;

void DrawDevice(QPainter& p, const QColor& body) {
    // A small device box with port dots.
    p.setBrush(body);
    // The box spans x 4 to 28 and y 12 to 24. The four dots lie on its middle row, at x 9, 14, 19
    // and 24.
    p.drawRoundedRect(QRectF(4, 12, 24, 12), 2, 2);
    p.setBrush(Qt::white);
    for (int i = 0; i < 4; ++i) {
        p.drawEllipse(QPointF(9 + i * 5, 18), 1.5, 1.5);
    }
}

// The head is a triangle with its tip at `to`: u is the unit direction and n its perpendicular, so
// the base lies 6 px back and 4 px to each side. For (16,2) to (16,12), u is (0,1) and the base
// corners are (12,6) and (20,6). The length is clamped to 1 so equal endpoints do not divide by
// zero.
void DrawArrow(QPainter& p, QPointF from, QPointF to) {
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double length = std::max(1.0, std::hypot(d.x(), d.y()));
    const QPointF u(d.x() / length, d.y() / length);
    const QPointF n(-u.y(), u.x());
    QPainterPath head;
    head.moveTo(to);
    head.lineTo(to - u * 6 + n * 4);
    head.lineTo(to - u * 6 - n * 4);
    head.closeSubpath();
    // The head is filled with the pen's colour, so it matches the shaft whatever ink the caller
    // set.
    p.fillPath(head, p.pen().color());
}

void Draw(QPainter& p, int id, const QColor& ink, const QColor& fill) {
    // One pen for every picture: round caps and joins keep the 2.2 px strokes smooth at this size,
    // and the one case that swaps pens restores this one afterwards.
    QPen pen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (id) {
    case cmd::kRescan: {
        p.setBrush(Qt::NoBrush);
        // Qt angles are in sixteenths of a degree. The arc starts at 40 degrees and sweeps 280,
        // which leaves an 80-degree gap on the right, where the filled head is drawn near its
        // upper end.
        p.drawArc(QRectF(6, 6, 20, 20), 40 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(26, 4);
        head.lineTo(27, 13);
        head.lineTo(18.5, 10);
        head.closeSubpath();
        p.fillPath(head, ink);
        p.setBrush(fill);
        p.drawEllipse(QPointF(16, 16), 3.5, 3.5);
        break;
    }
    case cmd::kNetwork:
        p.setBrush(fill);
        p.drawRect(QRectF(12, 3, 8, 7));
        p.drawRect(QRectF(3, 22, 8, 7));
        p.drawRect(QRectF(21, 22, 8, 7));
        p.drawLine(QPointF(16, 10), QPointF(16, 16));
        p.drawLine(QPointF(7, 16), QPointF(25, 16));
        p.drawLine(QPointF(7, 16), QPointF(7, 22));
        p.drawLine(QPointF(25, 16), QPointF(25, 22));
        break;
    case cmd::kLocate:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 11, 11);
        p.drawEllipse(QPointF(16, 16), 5, 5);
        p.drawLine(QPointF(16, 2), QPointF(16, 8));
        p.drawLine(QPointF(16, 24), QPointF(16, 30));
        p.drawLine(QPointF(2, 16), QPointF(8, 16));
        p.drawLine(QPointF(24, 16), QPointF(30, 16));
        p.setBrush(fill);
        p.drawEllipse(QPointF(16, 16), 2, 2);
        break;
    case cmd::kConfigByBrowser:
        p.setBrush(fill);
        p.drawEllipse(QPointF(16, 16), 12, 12);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(10.5, 4, 11, 24));
        p.drawLine(QPointF(4, 16), QPointF(28, 16));
        p.drawLine(QPointF(6, 10), QPointF(26, 10));
        p.drawLine(QPointF(6, 22), QPointF(26, 22));
        break;
    case cmd::kFirmwareDownload:
        p.setBrush(fill);
        p.drawRect(QRectF(8, 14, 16, 14));
        for (int i = 0; i < 4; ++i) {
            p.drawLine(QPointF(10 + i * 4, 28), QPointF(10 + i * 4, 31));
        }
        DrawArrow(p, QPointF(16, 2), QPointF(16, 12));
        break;
    case cmd::kLogin:
    case cmd::kLogout: {
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(6, 14, 16, 14), 2, 2);
        p.setBrush(Qt::NoBrush);
        if (id == cmd::kLogin) {
            // Login puts the shackle over the body, with both legs reaching its top edge at y 14.
            // Logout shifts it right, so its leg at x 28 ends outside the body, which stops at x
            // 22.
            p.drawArc(QRectF(8, 4, 12, 16), 0, 180 * 16);
            p.drawLine(QPointF(8, 12), QPointF(8, 14));
            p.drawLine(QPointF(20, 12), QPointF(20, 14));
        } else {
            p.drawArc(QRectF(16, 2, 12, 16), 0, 180 * 16);
            p.drawLine(QPointF(28, 10), QPointF(28, 13));
            p.drawLine(QPointF(16, 10), QPointF(16, 14));
        }
        p.setBrush(ink);
        p.drawEllipse(QPointF(14, 20), 1.8, 1.8);
        break;
    }
    case cmd::kComPort: {
        p.setBrush(fill);
        QPainterPath shell;
        shell.moveTo(3, 10);
        shell.lineTo(29, 10);
        shell.lineTo(25, 24);
        shell.lineTo(7, 24);
        shell.closeSubpath();
        p.drawPath(shell);
        p.setBrush(ink);
        for (int i = 0; i < 5; ++i) {
            p.drawEllipse(QPointF(8 + i * 4, 15), 1.2, 1.2);
        }
        for (int i = 0; i < 4; ++i) {
            p.drawEllipse(QPointF(10 + i * 4, 20), 1.2, 1.2);
        }
        break;
    }
    case cmd::kImportSetting:
    case cmd::kExportSetting: {
        p.setBrush(fill);
        QPainterPath page;
        page.moveTo(6, 3);
        page.lineTo(19, 3);
        page.lineTo(25, 9);
        page.lineTo(25, 29);
        page.lineTo(6, 29);
        page.closeSubpath();
        p.drawPath(page);
        if (id == cmd::kImportSetting) {
            DrawArrow(p, QPointF(30, 19), QPointF(12, 19));
        } else {
            DrawArrow(p, QPointF(12, 19), QPointF(30, 19));
        }
        break;
    }
    case cmd::kConfigByTelnet: {
        // A dark screen with the prompt chevron and cursor drawn in the fill colour; the shared
        // pen is set back before the stand line below the screen.
        p.setBrush(QColor(40, 40, 40));
        p.drawRoundedRect(QRectF(3, 5, 26, 20), 2, 2);
        QPen prompt(fill, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(prompt);
        p.drawLine(QPointF(8, 11), QPointF(12, 14));
        p.drawLine(QPointF(12, 14), QPointF(8, 17));
        p.drawLine(QPointF(14, 19), QPointF(21, 19));
        p.setPen(pen);
        p.drawLine(QPointF(10, 29), QPointF(22, 29));
        break;
    }
    case cmd::kPairUp:
    case cmd::kPairUpUn: {
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3, 12, 13, 8), 4, 4);
        // PairUpUn moves the right link 4 px away and draws two marks in the gap. PairUp keeps the
        // links touching at x 16 and joins them with a bar.
        const double shift = id == cmd::kPairUp ? 0 : 4;
        p.drawRoundedRect(QRectF(16 + shift, 12, 13, 8), 4, 4);
        if (id == cmd::kPairUpUn) {
            p.drawLine(QPointF(18, 6), QPointF(16, 10));
            p.drawLine(QPointF(18, 26), QPointF(16, 22));
        } else {
            p.drawLine(QPointF(11, 16), QPointF(21, 16));
        }
        break;
    }
    default:
        // Every command without its own picture, including ids that are not toolbar buttons, gets
        // the device box.
        DrawDevice(p, fill);
        break;
    }
}

} // namespace

QPixmap ToolbarImage(int commandId, bool highlighted) {
    QPixmap image(kSize, kSize);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the colours depend on highlighted; the shapes are the same in both sets.
    const QColor ink = highlighted ? QColor(0, 84, 166) : QColor(48, 64, 80);
    const QColor fill = highlighted ? QColor(255, 214, 92) : QColor(132, 196, 132);
    Draw(painter, commandId, ink, fill);
    return image;
}

QIcon ToolbarIcon(int commandId) {
    QIcon icon;
    // QIcon::Active is the mode Qt uses for a hovered or activated button, so the highlighted set
    // appears there and the normal set elsewhere.
    icon.addPixmap(ToolbarImage(commandId, false), QIcon::Normal);
    icon.addPixmap(ToolbarImage(commandId, true), QIcon::Active);
    return icon;
}

// Drawn on the same transparent 32 x 32 canvas, but with its own pen and fill: the device box,
// plus a line from its top edge at y 12 up to a circle centred at y 4.
QIcon ApplicationIcon() {
    QPixmap image(kSize, kSize);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(48, 64, 80), 2));
    DrawDevice(painter, QColor(64, 128, 64));
    painter.drawLine(QPointF(16, 12), QPointF(16, 5));
    painter.drawEllipse(QPointF(16, 4), 2.5, 2.5);
    return QIcon(image);
}

} // namespace shell

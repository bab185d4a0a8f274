/*
 * Draws the switch table in canvas units onto any QPainter. ToDevice maps y-up canvas units to
 * y-down device pixels by the style's scale, and ToCanvas maps them back for HitTest. DrawPass
 * draws links, hatched squares, the switch picture, the address, MAC and name texts, and port
 * lists. MakeDrawStyle takes its fonts, screen width and background from the running
 * QGuiApplication. RenderCanvas and EncodeJpeg make the export image at scale 1. SwitchPicture is
 * built once and shared by the canvas, the window icon and the About box.
 */
#include "topology/ui/Drawing.h"

#include "topology/Strings.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include <cstdio>

namespace topology::ui {
namespace {

// A default-constructed Mac ends a switch's port list.
constexpr Mac kZeroMac{};

// Latin-1 turns each byte into exactly one character, with no UTF-8 decoding.
QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString Format(std::string_view format, auto... args) {
    char line[512];
    // The format is copied into a std::string to get a terminating NUL; output past 511 characters
    // is cut.
    std::snprintf(line, sizeof line, std::string(format).c_str(), args...);
    return QString::fromLatin1(line);
}

// Text with its top-left corner at a canvas point.
void TextAt(QPainter& painter, const DrawStyle& style, double x, double y, const QString& text) {
    const QPointF at = ToDevice(style, x, y);
    const QFontMetricsF metrics(painter.font());
    // drawText places the baseline, so adding the ascent puts the text's top at the point.
    painter.drawText(QPointF(at.x(), at.y() + metrics.ascent()), text);
}

void PortList(QPainter& painter, const SwitchRecord& s, const DrawStyle& style) {
    painter.setFont(style.labelFont);
    painter.setPen(QColor(0, 0, 255));
    // The list stops at the first empty slot, and a switch without an address lists nothing.
    for (std::size_t k = 0; k < kSlots && s.slotMac[k] != kZeroMac && s.HasAddress(); ++k) {
        const QString line =
            Format(text::kPortListLine, static_cast<int>(s.localPort[k]),
                   platform::FormatMac(s.slotMac[k]).c_str(), s.DescriptionText(k).c_str());
        // Lines run downwards from 65 units below the switch's y, 17 units apart; slot 2 is at y -
        // 99.
        TextAt(painter, style, s.x - 30, s.y - 65 - 17 * static_cast<int>(k), line);
    }
}

QImage MakeSwitchPicture() {
    // A premultiplied ARGB image filled transparent lets the picture sit over the hatched square.
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A rack switch seen from the front: a dark body, two rows of ports, status lights.
    p.setPen(QPen(QColor(30, 40, 55), 1));
    p.setBrush(QColor(70, 90, 115));
    // Half-unit offsets keep the 1-pixel outline on whole pixels.
    p.drawRoundedRect(QRectF(1.5, 11.5, 37, 18), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 25, 35));
    // Two rows of six ports at a 5.5 pitch.
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 6; ++col) {
            p.drawRect(QRectF(4 + col * 5.5, 14 + row * 6.5, 4, 4.5));
        }
    }
    p.setBrush(QColor(60, 220, 90));
    p.drawEllipse(QPointF(36, 15), 1.3, 1.3);
    p.setBrush(QColor(250, 190, 40));
    p.drawEllipse(QPointF(36, 19.5), 1.3, 1.3);
    return image;
}

} // namespace

DrawStyle MakeDrawStyle(double scale) {
    DrawStyle style;
    style.scale = scale;
    // Without a primary screen (for example in a headless run) the height stays 18.
    int height = 18;
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen != nullptr && screen->size().width() > 1280) {
        height = 12;
    }
    style.labelFont = QFont(QString::fromLatin1(
        text::kLabelFontFace.data(), static_cast<qsizetype>(text::kLabelFontFace.size())));
    style.labelFont.setStyleHint(QFont::Serif);
    style.labelFont.setBold(true);
    style.labelFont.setItalic(true);
    // The pixel size follows the scale and is at least 1; 18 at scale 1.5 gives 27.
    style.labelFont.setPixelSize(std::max(1, static_cast<int>(height * scale + 0.5)));
    style.defaultFont = QGuiApplication::font();
    style.defaultFont.setPixelSize(std::max(1, static_cast<int>(13 * scale + 0.5)));
    style.background = QGuiApplication::palette().color(QPalette::Base);
    return style;
}

QPointF ToDevice(const DrawStyle& style, double x, double y) {
    // The y axis is negated: canvas (100, -200) at scale 2 becomes device (200, 400).
    return QPointF(x * style.scale, -y * style.scale);
}

QPointF ToCanvas(const DrawStyle& style, QPointF device) {
    return QPointF(device.x() / style.scale, -device.y() / style.scale);
}

void DrawPass(QPainter& painter, SwitchTable& table, const DrawState& state,
              const DrawStyle& style) {
    // Links are at least one device pixel wide, even below scale 1.
    const QPen pen(QColor(0, 0, 0), std::max(1.0, style.scale));
    const QBrush hatch(QColor(255, 0, 0), Qt::DiagCrossPattern);
    const QColor black(0, 0, 0), red(255, 0, 0), green(0, 255, 0);
    const std::size_t count = table.Count();

    for (std::size_t i = 0; i < count; ++i) {
        SwitchRecord& s = table[i];
        painter.setPen(pen);
        const std::size_t filled = s.FilledSlots();
        // Each filled slot links to every switch whose own MAC matches it. As a side effect, the
        // match's table index is stored in slotIndex as 8 bits.
        for (std::size_t k = 0; k < filled; ++k) {
            for (std::size_t j = 0; j < count; ++j) {
                if (table[j].mac == s.slotMac[k]) {
                    // Links join the points 20 units right of and below each switch's corner.
                    painter.drawLine(ToDevice(style, s.x + 20, s.y - 20),
                                     ToDevice(style, table[j].x + 20, table[j].y - 20));
                    s.slotIndex[k] = static_cast<std::uint8_t>(j);
                }
            }
        }
        // Records holding kFreeMac get only their links and, on request, their port lists.
        if (s.mac != kFreeMac) {
            painter.setBrush(hatch);
            painter.drawRect(
                QRectF(ToDevice(style, s.x, s.y), ToDevice(style, s.x + 35, s.y - 35)));
            painter.setBrush(Qt::NoBrush);
            // The picture is stretched over a 45 x 55 unit box that starts just left of and above
            // the square.
            painter.drawImage(
                QRectF(ToDevice(style, s.x - 1, s.y + 5), ToDevice(style, s.x + 44, s.y - 50)),
                SwitchPicture());

            QColor colour = black;
            painter.setFont(style.labelFont);
            // With an address, the address is drawn in red and the MAC below it is also red;
            // without one, only the MAC is drawn, in green.
            if (s.HasAddress()) {
                colour = red;
                painter.setPen(colour);
                TextAt(painter, style, s.x - 15, s.y - 47,
                       QString::fromStdString(platform::FormatIpv4(s.ip)));
            } else {
                colour = green;
            }
            painter.setPen(colour);
            TextAt(painter, style, s.x - 20, s.y - 30,
                   QString::fromStdString(platform::FormatMac(s.mac)));

            painter.setFont(style.defaultFont);
            const std::string name = NameText(s.name);
            // An empty name shows the fallback text in black. A real name keeps the MAC's pen, so
            // it is red or green like the MAC.
            if (name.empty()) {
                painter.setPen(black);
                TextAt(painter, style, s.x, s.y + 10,
                       QString::fromLatin1(text::kUnknownName.data(),
                                           static_cast<qsizetype>(text::kUnknownName.size())));
            } else {
                TextAt(painter, style, s.x, s.y + 10, Latin1(name));
            }
        }
        if (state.showInformation) {
            PortList(painter, s, style);
        }
    }
    // The dragged switch's list is drawn again after every other switch, so it stays on top even
    // with information off.
    if (state.dragging && state.selected < count) {
        PortList(painter, table[state.selected], style);
    }
}

QImage RenderCanvas(SwitchTable& table, const DrawState& state) {
    const DrawStyle style = MakeDrawStyle(1.0);
    // The export image is kCanvasSize pixels square, one per canvas unit.
    QImage image(kCanvasSize, kCanvasSize, QImage::Format_RGB32);
    image.fill(style.background);
    QPainter painter(&image);
    DrawPass(painter, table, state, style);
    return image;
}

QByteArray EncodeJpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // An empty result covers both a failed buffer and a failed encode; SaveJpeg treats it as no
    // encoder.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG", 95)) {
        return {};
    }
    return bytes;
}

const QImage& SwitchPicture() {
    // A function-local static is built on the first call only; later calls return the same image.
    static const QImage picture = MakeSwitchPicture();
    return picture;
}

std::optional<std::size_t> HitTest(const SwitchTable& table, QPointF p) {
    std::optional<std::size_t> hit;
    for (std::size_t i = 0; i < table.Count(); ++i) {
        // The hit area is a circle of radius 17.5 around the hatched square's centre. For a switch
        // at (100, -200) the centre is (117.5, -217.5). The point (130, -210) gives dx 0.714 and
        // dy 0.429, and 0.51 + 0.18 = 0.69 ≤ 1, so it hits.
        const double r = 35.0 / 2;
        const double dx = (p.x() - (table[i].x + r)) / r;
        const double dy = (p.y() - (table[i].y - r)) / r;
        if (dx * dx + dy * dy <= 1.0) {
            // There is no break, so a later record wins, matching the one DrawPass paints on top.
            hit = i;
        }
    }
    return hit;
}

} // namespace topology::ui

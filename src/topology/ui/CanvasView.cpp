/*
 * Paints the engine's switch table at the screen's DPI and turns mouse input into table edits and
 * engine calls. The constructor fixes the style and size and starts a 50 ms timer. paintEvent
 * records the generation it drew, so FollowTable repaints only when the engine's generation has
 * moved. A press picks a switch by HitTest and remembers the pointer's offset from it. Moves write
 * the position through Update; a left release clamps it, a right release opens the switch's page,
 * and a double click sends a locate. state_ is the DrawState that DrawPass and MainWindow's JPEG
 * export read.
 */
#include "topology/ui/CanvasView.h"

#include "topology/Strings.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace topology::ui {

// openUrl_ starts as the desktop handler; SetUrlOpener replaces it.
CanvasView::CanvasView(TopologyEngine& engine, QWidget* parent)
    : QWidget(parent), engine_(engine),
      openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    // Canvas units are hundredths of an inch.
    style_ = MakeDrawStyle(logicalDpiX() / 100.0);
    // Adding 0.5 before truncating rounds to the nearest pixel; at scale 1.44 each canvas unit is
    // 1.44 device pixels.
    const int side = static_cast<int>(kCanvasSize * style_.scale + 0.5);
    setFixedSize(side, side);
    // paintEvent fills its whole rect itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Replies are merged on the receive thread; the canvas looks 20 times a second whether the
    // table moved on and repaints only then, so an unchanging table costs nothing to show.
    follow_.setInterval(50);
    connect(&follow_, &QTimer::timeout, this, &CanvasView::FollowTable);
    follow_.start();
}

void CanvasView::SetShowInformation(bool on) {
    state_.showInformation = on;
    update();
}

QPoint CanvasView::DevicePoint(int x, int y) const {
    return ToDevice(style_, x, y).toPoint();
}

void CanvasView::FollowTable() {
    // drawnGeneration_ starts at ~0, so the first tick repaints unless a paint already happened.
    if (engine_.Generation() != drawnGeneration_) {
        update();
    }
}

void CanvasView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), style_.background);
    // The generation is taken before the table is read, so a change made while drawing leaves the
    // engine ahead and the next tick repaints again.
    drawnGeneration_ = engine_.Generation();
    // DrawPass writes slot indices into the table, so the read callback gets a non-const table.
    engine_.Read([&](SwitchTable& table) { DrawPass(painter, table, state_, style_); });
}

std::optional<std::size_t> CanvasView::Hit(QPointF device) {
    const QPointF at = ToCanvas(style_, device);
    return engine_.Read([&](SwitchTable& table) { return HitTest(table, at); });
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
    // Middle and extra buttons do nothing.
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        return;
    }
    const std::optional<std::size_t> hit = Hit(event->position());
    if (!hit) {
        return;
    }
    state_.selected = *hit;
    const QPointF at = ToCanvas(style_, event->position());
    // Keeping the grab offset lets the switch follow the pointer without jumping so that its
    // corner sits under the cursor.
    engine_.Read([&](SwitchTable& table) { offset_ = at - QPointF(table[*hit].x, table[*hit].y); });
    if (event->button() == Qt::LeftButton) {
        state_.dragging = true;
    } else {
        // A right press only marks the switch; the page opens on release.
        rightMarked_ = true;
    }
    setCursor(Qt::CrossCursor);
    update();
}

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (!state_.dragging) {
        return;
    }
    const QPointF at = ToCanvas(style_, event->position()) - offset_;
    engine_.Update([&](SwitchTable& table) {
        // The table may have shrunk since the press, so the index is checked before writing.
        if (state_.selected < table.Count()) {
            table[state_.selected].x = static_cast<std::int32_t>(std::lround(at.x()));
            table[state_.selected].y = static_cast<std::int32_t>(std::lround(at.y()));
        }
    });
    update();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && state_.dragging) {
        state_.dragging = false;
        engine_.Update([&](SwitchTable& table) {
            if (state_.selected < table.Count()) {
                SwitchRecord& s = table[state_.selected];
                // Dropped positions are kept inside the canvas: x = 1300 becomes 1240 and y = 5
                // becomes -10, since canvas y is never above 0.
                s.x = std::clamp(s.x, 10, 1240);
                s.y = std::clamp(s.y, -1240, -10);
            }
        });
        unsetCursor();
        update();
    } else if (event->button() == Qt::RightButton) {
        // A right release without a hit on the press leaves rightMarked_ false and opens nothing.
        if (rightMarked_) {
            const std::optional<Ipv4> ip = engine_.Read([&](SwitchTable& table) {
                // Only a switch with an address has a page to open.
                return state_.selected < table.Count() && table[state_.selected].HasAddress()
                           ? std::optional<Ipv4>(table[state_.selected].ip)
                           : std::nullopt;
            });
            if (ip) {
                const auto o = platform::Octets(*ip);
                char url[64];
                // The four octets fill the page format; the 64-byte buffer cuts longer output.
                std::snprintf(url, sizeof url, std::string(text::kWebPage).c_str(), o[0], o[1],
                              o[2], o[3]);
                openUrl_(QUrl(QString::fromLatin1(url)));
            }
        }
        rightMarked_ = false;
        unsetCursor();
    }
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const std::optional<std::size_t> hit = Hit(event->position());
    if (!hit) {
        return;
    }
    state_.selected = *hit;
    // The address and MAC are copied under the read, so SendLocate runs outside it.
    const auto target = engine_.Read(
        [&](SwitchTable& table) { return std::make_pair(table[*hit].ip, table[*hit].mac); });
    engine_.SendLocate(target.first, target.second);
}

} // namespace topology::ui

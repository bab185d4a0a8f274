#pragma once
// The scrollable canvas: draws the switch table, follows the table's changes, and handles the
// mouse (drag a switch, double click to locate it, right click to open its web page).

#include "topology/TopologyEngine.h"
#include "topology/ui/Drawing.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace topology::ui {

class CanvasView : public QWidget {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    CanvasView(TopologyEngine& engine, QWidget* parent = nullptr);

    const DrawStyle& Style() const { return style_; }
    const DrawState& State() const { return state_; }
    void SetShowInformation(bool on);
    // Replaces the system's handler for the switches' web pages (tests).
    void SetUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

    // The device pixel of a canvas point, for tests that click on a switch.
    QPoint DevicePoint(int x, int y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void FollowTable();
    std::optional<std::size_t> Hit(QPointF device);

    TopologyEngine& engine_;
    DrawStyle style_;
    DrawState state_;
    bool rightMarked_ = false;
    QPointF offset_; // pointer minus the switch's position, canvas units
    std::uint64_t drawnGeneration_ = ~0ull;
    QTimer follow_;
    UrlOpener openUrl_;
};

} // namespace topology::ui

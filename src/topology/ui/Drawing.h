#pragma once
// The drawing pass: every switch of the table with its links, picture, texts and (on request)
// port lists, in canvas units mapped onto a painter. The window and the JPEG export use the same
// pass; only the scale differs.

#include "topology/SwitchTable.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>

class QPainter;

namespace topology::ui {

struct DrawState {
    bool dragging = false;
    std::size_t selected = 0;
    bool showInformation = false;
};

struct DrawStyle {
    double scale = 1.0; // device pixels per canvas unit
    QFont labelFont;    // addresses and port lists
    QFont defaultFont;  // names
    QColor background;
};

// The style at a scale: label font height 18 units (12 on screens wider than 1280 pixels).
DrawStyle MakeDrawStyle(double scale);

// Canvas units (y up, <= 0 on the canvas) to device pixels and back.
QPointF ToDevice(const DrawStyle& style, double x, double y);
QPointF ToCanvas(const DrawStyle& style, QPointF device);

// Writes the neighbour index of every drawn link back into the table, hence not const.
void DrawPass(QPainter& painter, SwitchTable& table, const DrawState& state,
              const DrawStyle& style);

// The whole canvas, one pixel per unit, on the window colour.
QImage RenderCanvas(SwitchTable& table, const DrawState& state);

// Quality 95. Empty when the encoder is missing or fails.
QByteArray EncodeJpeg(const QImage& image);

// The 40 x 40 picture of a switch, and the program icon made from it.
const QImage& SwitchPicture();

// The switch whose hit ellipse holds the canvas point; the last one in table order wins.
std::optional<std::size_t> HitTest(const SwitchTable& table, QPointF canvasPoint);

} // namespace topology::ui

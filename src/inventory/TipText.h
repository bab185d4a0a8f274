#pragma once
// The device tip: its text for a row or for the "Caution" header (lines separated by ';'), and
// where it goes relative to the mouse.

#include "inventory/DeviceRecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace inventory {

// "<model>   a.b.c.d;IP Collide:  Yes|No;Login:  Yes|No".
std::string DeviceTipText(const DeviceRecord& record);
// The legend of the marks, one line per mark.
std::string LegendTipText();
std::vector<std::string> SplitTipLines(std::string_view text);

struct TipPoint {
    int x = 0;
    int y = 0;
    bool operator==(const TipPoint&) const = default;
};

// The tip's top-left corner: 16 pixels right of and below the mouse; where that would cross the
// view's right or bottom edge, left of or above the mouse by the tip's own width or height.
// Coordinates are the view's (0,0 at its top left).
TipPoint TipPosition(TipPoint mouse, int tipWidth, int tipHeight, int viewWidth, int viewHeight);

inline constexpr int kTipOffset = 16;
inline constexpr int kTipDelayMilliseconds = 1000;

} // namespace inventory

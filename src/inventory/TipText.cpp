/*
 * Builds the device tip's text as ';'-separated lines, splits such text back into lines, and
 * places the tip beside the mouse. DeviceTipText and LegendTipText produce the strings that
 * SplitTipLines cuts at each ';', so a ';' inside a model name would start a new line.
 */
#include "inventory/TipText.h"

#include "resources/StringTable.h"

namespace inventory {

std::string DeviceTipText(const DeviceRecord& record) {
    const std::string_view yes = res::Text(res::kTipYes);
    const std::string_view no = res::Text(res::kTipNo);
    std::string text(FieldText(record.modelName));
    text += "   " + platform::FormatIpv4(record.ipAddress);
    text += ";";
    text += res::Text(res::kTipIpCollide);
    text += "  ";
    text += record.dupIp != 0 ? yes : no;
    text += ";";
    text += res::Text(res::kTipLogin);
    text += "  ";
    text += record.loggedIn != 0 ? yes : no;
    return text;
}

std::string LegendTipText() {
    std::string text;
    // The separator goes only between entries, so the five legend entries give four ';'.
    for (const int id : {res::kLegendDupIp, res::kLegendDupMac, res::kLegendLoggedIn,
                         res::kLegendLocating, res::kLegendDhcp}) {
        if (!text.empty()) {
            text += ";";
        }
        text += res::Text(id);
    }
    return text;
}

std::vector<std::string> SplitTipLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(';', start);
        // With end at npos, substr takes the rest of the text, so an empty text or a trailing ';'
        // yields a final empty line and the result is never empty.
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

TipPoint TipPosition(TipPoint mouse, int tipWidth, int tipHeight, int viewWidth, int viewHeight) {
    TipPoint at{mouse.x + kTipOffset, mouse.y + kTipOffset};
    // Example: mouse x 500, tip width 200, view width 600: 516 + 200 > 600, so x becomes 300 and
    // the tip ends at the mouse; with too little room left of the mouse the result is negative.
    if (at.x + tipWidth > viewWidth) {
        at.x = mouse.x - tipWidth;
    }
    if (at.y + tipHeight > viewHeight) {
        at.y = mouse.y - tipHeight;
    }
    return at;
}

} // namespace inventory

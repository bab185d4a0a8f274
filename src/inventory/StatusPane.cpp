/*
 * Keeps kept_ as the latest count text and shown_ as the pane's text. A Ready text is swapped for
 * the count text once a count has been posted.
 */
#include "inventory/StatusPane.h"

#include "resources/StringTable.h"

#include <cstdio>

namespace inventory {

bool StatusPane::IsReadyText(std::string_view text) {
    return text.starts_with(res::Text(res::kReady));
}

void StatusPane::PostCount(int count) {
    const std::string format(res::Text(res::kStatusTotal));
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format.c_str(), count);
    kept_ = buffer;
    // An empty pane also takes the count, so the first count shows at once.
    if (shown_.empty() || IsReadyText(shown_)) {
        shown_ = kept_;
    }
}

void StatusPane::PostString(int stringId) {
    shown_ = std::string(res::Text(stringId));
}

void StatusPane::Show(std::string_view text) {
    if (IsReadyText(text) && !kept_.empty()) {
        shown_ = kept_;
    } else {
        shown_ = std::string(text);
    }
}

} // namespace inventory

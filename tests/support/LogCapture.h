#pragma once
// Records the debug log while alive, for tests that check a diagnostic text.

#include "platform/DebugLog.h"

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class LogCapture {
public:
    LogCapture() {
        previous_ =
            platform::SetDebugSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogCapture() { platform::SetDebugSink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // A line that is exactly `text`.
    bool Has(std::string_view text) const {
        for (const auto& line : lines) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }
    // A line that holds `text`.
    bool Contains(std::string_view text) const {
        for (const auto& line : lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> lines;

private:
    platform::DebugSink previous_;
};

} // namespace testsupport

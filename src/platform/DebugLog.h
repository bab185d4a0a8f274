#pragma once
// The program's debug log. Low-level failures (socket errors and the like) go here and never to
// a message box. By default the log is silent; PORTELLE_DEBUG=1 in the environment sends it to
// standard error, and tests install a sink to read what was logged.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

using DebugSink = std::function<void(std::string_view line)>;

// Replaces the sink; returns the previous one. An empty sink restores the default.
DebugSink SetDebugSink(DebugSink sink);

// printf-style; the formatted text is handed to the sink as one line (without a trailing newline).
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform

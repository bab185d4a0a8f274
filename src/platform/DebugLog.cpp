/*
 * Formats debug lines and passes each one to the sink under a single mutex, so replacing the sink
 * and logging never overlap. With no sink installed, the default writes to standard error when
 * PORTELLE_DEBUG is set.
 */
#include "platform/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex sinkMutex;
DebugSink currentSink;

void DefaultSink(std::string_view line) {
    // Read once, on first use; empty or "0" keeps it silent, and later changes to the environment
    // are ignored.
    static const bool enabled = [] {
        const char* value = std::getenv("PORTELLE_DEBUG");
        return value != nullptr && *value != '\0' && *value != '0';
    }();
    if (enabled) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

} // namespace

DebugSink SetDebugSink(DebugSink sink) {
    std::lock_guard lock(sinkMutex);
    DebugSink previous = std::move(currentSink);
    currentSink = std::move(sink);
    return previous;
}

void DebugLog(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Text longer than the buffer is cut to 1023 bytes.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string_view line(buffer);
    while (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    // The sink runs with the lock held, so it must not call DebugLog or SetDebugSink, because
    // std::mutex is not recursive.
    std::lock_guard lock(sinkMutex);
    if (currentSink) {
        currentSink(line);
    } else {
        DefaultSink(line);
    }
}

} // namespace platform

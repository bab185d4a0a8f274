/*
 * Writes simulator events to a file opened by Open, one JSON object per line; while no file is
 * open, Write and Datagram return at once. Datagram turns a received packet into an event with
 * Hex-encoded bytes, and Write stamps the time and appends the line under the mutex.
 */
#include "EventLog.h"

#include "Fleet.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace sim {

EventLog::~EventLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool EventLog::Open(const std::string& path, std::string& error) {
    if (path.empty()) {
        // An empty path counts as success and leaves file_ null, so every later Write does
        // nothing.
        return true;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        error = "cannot open log " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void EventLog::Write(nlohmann::json event) {
    if (file_ == nullptr) {
        return;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Milliseconds become fractional seconds, so 1234 ms is written as 1.234.
    event["time"] = static_cast<double>(ms) / 1000.0;
    const std::string line = event.dump() + "\n";
    // The JSON is formatted before the lock and only the write and flush are locked, so concurrent
    // callers never interleave within a line.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void EventLog::Datagram(std::string_view module, std::uint32_t sourceAddress,
                        std::uint16_t sourcePort, std::uint32_t destinationAddress,
                        std::uint16_t destinationPort, const std::uint8_t* data,
                        std::size_t length) {
    if (file_ == nullptr) {
        return;
    }
    Write({{"event", "datagram"},
           {"module", module},
           {"from", FormatIpv4(sourceAddress) + ":" + std::to_string(sourcePort)},
           {"to", FormatIpv4(destinationAddress)},
           {"toPort", destinationPort},
           {"length", length},
           {"hex", Hex(data, length)}});
}

std::string EventLog::Hex(const std::uint8_t* data, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // The high nibble comes first, so the byte 0x9A gives "9a".
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 0x0F]);
    }
    return text;
}

} // namespace sim

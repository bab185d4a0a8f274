#pragma once
// The simulator's event log: one JSON object per line, written as events happen, so tests can
// assert on exactly what the fleet received. Thread-safe; every line is flushed at once.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace sim {

class EventLog {
public:
    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Opens (truncates) the log file. An empty path leaves the log disabled.
    bool Open(const std::string& path, std::string& error);
    bool Enabled() const { return file_ != nullptr; }

    // Writes `event` with "time" (seconds since the epoch, millisecond precision) added.
    void Write(nlohmann::json event);

    // One received datagram: source "a.b.c.d:port", destination address (wire order) and port,
    // length and the bytes as lower-case hex.
    void Datagram(std::string_view module, std::uint32_t sourceAddress, std::uint16_t sourcePort,
                  std::uint32_t destinationAddress, std::uint16_t destinationPort,
                  const std::uint8_t* data, std::size_t length);

    // Hex text of a byte range ("92da0000...").
    static std::string Hex(const std::uint8_t* data, std::size_t length);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

} // namespace sim

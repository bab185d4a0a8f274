// The redirector's stored port list and the lines of its protocol on foreign text: a stored list
// that reads back writes out and reads back the same; a status or trace line is taken or
// refused, never more.

#include "vcom/RedirectorProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto ports = vcom::PortsFromFile(text);
    if (ports) {
        const std::string written = vcom::PortsToFile(*ports);
        const auto back = vcom::PortsFromFile(written);
        if (!back || vcom::PortsToFile(*back) != written) {
            __builtin_trap();
        }
    }
    const auto line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_discarded()) {
        if (const auto status = vcom::StatusFromJson(line)) {
            if (!vcom::StatusFromJson(vcom::StatusToJson(*status))) {
                __builtin_trap();
            }
        }
        if (const auto record = vcom::TraceFromJson(line)) {
            const auto again = vcom::TraceFromJson(vcom::TraceToJson(*record));
            if (!again || again->bytes != record->bytes) {
                __builtin_trap();
            }
        }
    }
    return 0;
}

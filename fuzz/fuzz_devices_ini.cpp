// Devices.ini on foreign text: whatever the file holds, the devices read from it are written
// and read back to the same devices (the download type as far as its hexadecimal form reads
// back), and no count in it makes the reader allocate without end.

#include "platform/Ini.h"
#include "vcom/DevicesIni.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::IniFile file;
    file.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto devices = vcom::DevicesOf(file);
    std::size_t ports = 0;
    for (const auto& device : devices) {
        ports += device.ports.size();
    }
    if (ports > static_cast<std::size_t>(vcom::kMaxListedPorts)) {
        __builtin_trap();
    }
    platform::IniFile written;
    written.Parse(vcom::DevicesIniOf(devices).Serialize());
    auto back = vcom::DevicesOf(written);
    if (back.size() != devices.size()) {
        __builtin_trap();
    }
    // The download type is written in hexadecimal and read as decimal: only 0..9 come back.
    auto expected = devices;
    for (std::size_t d = 0; d < devices.size(); ++d) {
        const int type = devices[d].downloadType;
        if (type >= 0 && type <= 9 && back[d].downloadType != type) {
            __builtin_trap();
        }
        expected[d].downloadType = back[d].downloadType = 0;
    }
    if (back != expected) {
        __builtin_trap();
    }
    return 0;
}

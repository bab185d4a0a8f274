#pragma once
// The devices of the virtual COM pane and their file, "Devices.ini": one section "Device%d" per
// device in list order, then "TOTAL" with the count. The file is rewritten whole (atomically);
// reading takes what it finds and defaults the rest.

#include "platform/Ini.h"
#include "platform/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vcom {

inline constexpr char kDevicesFileName[] = "Devices.ini";
// Texts of a device keep at most this many characters.
inline constexpr std::size_t kDeviceTextMax = 31;
// A device lists at most this many ports (the manual add's upper bound), and a file at most
// kMaxListedPorts in all: a damaged count never makes the pane allocate without end.
inline constexpr int kMaxDevicePorts = 65535;
inline constexpr int kMaxListedPorts = 1 << 20;

// One serial port of a listed device.
struct VcomPort {
    int com = 0;               // mapped COM number, 0 = not mapped
    std::uint16_t tcpPort = 0; // the TCP port of the link
    int mode = 0;              // 1 server mode (the redirector connects), 0 client mode
    int restore = 0;           // restore a failed connection
    int enabled = 1;           // 0 after Port Disable

    bool operator==(const VcomPort&) const = default;
};

struct VcomDevice {
    std::string model;    // at most 31 characters
    std::string address;  // dotted IPv4; identifies the device in the pane
    std::string hostName; // at most 31 characters
    int downloadType = 0; // the model category code
    int applied = 0;      // 1 once Apply configured every port
    std::vector<VcomPort> ports;

    bool operator==(const VcomDevice&) const = default;
};

// The COM number a stored "Port%dMapCOM" value names: 0 (not mapped) for "0" and for values
// shorter than four characters, otherwise the number after the first three characters. A number
// outside 1..kMaxComNumber is no mapping either.
int MappedComOf(std::string_view value);

// The file's sections for `devices`, in the order written.
platform::IniFile DevicesIniOf(const std::vector<VcomDevice>& devices);
// The devices a file holds: "DEVICES" of them, but no more than the file has sections.
std::vector<VcomDevice> DevicesOf(const platform::IniFile& file);

// Reads the file; a missing file is an empty list. A file that cannot be read is a failure.
platform::Result<std::vector<VcomDevice>> LoadDevicesIni(const std::filesystem::path& file);
// Replaces the file with the list (temporary file, then rename).
platform::Result<> SaveDevicesIni(const std::filesystem::path& file,
                                  const std::vector<VcomDevice>& devices);

// Where the program keeps the file: beside the executable when that folder is writable, else
// under $XDG_DATA_HOME/portelle. Empty when neither can be made.
std::filesystem::path DevicesIniPath();

} // namespace vcom

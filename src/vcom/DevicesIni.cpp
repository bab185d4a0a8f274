/*
 * Converts VcomDevice lists to and from an INI layout: a TOTAL section holding the device count,
 * and one DeviceN section per device with device keys and five PortN keys per port. DevicesIniOf
 * writes; DevicesOf reads back, clamping counts and collapsing out-of-range values to defaults.
 * LoadDevicesIni and SaveDevicesIni add file access and turn failures into platform::Fail texts.
 * DevicesIniPath puts the file in the folder WritableDataFolder gives for the executable's
 * directory.
 */
#include "vcom/DevicesIni.h"

#include "platform/Files.h"
#include "vcom/Redirector.h"

#include <algorithm>
#include <cstdio>

namespace vcom {

namespace {

constexpr char kTotal[] = "TOTAL";
constexpr char kDevices[] = "DEVICES";
constexpr char kModel[] = "MODEL";
constexpr char kIp[] = "IP";
constexpr char kHostName[] = "HOSTNAME";
constexpr char kApply[] = "APPLY";
constexpr char kPorts[] = "PORTS";
constexpr char kDownloadType[] = "DOWNLOADTYPE";
// What the reader's buffers hold: a value longer than this is cut there.
constexpr std::size_t kLongTextRead = 63;
// MapCOM values are read only up to 31 characters.
constexpr std::size_t kMapComRead = 31;

// Devices are numbered from 1, in both the writer and the reader.
std::string DeviceSection(int number) {
    return "Device" + std::to_string(number);
}

std::string PortKey(int port, const char* what) {
    return "Port" + std::to_string(port) + what;
}

// At most `length` characters, and nothing from a line break on (a file line holds no break).
std::string Cut(std::string text, std::size_t length) {
    // find_first_of returns npos when there is no break, so only the length limits; "ab\r\ncd" cut
    // at 63 gives "ab".
    text.resize(std::min({text.size(), length, text.find_first_of("\r\n")}));
    return text;
}

std::string Hex(int value) {
    char text[16];
    // Lowercase hexadecimal with no prefix, so 10 is written as "a".
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

} // namespace

int MappedComOf(std::string_view value) {
    value = value.substr(0, std::min(value.size(), kMapComRead));
    // Texts shorter than four characters, and "0" (the writer's mark for no mapping), map to no
    // port.
    if (value.size() < 4 || value == "0") {
        return 0;
    }
    // The text after the first three characters is parsed; only 1 to kMaxComNumber is accepted,
    // and anything else reads as 0.
    const auto number = platform::ParseProfileInt(value.substr(3));
    if (!number || *number < 1 || *number > kMaxComNumber) {
        return 0;
    }
    return *number;
}

platform::IniFile DevicesIniOf(const std::vector<VcomDevice>& devices) {
    platform::IniFile file;
    int number = 0;
    for (const VcomDevice& device : devices) {
        const std::string section = DeviceSection(++number);
        file.Set(section, kModel, Cut(device.model, kDeviceTextMax));
        file.Set(section, kIp, Cut(device.address, kDeviceTextMax));
        file.Set(section, kHostName, Cut(device.hostName, kDeviceTextMax));
        file.SetInt(section, kApply, device.applied);
        file.SetInt(section, kPorts, static_cast<int>(device.ports.size()));
        file.Set(section, kDownloadType, Hex(device.downloadType));
        int port = 0;
        for (const VcomPort& p : device.ports) {
            ++port;
            // An unmapped port (com ≤ 0) is written as "0", which MappedComOf reads back as 0.
            file.Set(section, PortKey(port, "MapCOM"), p.com > 0 ? ComName(p.com) : "0");
            file.SetInt(section, PortKey(port, "Local"), p.tcpPort);
            file.SetInt(section, PortKey(port, "Mode"), p.mode);
            file.SetInt(section, PortKey(port, "Restore"), p.restore);
            file.SetInt(section, PortKey(port, "Enable"), p.enabled);
        }
    }
    file.SetInt(kTotal, kDevices, static_cast<int>(devices.size()));
    return file;
}

std::vector<VcomDevice> DevicesOf(const platform::IniFile& file) {
    std::vector<VcomDevice> devices;
    const int sections = static_cast<int>(file.Sections().size());
    // The count is capped by the number of sections, the TOTAL section included, so a large or
    // negative DEVICES value cannot drive the loop past the file.
    const int count = std::clamp(file.GetInt(kTotal, kDevices, 0), 0, sections);
    int listed = 0;
    for (int number = 1; number <= count; ++number) {
        const std::string section = DeviceSection(number);
        VcomDevice device;
        // The model and host name are cut first to the reader's 63-character buffer and then to
        // kDeviceTextMax; the address only to kDeviceTextMax.
        device.model = Cut(Cut(file.GetString(section, kModel, ""), kLongTextRead), kDeviceTextMax);
        device.address = Cut(file.GetString(section, kIp, ""), kDeviceTextMax);
        device.hostName =
            Cut(Cut(file.GetString(section, kHostName, ""), kLongTextRead), kDeviceTextMax);
        device.applied = file.GetInt(section, kApply, 0) != 0 ? 1 : 0;
        // Written in hexadecimal, read as decimal: the category codes 0..4 read back unchanged.
        device.downloadType = file.GetInt(section, kDownloadType, 0);
        // Ports are capped per device and by what is left of the overall budget: with 3 ports left
        // and 8 requested, 3 are read. Once the budget is used up, later devices are still listed
        // but with no ports.
        const int ports = std::clamp(file.GetInt(section, kPorts, 0), 0,
                                     std::min(kMaxDevicePorts, kMaxListedPorts - listed));
        listed += ports;
        for (int port = 1; port <= ports; ++port) {
            VcomPort p;
            p.com = MappedComOf(file.GetString(section, PortKey(port, "MapCOM"), ""));
            const int local = file.GetInt(section, PortKey(port, "Local"), 0);
            // A local port outside 0..65535 reads as 0.
            p.tcpPort = local >= 0 && local <= 0xFFFF ? static_cast<std::uint16_t>(local) : 0;
            // Only a mode of 1 is kept; Restore and Enable read any nonzero value as 1, and a
            // missing Enable counts as enabled.
            p.mode = file.GetInt(section, PortKey(port, "Mode"), 0) == 1 ? 1 : 0;
            p.restore = file.GetInt(section, PortKey(port, "Restore"), 0) != 0 ? 1 : 0;
            p.enabled = file.GetInt(section, PortKey(port, "Enable"), 1) != 0 ? 1 : 0;
            device.ports.push_back(p);
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

platform::Result<std::vector<VcomDevice>> LoadDevicesIni(const std::filesystem::path& file) {
    std::error_code error;
    // A missing file, or one whose existence cannot be checked, gives an empty list rather than a
    // failure.
    if (!std::filesystem::exists(file, error)) {
        return std::vector<VcomDevice>{};
    }
    platform::IniFile ini;
    if (auto read = ini.Read(file); !read) {
        return platform::Fail(file.string() + ": " + read.failure().detail);
    }
    return DevicesOf(ini);
}

platform::Result<> SaveDevicesIni(const std::filesystem::path& file,
                                  const std::vector<VcomDevice>& devices) {
    // The file is saved with permissions 0644.
    if (!DevicesIniOf(devices).Save(file, 0644)) {
        return platform::Fail(file.string() + ": cannot be written");
    }
    return {};
}

std::filesystem::path DevicesIniPath() {
    const std::filesystem::path folder =
        platform::WritableDataFolder(platform::ExecutableDirectory(), "");
    // Without a writable folder the result is an empty path.
    return folder.empty() ? folder : folder / kDevicesFileName;
}

} // namespace vcom

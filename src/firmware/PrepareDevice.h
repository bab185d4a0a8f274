#pragma once
// The preparatory step before a firmware download to the serial servers whose AP V4.15 needs it:
// the telnet daemon shipped beside the program is put on the device by FTP, then a connection to
// the device's telnet port is made and closed, which starts the new daemon. Also the messages of
// a failed FTP connection, which the parameter download shows alike.

#include "inventory/DeviceRecord.h"
#include "platform/Ftp.h"
#include "resources/UserPrompt.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace firmware {

inline constexpr std::string_view kTelnetDaemon = "in.telnetd";
inline constexpr std::string_view kTelnetDaemonRemote = "/usr/sbin/in.telnetd";

// Everything here has the system's default; tests change it.
struct PrepareOptions {
    platform::FtpClient* ftp = nullptr; // null: the system's client
    std::uint16_t ftpPort = 21;
    std::uint16_t telnetPort = 23;
    unsigned telnetConnectMs = 5000;
    // Where the daemon file is (null: beside the program, then the installed share folder).
    std::function<std::filesystem::path(std::string_view name)> find;
    // The wait with the telnet connection open (null: the thread sleeps).
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Whether the device is one that gets the daemon first: a model name beginning "QS7508B" or
// "QS7516B" whose AP text holds "Serial Server V4.15".
bool NeedsPreparation(const inventory::DeviceRecord& device);

// True when the download may go ahead: at once for the devices that need nothing, else after the
// upload and the telnet connection. Failures are told through `prompt` (a failed upload of a
// found file quietly); the caller skips the device without a further message.
bool PrepareDevice(const inventory::DeviceRecord& device, res::UserPrompt& prompt,
                   const PrepareOptions& options = {});

// The message of a connection attempt that did not end in Connected.
std::string FtpConnectMessage(platform::FtpConnect result, const inventory::DeviceRecord& device);

// The FTP target of a device: its dotted address, `port`, and the given credentials.
platform::FtpTarget FtpTargetOf(const inventory::DeviceRecord& device, std::uint16_t port);

} // namespace firmware

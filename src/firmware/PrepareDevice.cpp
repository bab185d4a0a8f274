/*
 * Puts the telnet daemon on the serial servers that need it before a firmware download:
 * NeedsPreparation picks the devices, and PrepareDevice finds the local file, uploads it over FTP,
 * then connects to the telnet port and leaves it again. The FTP client, the file lookup and the
 * one-second wait come from PrepareOptions when given, and otherwise from the system.
 */
#include "firmware/PrepareDevice.h"

#include "platform/Files.h"
#include "platform/TcpSocket.h"
#include "resources/StringTable.h"

#include <thread>

namespace firmware {

bool NeedsPreparation(const inventory::DeviceRecord& device) {
    const std::string_view model = inventory::FieldText(device.modelName);
    // Only the first seven characters count, so "QS7508B" and "QS7516B" match whatever letter
    // follows. A model name shorter than seven characters never matches.
    const bool serialServer = model.substr(0, 7) == std::string_view("QS7508B2").substr(0, 7) ||
                              model.substr(0, 7) == std::string_view("QS7516B2").substr(0, 7);
    return serialServer && inventory::FieldText(device.apInfo).find("Serial Server V4.15") !=
                               std::string_view::npos;
}

std::string FtpConnectMessage(platform::FtpConnect result, const inventory::DeviceRecord& device) {
    switch (result) {
    case platform::FtpConnect::Connected:
        return {};
    case platform::FtpConnect::WrongUserName:
    case platform::FtpConnect::WrongPassword:
        return std::string(res::Text(res::kFtpCredentialsError));
    case platform::FtpConnect::LoginFailed:
        return std::string(res::Text(res::kFtpLoginError));
    case platform::FtpConnect::Failed:
        break;
    }
    const platform::Ipv4 ip = device.ipAddress;
    // The lowest byte of the address is printed first, then each higher byte in turn.
    return res::Format(res::kFtpConnectFailed,
                       std::string(inventory::FieldText(device.modelName)).c_str(), ip & 0xFF,
                       ip >> 8 & 0xFF, ip >> 16 & 0xFF, ip >> 24 & 0xFF);
}

platform::FtpTarget FtpTargetOf(const inventory::DeviceRecord& device, std::uint16_t port) {
    return {platform::FormatIpv4(device.ipAddress), port,
            std::string(inventory::FieldText(device.userName)),
            std::string(inventory::FieldText(device.password))};
}

bool PrepareDevice(const inventory::DeviceRecord& device, res::UserPrompt& prompt,
                   const PrepareOptions& options) {
    if (!NeedsPreparation(device)) {
        return true;
    }
    const std::filesystem::path daemon =
        options.find ? options.find(kTelnetDaemon)
                     : platform::FindCompanion(kTelnetDaemon, PORTELLE_SHARE_DIR);
    // An empty path means no daemon file was found. The message names both folders that the
    // default lookup searches.
    if (daemon.empty()) {
        const std::string beside = platform::ExecutableDirectory().string();
        prompt.Message(res::Format(res::kCompanionMissing, std::string(kTelnetDaemon).c_str(),
                                   (beside + " and " PORTELLE_SHARE_DIR).c_str()),
                       res::Icon::Warning);
        return false;
    }

    // own keeps a client created here alive until return. An injected client is only borrowed and
    // is not deleted here.
    std::unique_ptr<platform::FtpClient> own;
    platform::FtpClient* ftp = options.ftp;
    if (ftp == nullptr) {
        own = platform::MakeCurlFtpClient();
        ftp = own.get();
    }
    const platform::FtpConnect connected = ftp->Connect(FtpTargetOf(device, options.ftpPort));
    if (connected != platform::FtpConnect::Connected) {
        prompt.Message(FtpConnectMessage(connected, device), res::Icon::Warning);
        return false;
    }
    const bool put = ftp->Put(daemon, std::string(kTelnetDaemonRemote));
    // The session is closed whether or not the upload worked, and before the telnet step.
    ftp->Close();
    if (!put) {
        return false;
    }

    // The telnet port is touched once: connected, held for a second, closed. Binding to any
    // local address and port is what connect() does by itself.
    platform::TcpSocket socket;
    if (!socket.Create()) {
        prompt.Message(res::Text(res::kErrorOpeningSocket), res::Icon::Warning);
        return false;
    }
    if (socket.Connect(device.ipAddress, options.telnetPort, options.telnetConnectMs) !=
        platform::ConnectResult::Connected) {
        prompt.Message(res::Text(res::kTelnetConnectFailed), res::Icon::Warning);
        return false;
    }
    // The connection stays open for one second. Tests pass sleep so they skip the real wait.
    if (options.sleep) {
        options.sleep(std::chrono::seconds(1));
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return true; // the socket closes here
}

} // namespace firmware

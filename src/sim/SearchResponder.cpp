// The search responder: every simulated device answers search requests on UDP 55954 with its
// search reply, sent from the device's own address. One socket on 0.0.0.0 serves the whole
// fleet: IP_PKTINFO tells which address a request was sent to, and sets the source address of
// each answer.

#include "EventLog.h"
#include "Fleet.h"
#include "ManagementFrame.h"
#include "Modules.h"
#include "Pairing.h"
#include "SimBytes.h"
#include "SimModule.h"
#include "UdpPort.h"
#include "WakePipe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <queue>
#include <random>
#include <thread>

namespace sim {
namespace {

// Offsets of the search reply.
constexpr std::size_t kOffGateway = 24;
constexpr std::size_t kOffModel = 44;
constexpr std::size_t kOffCategory = 88;
constexpr std::size_t kOffReserved89 = 89;
constexpr std::size_t kOffHostName = 90;
constexpr std::size_t kOffDhcp = 106;
constexpr std::size_t kOffPortOption = 107;
constexpr std::size_t kOffKernelMinor = 108;
constexpr std::size_t kOffKernelMajor = 109;
// The AP text starts at 110 and the port status letters at 132, so only 22 bytes of AP text fit
// before the letters when a device has them.
constexpr std::size_t kOffApInfo = 110;
constexpr std::size_t kOffPortStatus = 132;
constexpr std::size_t kOffNetmask = 236;
constexpr std::size_t kOffAddressCount = 244;
constexpr std::size_t kOffExtraAddresses = 248;

// The one-shot commands a device takes (all but locate carry the credential block).
constexpr std::uint8_t kOpSetNetwork = 0x00;
constexpr std::uint8_t kOpEraseFlash = 0x08;
// The address a set-network frame assigns. Its netmask, gateway, host name and extra addresses are
// read at the same offsets the search reply uses for them.
constexpr std::size_t kOffNewAddress = 16;
// A credential check fails unless this byte is 2.
constexpr std::size_t kOffCredentialTag = 70;
// In reboot and erase frames the credential text is read from 71 up to, but not including, 112.
constexpr std::size_t kCredentialRoom = 41;
// In a set-network frame the host name at 90 follows the credentials and cuts them there.
constexpr std::size_t kSetNetworkCredentialRoom = kOffHostName - kOffCredentials;
// The two bytes at 254 and 255 are only reported in the log, never applied.
constexpr std::size_t kOffExtraMarker = 254;

using Frame = std::array<std::uint8_t, kFrameSize>;
using Clock = std::chrono::steady_clock;

// A device takes a command only with its own user name ("admin") and password.
bool CredentialsMatch(const Device& d, const std::uint8_t* data, std::size_t room) {
    // A device whose config has no string "password" compares against an empty password, so only
    // "admin " with its trailing space matches.
    const std::string password =
        d.config.is_object() && d.config.contains("password") && d.config["password"].is_string()
            ? d.config["password"].get<std::string>()
            : std::string();
    // The room sets where the text is cut. In a set-network frame it is 19 bytes (71..89), so
    // "admin " plus at most 13 password characters can match.
    return data[kOffCredentialTag] == 2 &&
           CredentialText(data, kOffCredentials + room) == "admin " + password;
}

Frame Header(std::uint8_t op) {
    // Zero-filled, so every field a builder leaves unset goes out as zero.
    Frame f{};
    f[kOffOp] = op;
    f[kOffHardwareType] = 1;
    f[kOffHardwareLength] = 6;
    StoreLe32(f.data() + kOffMagic, kMagic);
    return f;
}

// Built from the device's current fields each time it is called, so set-network and control
// commands show up in the next answer.
Frame SearchReply(const Device& d, const std::string& apInfo) {
    Frame f = Header(kOpSearchReply);
    StoreAddress(f.data() + kOffDeviceAddress, d.ipAddress);
    StoreAddress(f.data() + kOffGateway, d.gateway);
    std::copy(d.macAddress.begin(), d.macAddress.end(), f.begin() + kOffMac);
    StoreText(f.data() + kOffModel, kMaxModelName, d.modelName);
    f[kOffCategory] = d.modelCategory;
    f[kOffReserved89] = d.reserved89;
    StoreText(f.data() + kOffHostName, kMaxHostName, d.hostName);
    f[kOffDhcp] = d.dhcp ? 1 : 0;
    f[kOffPortOption] = d.portOption;
    f[kOffKernelMinor] = d.kernelMinor;
    f[kOffKernelMajor] = d.kernelMajor;
    StoreText(f.data() + kOffApInfo, kMaxApInfo, apInfo);
    // The port status letters lie inside the AP text area, after the text's NUL.
    StoreText(f.data() + kOffPortStatus, kMaxPortStatus, d.portStatus);
    StoreAddress(f.data() + kOffNetmask, d.netmask);
    StoreLe32(f.data() + kOffAddressCount, d.addressCount);
    // The extra addresses are stored 4 bytes apart from 248. Two of them fill 248..255.
    for (std::size_t k = 0; k < d.extraAddresses.size(); ++k) {
        StoreAddress(f.data() + kOffExtraAddresses + 4 * k, d.extraAddresses[k]);
    }
    return f;
}

Frame ResetAck(const Device& d) {
    // A reset acknowledgement carries only the address, MAC and model name. The rest stays zero.
    Frame f = Header(kOpResetAck);
    StoreAddress(f.data() + kOffDeviceAddress, d.ipAddress);
    std::copy(d.macAddress.begin(), d.macAddress.end(), f.begin() + kOffMac);
    StoreText(f.data() + kOffModel, kMaxModelName, d.modelName);
    return f;
}

// Per-device state kept next to its fleet entry. All of it is read and written under mutex_.
struct DeviceState {
    Device device;
    // The ap-change command resets this to 0, so its threshold counts from that command.
    std::uint32_t searchesAnswered = 0; // counts the requests this device answered
    // Restarting or erasing: no answers before this time.
    Clock::time_point silentUntil{};
    std::string silentFor{}; // "reboot", "erase", or empty
    // Locate frames seen, and when the last one came (locating while they keep coming).
    std::uint32_t locateFrames = 0;
    // Used with kLocatingFor by the state command.
    Clock::time_point lastLocate{};
    std::uint32_t refusedFrames = 0; // commands with wrong credentials
    // The AP text before the first pairing (a WDS unpair returns to it).
    std::optional<std::string> unpairedApInfo{};
};

// A device counts as locating while locate frames come at least every 6 s (they repeat every 3).
constexpr auto kLocatingFor = std::chrono::seconds(6);

// An answer held back until `due`. With std::greater in pending_, this operator puts the earliest
// due reply on top.
struct PendingReply {
    Clock::time_point due;
    std::size_t device;
    Ipv4 destination;
    Frame frame;
    bool operator>(const PendingReply& other) const { return due > other.due; }
};

class SearchResponder final : public Module {
public:
    std::string_view Name() const override { return "search"; }

    void AddOptions(CLI::App& app) override {
        app.add_option("--bind", bindText_, "Address the search responder listens on")
            ->capture_default_str();
        app.add_option("--port", port_, "UDP port of the search responder (0 = any free port)")
            ->capture_default_str();
        app.add_option("--reply-port", replyPort_, "UDP port the answers are sent to")
            ->capture_default_str();
        app.add_flag("--in-order", inOrder_,
                     "Answer a broadcast in fleet order instead of a shuffled order");
        app.add_flag("--log-replies", logReplies_, "Also log every answer sent");
        app.add_option("--reboot-ms", rebootMs_, "How long a device is silent after a reboot frame")
            ->capture_default_str();
        app.add_option("--erase-ms", eraseMs_,
                       "How long a device is silent after an erase-flash frame")
            ->capture_default_str();
        app.add_option("--dhcp-pool", dhcpPoolText_,
                       "First address handed to a device switched to DHCP (then upwards)")
            ->capture_default_str();
    }

    // Both options are parsed before devices_ is cleared, so a failed Load leaves the earlier
    // device list in place.
    bool Load(const nlohmann::json& fleet, std::string& error) override {
        std::vector<Device> devices;
        if (!DevicesFromJson(fleet, devices, error)) {
            return false;
        }
        const auto bind = ParseIpv4(bindText_);
        if (!bind) {
            error = "--bind is not an IPv4 address: " + bindText_;
            return false;
        }
        bindAddress_ = *bind;
        const auto pool = ParseIpv4(dhcpPoolText_);
        if (!pool) {
            error = "--dhcp-pool is not an IPv4 address: " + dhcpPoolText_;
            return false;
        }
        dhcpNext_ = HostOrder(*pool);
        devices_.clear();
        for (Device& d : devices) {
            devices_.push_back(DeviceState{std::move(d)});
        }
        return true;
    }

    // With no devices in the fleet the module stays inactive.
    bool Active() const override { return !devices_.empty(); }

    bool Start(Context& context, std::string& error) override {
        log_ = &context.log;
        // A range walk may send many requests quickly; keep them all.
        socket_ = OpenUdpPort(bindAddress_, port_, false, 4 << 20, "search", error);
        if (socket_ < 0) {
            return false;
        }
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
        std::printf("search: %zu devices answering on udp %s:%u\n", devices_.size(),
                    FormatIpv4(bindAddress_).c_str(), ntohs(local.sin_port));
        std::fflush(stdout);
        return worker_.Start("search", error, [this] { Run(); });
    }

    void Stop() override {
        worker_.Stop();
        CloseFd(socket_);
    }

    bool Command(const std::vector<std::string>& words, std::string& reply) override;

private:
    void Run();
    void Handle(const std::uint8_t* data, std::size_t length, const sockaddr_in& from,
                Ipv4 destination);
    void AnswerSearch(Ipv4 requester, Ipv4 destination);
    void AnswerReboot(const std::uint8_t* data, Ipv4 requester);
    void ApplySetNetwork(const std::uint8_t* data);
    void TakeCommand(const std::uint8_t* data, Ipv4 requester);
    void ApplyPairingFrame(const std::uint8_t* data);
    // The devices a command frame names: by MAC, and by address too unless `byMacOnly`.
    std::vector<std::size_t> Named(const std::uint8_t* data, bool byMacOnly) const;
    void LogCommand(const char* event, const DeviceState& state, nlohmann::json more = {});
    bool Send(std::size_t device, Ipv4 destination, const Frame& frame);
    int MillisecondsToNextDue();
    void SendDue();
    std::vector<std::size_t> Select(const std::string& selector) const;

    std::string bindText_ = "0.0.0.0";
    std::uint16_t port_ = 55954;
    std::uint16_t replyPort_ = 55954;
    bool inOrder_ = false;
    bool logReplies_ = false;
    std::uint32_t rebootMs_ = 0;
    std::uint32_t eraseMs_ = 30000;
    std::string dhcpPoolText_ = "10.77.31.1";
    std::uint32_t dhcpNext_ = 0;

    Ipv4 bindAddress_ = 0;
    EventLog* log_ = nullptr;
    int socket_ = -1;
    StoppableThread worker_;

    // Guards everything below: the receive thread and the control thread both use it.
    std::mutex mutex_;
    std::vector<DeviceState> devices_;
    std::priority_queue<PendingReply, std::vector<PendingReply>, std::greater<>> pending_;
    std::minstd_rand shuffle_{1};
    Ipv4 lastRequester_ = 0;
    std::uint64_t searchRequests_ = 0;
    std::uint64_t repliesSent_ = 0;
    std::uint64_t sendErrors_ = 0;
};

void SearchResponder::Run() {
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
        // The second descriptor becomes readable when the worker is asked to stop.
        pollfd fds[2] = {{socket_, POLLIN, 0}, {worker_.WakeFd(), POLLIN, 0}};
        // The timeout runs to the next delayed reply. It is -1 when none is queued, so poll then
        // waits without limit.
        const int timeout = MillisecondsToNextDue();
        // EINTR is treated as a normal pass. Any other poll error ends the thread after printing
        // it.
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
            std::fprintf(stderr, "search: poll: %s\n", std::strerror(errno));
            return;
        }
        // A stop request wins over any datagram waiting in the same pass.
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            sockaddr_in from{};
            Ipv4 destination = 0;
            // With MSG_TRUNC, n is the datagram's full length even when it is longer than the
            // buffer. `length` is clipped so Handle never reads past the buffer.
            const ssize_t n = ReceiveWithDestination(socket_, buffer.data(), buffer.size(), from,
                                                     destination, MSG_TRUNC);
            if (n >= 0) {
                const std::size_t length = std::min(static_cast<std::size_t>(n), buffer.size());
                log_->Datagram("search", from.sin_addr.s_addr, ntohs(from.sin_port), destination,
                               port_, buffer.data(), static_cast<std::size_t>(n));
                Handle(buffer.data(), length, from, destination);
            }
        }
        // Runs after every wakeup, whether from a timeout, a datagram or EINTR, so due replies go
        // out even while requests keep arriving.
        SendDue();
    }
}

// Search requests go to AnswerSearch. Every other op goes to TakeCommand, which drops the ones it
// does not know.
void SearchResponder::Handle(const std::uint8_t* data, std::size_t length, const sockaddr_in& from,
                             Ipv4 destination) {
    // Anything but a full management frame is dropped.
    if (!IsManagementFrame(data, length)) {
        return;
    }
    if (data[kOffOp] == kOpSearchRequest) {
        AnswerSearch(from.sin_addr.s_addr, destination);
    } else {
        TakeCommand(data, from.sin_addr.s_addr);
    }
}

// Called with mutex_ held.
std::vector<std::size_t> SearchResponder::Named(const std::uint8_t* data, bool byMacOnly) const {
    // A device must match the MAC at 28 and, unless byMacOnly is set, also the address at 20.
    // Several devices may match if they share both.
    const Ipv4 target = LoadAddress(data + kOffTargetAddress);
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const Device& d = devices_[i].device;
        if (std::memcmp(d.macAddress.data(), data + kOffMac, 6) == 0 &&
            (byMacOnly || d.ipAddress == target)) {
            named.push_back(i);
        }
    }
    return named;
}

// Called with mutex_ held.
void SearchResponder::LogCommand(const char* event, const DeviceState& state, nlohmann::json more) {
    // Fields in `more` overwrite base fields of the same name.
    nlohmann::json entry = {{"event", event},
                            {"module", "search"},
                            {"device", FormatIpv4(state.device.ipAddress)},
                            {"macAddress", FormatMac(state.device.macAddress)}};
    for (auto& [key, value] : more.items()) {
        entry[key] = value;
    }
    log_->Write(std::move(entry));
}

// Reboot, set-network and pairing have their own methods, each taking the lock itself. Locate and
// erase are handled here, and every other op is dropped without a log entry.
void SearchResponder::TakeCommand(const std::uint8_t* data, Ipv4 requester) {
    const std::uint8_t op = data[kOffOp];
    if (op == kOpReboot) {
        AnswerReboot(data, requester);
        return;
    }
    if (op == kOpSetNetwork) {
        ApplySetNetwork(data);
        return;
    }
    if (op == kOpPairing) {
        ApplyPairingFrame(data);
        return;
    }
    if (op != kOpLocate && op != kOpEraseFlash) {
        return;
    }
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (const std::size_t i : Named(data, false)) {
        DeviceState& state = devices_[i];
        // Locate needs no credentials; each frame is counted and logged.
        if (op == kOpLocate) {
            ++state.locateFrames;
            state.lastLocate = now;
            LogCommand("locate", state, {{"locateFrames", state.locateFrames}});
        } else if (!CredentialsMatch(state.device, data, kCredentialRoom)) {
            ++state.refusedFrames;
            LogCommand("refused", state, {{"op", op}});
        } else {
            // The erase silence lasts eraseMs_ (30000 by default). No acknowledgement is queued,
            // so the device just comes back when the time runs out.
            state.silentUntil = now + std::chrono::milliseconds(eraseMs_);
            state.silentFor = "erase";
            LogCommand("erase", state, {{"silentMs", eraseMs_}});
        }
    }
}

void SearchResponder::ApplySetNetwork(const std::uint8_t* data) {
    std::lock_guard lock(mutex_);
    // Set-network matches devices by MAC alone.
    for (const std::size_t i : Named(data, true)) {
        DeviceState& state = devices_[i];
        Device& d = state.device;
        if (!CredentialsMatch(d, data, kSetNetworkCredentialRoom)) {
            ++state.refusedFrames;
            LogCommand("refused", state, {{"op", kOpSetNetwork}});
            continue;
        }
        const Ipv4 oldAddress = d.ipAddress;
        // Only a byte value of exactly 1 selects DHCP. Any other value takes the static address,
        // netmask and gateway from the frame.
        d.dhcp = data[kOffDhcp] == 1;
        if (d.dhcp) {
            // Each DHCP switch takes the next pool address, even for a device that already had
            // one.
            d.ipAddress = FromHostOrder(dhcpNext_++);
            // 0xFFFF0000 in host order is 255.255.0.0.
            d.netmask = FromHostOrder(0xFFFF0000u);
            d.gateway = 0;
        } else {
            d.ipAddress = LoadAddress(data + kOffNewAddress);
            d.netmask = LoadAddress(data + kOffNetmask);
            d.gateway = LoadAddress(data + kOffGateway);
        }
        const std::uint8_t* name = data + kOffHostName;
        // The host name is read up to its NUL or kMaxHostName bytes, so a name that fills the
        // field needs no NUL.
        d.hostName.assign(reinterpret_cast<const char*>(name),
                          std::find(name, name + kMaxHostName, 0) - name);
        const std::uint32_t count = LoadLe32(data + kOffAddressCount);
        // A count of 0 or 1 leaves the stored count and extra addresses as they were. At most two
        // extras are read: a count of 4 stores 4 but reads only k = 0 and 1.
        if (count > 1) {
            d.addressCount = count;
            d.extraAddresses.clear();
            for (std::uint32_t k = 0; k + 1 < count && k < 2; ++k) {
                d.extraAddresses.push_back(LoadAddress(data + kOffExtraAddresses + 4 * k));
            }
        }
        // sentAddress is taken from the frame even under DHCP, where it was not applied.
        LogCommand("set-network", state,
                   {{"oldAddress", FormatIpv4(oldAddress)},
                    {"dhcp", d.dhcp},
                    {"netmask", FormatIpv4(d.netmask)},
                    {"gateway", FormatIpv4(d.gateway)},
                    {"hostName", d.hostName},
                    {"sentAddress", FormatIpv4(LoadAddress(data + kOffNewAddress))},
                    {"marker", data[kOffExtraMarker] == 0xFF && data[kOffExtraMarker + 1] == 0xFF},
                    {"addressCount", d.addressCount}});
    }
}

void SearchResponder::ApplyPairingFrame(const std::uint8_t* data) {
    // A pairing request names its device by its address at 12 and its MAC.
    std::lock_guard lock(mutex_);
    // Unlike Named, this matches the address at 12, not the one at 20.
    const Ipv4 target = LoadAddress(data + kOffDeviceAddress);
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        DeviceState& state = devices_[i];
        Device& d = state.device;
        if (d.ipAddress != target || std::memcmp(d.macAddress.data(), data + kOffMac, 6) != 0) {
            continue;
        }
        std::string why;
        const auto request = ReadPairing(data, why);
        const std::string password = d.config.is_object() && d.config.contains("password") &&
                                             d.config["password"].is_string()
                                         ? d.config["password"].get<std::string>()
                                         : std::string();
        // The credentials are only checked once the frame has parsed. When ReadPairing fails,
        // `why` already holds its reason, so *request and request-> are never reached with an
        // empty optional.
        if (request &&
            (data[kOffCredentialTag] != 2 || request->credentials != "admin " + password)) {
            why = "credentials";
        }
        // The stored pre-pairing text if the unit has been paired, otherwise its current text,
        // which a first pairing then records.
        const std::string original = state.unpairedApInfo.value_or(d.apInfo);
        PairingOutcome outcome;
        if (why.empty()) {
            outcome = ApplyPairing(*request, d.apInfo, original);
            why = outcome.reason;
        }
        if (!why.empty()) {
            ++state.refusedFrames;
            LogCommand("refused", state, {{"op", kOpPairing}, {"reason", why}});
            continue;
        }
        // After a pairing the pre-pairing text is kept. After an unpair it is cleared, so the next
        // pairing records the restored text afresh.
        state.unpairedApInfo = request->kind == PairingRequest::Kind::Unpair
                                   ? std::nullopt
                                   : std::optional<std::string>(original);
        d.apInfo = outcome.apInfo;
        // Dropping any pending ap-change keeps it from replacing the paired text in later answers.
        d.behaviour.apChange.reset();
        LogCommand("pair", state,
                   {{"kind", KindName(request->kind)},
                    {"first", request->first},
                    {"deviceName", request->deviceName},
                    {"ssid", request->ssid},
                    {"key", request->key},
                    {"domain", request->domain},
                    {"peer", FormatMac(request->peer)},
                    {"apInfo", d.apInfo}});
    }
}

void SearchResponder::AnswerSearch(Ipv4 requester, Ipv4 destination) {
    std::lock_guard lock(mutex_);
    // Counts every request, including those no device answers.
    ++searchRequests_;
    lastRequester_ = requester;
    std::vector<std::size_t> order(devices_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    if (!inOrder_) {
        // shuffle_ is seeded with 1, so the sequence of shuffled orders is the same on every run.
        std::shuffle(order.begin(), order.end(), shuffle_);
    }
    const auto now = Clock::now();
    for (std::size_t index : order) {
        DeviceState& state = devices_[index];
        const Device& d = state.device;
        const Behaviour& b = d.behaviour;
        // A device skips answering while flagged silent or within a reboot or erase period.
        if (b.silent || now < state.silentUntil) {
            continue;
        }
        // A device hears a request sent to its own address, to the limited broadcast address
        // and to the directed broadcast address of its own subnet.
        const bool own = destination == d.ipAddress;
        const bool broadcast =
            destination == 0xFFFFFFFFu || destination == (d.ipAddress | ~d.netmask);
        // A unicast-only device answers only requests sent to its own address.
        if (!own && (b.unicastOnly || !broadcast)) {
            continue;
        }
        ++state.searchesAnswered;
        // The count is raised before the test, so with afterRequests = 2 the first two answers
        // carry the old text and the third and later carry the new one.
        const bool changed = b.apChange && state.searchesAnswered > b.apChange->afterRequests;
        const Frame frame = SearchReply(d, changed ? b.apChange->apInfo : d.apInfo);
        // A delayed answer is built now, so changes made during the delay do not alter it.
        if (b.replyDelayMs > 0) {
            pending_.push(
                {now + std::chrono::milliseconds(b.replyDelayMs), index, requester, frame});
        } else {
            Send(index, requester, frame);
        }
    }
}

void SearchResponder::AnswerReboot(const std::uint8_t* data, Ipv4 requester) {
    // A reboot names its target by address (20..23) and MAC (28..33). The device is silent while
    // it restarts, then (when it does) acknowledges.
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (const std::size_t i : Named(data, false)) {
        DeviceState& state = devices_[i];
        if (!CredentialsMatch(state.device, data, kCredentialRoom)) {
            ++state.refusedFrames;
            LogCommand("refused", state, {{"op", kOpReboot}});
            continue;
        }
        // With the default rebootMs_ of 0, the acknowledgement is due at once and goes out in the
        // SendDue call at the end of the same Run pass.
        state.silentUntil = now + std::chrono::milliseconds(rebootMs_);
        state.silentFor = "reboot";
        LogCommand("reboot", state,
                   {{"user", CredentialText(data, kOffCredentials + kCredentialRoom)},
                    {"silentMs", rebootMs_}});
        // The acknowledgement goes to whoever sent the reboot, and only for devices with resetAck
        // on.
        if (state.device.behaviour.resetAck) {
            pending_.push({state.silentUntil, i, requester, ResetAck(state.device)});
        }
    }
}

// Called with mutex_ held.
bool SearchResponder::Send(std::size_t device, Ipv4 destination, const Frame& frame) {
    const Device& d = devices_[device].device;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    // Answers go to replyPort_ on the requester, whatever source port the request came from.
    to.sin_port = htons(replyPort_);
    // The answer comes from the device's own address.
    const ssize_t n = SendFrom(socket_, frame.data(), frame.size(), d.ipAddress, to);
    if (n != static_cast<ssize_t>(frame.size())) {
        // Only the first ten failures are printed, but every failure is counted.
        if (sendErrors_++ < 10) {
            std::fprintf(stderr, "search: answer of %s to %s failed: %s\n",
                         FormatIpv4(d.ipAddress).c_str(), FormatIpv4(destination).c_str(),
                         n < 0 ? std::strerror(errno) : "short send");
        }
        return false;
    }
    ++repliesSent_;
    if (logReplies_) {
        log_->Write({{"event", "sent"},
                     {"module", "search"},
                     {"op", frame[kOffOp]},
                     {"from", FormatIpv4(d.ipAddress)},
                     {"to", FormatIpv4(destination) + ":" + std::to_string(replyPort_)},
                     {"macAddress", FormatMac(d.macAddress)}});
    }
    return true;
}

int SearchResponder::MillisecondsToNextDue() {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) {
        return -1;
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(pending_.top().due - Clock::now());
    // The duration cast truncates, so 1 is added to avoid waking just before the due time. For
    // example, 2.4 ms becomes 2 and then 3. Overdue replies give 0, and the wait is capped at 60
    // s.
    return static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 60000));
}

void SearchResponder::SendDue() {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Sends every overdue reply in due order. A failed send is dropped, not requeued.
    while (!pending_.empty() && pending_.top().due <= now) {
        const PendingReply reply = pending_.top();
        pending_.pop();
        Send(reply.device, reply.destination, reply.frame);
    }
}

// Called with mutex_ held. "all", "#N" (fleet index), a MAC or an IPv4 address (every device
// with that address).
std::vector<std::size_t> SearchResponder::Select(const std::string& selector) const {
    std::vector<std::size_t> chosen;
    if (selector == "all") {
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            chosen.push_back(i);
        }
    } else if (!selector.empty() && selector[0] == '#') {
        char* end = nullptr;
        const unsigned long index = std::strtoul(selector.c_str() + 1, &end, 10);
        // "#" alone, trailing characters such as "#3x", and indexes past the fleet all select
        // nothing.
        if (end != nullptr && *end == '\0' && selector.size() > 1 && index < devices_.size()) {
            chosen.push_back(index);
        }
    } else if (const auto ip = ParseIpv4(selector)) {
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            if (devices_[i].device.ipAddress == *ip) {
                chosen.push_back(i);
            }
        }
    } else if (const auto mac = ParseMac(selector)) {
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            if (devices_[i].device.macAddress == *mac) {
                chosen.push_back(i);
            }
        }
    }
    return chosen;
}

// Expects at least one word. It returns false for any word outside kCommands. Otherwise it returns
// true with `reply` set, errors included.
bool SearchResponder::Command(const std::vector<std::string>& words, std::string& reply) {
    static const std::vector<std::string> kCommands = {
        "silent",    "delay",          "unicast-only", "reset-ack", "ap",
        "ap-change", "send-reset-ack", "stats",        "state",     "kernel"};
    if (std::find(kCommands.begin(), kCommands.end(), words[0]) == kCommands.end()) {
        return false;
    }
    // The lock is held for the whole command, including any sends it makes.
    std::lock_guard lock(mutex_);
    if (words[0] == "stats") {
        reply = "ok searchRequests=" + std::to_string(searchRequests_) +
                " repliesSent=" + std::to_string(repliesSent_) +
                " sendErrors=" + std::to_string(sendErrors_);
        return true;
    }
    if (words.size() < 2) {
        reply = "error: " + words[0] + " needs a device (address, MAC, #index or all)";
        return true;
    }
    const std::vector<std::size_t> chosen = Select(words[1]);
    if (chosen.empty()) {
        reply = "error: no device matches " + words[1];
        return true;
    }
    if (words[0] == "state") {
        const auto now = Clock::now();
        reply = "ok";
        for (const std::size_t i : chosen) {
            const DeviceState& state = devices_[i];
            const Device& d = state.device;
            // A device counts as locating only if some locate frame came within the last 6 s.
            const bool locating = state.locateFrames > 0 && now - state.lastLocate < kLocatingFor;
            reply += " " + FormatMac(d.macAddress) + " ip=" + FormatIpv4(d.ipAddress) +
                     " dhcp=" + (d.dhcp ? "1" : "0") + " host=" + d.hostName +
                     " locating=" + (locating ? "yes" : "no") +
                     " locateFrames=" + std::to_string(state.locateFrames) +
                     " refused=" + std::to_string(state.refusedFrames) +
                     " busy=" + (now < state.silentUntil ? state.silentFor : std::string("no"));
        }
        return true;
    }
    // `ok` is true only for exactly three words ending in "on" or "off". The return value is true
    // only for "on".
    auto onOff = [&](bool& ok) {
        ok = words.size() == 3 && (words[2] == "on" || words[2] == "off");
        return ok && words[2] == "on";
    };
    // Joins the words from `from` onward with single spaces, so runs of spaces in the original
    // line are not kept.
    auto rest = [&](std::size_t from) {
        std::string text;
        for (std::size_t i = from; i < words.size(); ++i) {
            text += (i > from ? " " : "") + words[i];
        }
        return text;
    };
    bool ok = true;
    const std::string& cmd = words[0];
    if (cmd == "silent" || cmd == "unicast-only" || cmd == "reset-ack") {
        const bool on = onOff(ok);
        if (!ok) {
            reply = "error: usage: " + cmd + " DEVICE on|off";
            return true;
        }
        // The nested conditional picks which flag is assigned, by reference.
        for (std::size_t i : chosen) {
            Behaviour& b = devices_[i].device.behaviour;
            (cmd == "silent" ? b.silent : cmd == "unicast-only" ? b.unicastOnly : b.resetAck) = on;
        }
    } else if (cmd == "delay") {
        char* end = nullptr;
        const unsigned long ms = words.size() == 3 ? std::strtoul(words[2].c_str(), &end, 10) : 0;
        // A value with trailing characters or above 600000 is refused.
        if (words.size() != 3 || end == nullptr || *end != '\0' || ms > 600000) {
            reply = "error: usage: delay DEVICE MILLISECONDS (0..600000)";
            return true;
        }
        for (std::size_t i : chosen) {
            devices_[i].device.behaviour.replyDelayMs = static_cast<std::uint32_t>(ms);
        }
    } else if (cmd == "ap" || cmd == "ap-change") {
        const bool change = cmd == "ap-change";
        char* end = nullptr;
        const unsigned long after =
            change && words.size() >= 3 ? std::strtoul(words[2].c_str(), &end, 10) : 0;
        // ap-change needs a numeric K and at least one word of text. Plain ap accepts any text,
        // even an empty one.
        if (change && (words.size() < 4 || end == nullptr || *end != '\0')) {
            reply = "error: usage: ap-change DEVICE K TEXT";
            return true;
        }
        const std::string text = rest(change ? 3 : 2);
        for (std::size_t i : chosen) {
            const Device& d = devices_[i].device;
            // Devices with port status letters get the shorter limit, because those letters are
            // stored inside the AP text area.
            const std::size_t limit = d.portStatus.empty() ? kMaxApInfo : kMaxApInfoWithPortStatus;
            if (text.size() > limit) {
                reply = "error: the AP text of " + FormatIpv4(d.ipAddress) + " may hold at most " +
                        std::to_string(limit) + " characters";
                return true;
            }
        }
        // Changes are made only after every chosen device passed the length check, so a text too
        // long for any one of them changes none.
        for (std::size_t i : chosen) {
            DeviceState& state = devices_[i];
            if (change) {
                // Counted from now: the next K answers keep the current text.
                state.searchesAnswered = 0;
                state.device.behaviour.apChange = ApChange{static_cast<std::uint32_t>(after), text};
            } else {
                // A plain ap command also drops any pending ap-change.
                state.device.apInfo = text;
                state.device.behaviour.apChange.reset();
            }
        }
    } else if (cmd == "kernel") {
        auto number = [&](std::size_t at) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(words[at].c_str(), &end, 10);
            // 256 stands for "not a number" and fails the 0..255 check below.
            return words[at].empty() || *end != '\0' ? 256ul : value;
        };
        // Exactly four words are needed; any other count is refused.
        const unsigned long major = words.size() == 4 ? number(2) : 256;
        const unsigned long minor = words.size() == 4 ? number(3) : 256;
        if (major > 255 || minor > 255) {
            reply = "error: usage: kernel DEVICE MAJOR MINOR (0..255)";
            return true;
        }
        for (std::size_t i : chosen) {
            devices_[i].device.kernelMajor = static_cast<std::uint8_t>(major);
            devices_[i].device.kernelMinor = static_cast<std::uint8_t>(minor);
        }
    } else if (cmd == "send-reset-ack") {
        // Without an address, the acknowledgement goes to the last search requester. 0 means none
        // has been seen.
        Ipv4 destination = lastRequester_;
        if (words.size() == 3) {
            const auto parsed = ParseIpv4(words[2]);
            if (!parsed) {
                reply = "error: not an address: " + words[2];
                return true;
            }
            destination = *parsed;
        }
        if (destination == 0) {
            reply = "error: no requester seen yet; give the destination address";
            return true;
        }
        for (std::size_t i : chosen) {
            // Stops at the first failed send. Devices earlier in the list have already sent
            // theirs.
            if (!Send(i, destination, ResetAck(devices_[i].device))) {
                reply = "error: sending failed";
                return true;
            }
        }
    }
    // For example, a selector matching three devices gives "ok 3 devices".
    reply = "ok " + std::to_string(chosen.size()) + " device" + (chosen.size() == 1 ? "" : "s");
    return true;
}

} // namespace

// The factory MakeModules uses to create this module.
std::unique_ptr<Module> MakeSearchResponder() {
    return std::make_unique<SearchResponder>();
}

} // namespace sim

#include "config/PortExchange.h"

#include "config/ModelTable.h"
#include "config/PortWire.h"
#include "platform/DebugLog.h"

#include <algorithm>

namespace config {
namespace {

std::uint16_t PortFor(std::string_view category, const ExchangeOptions& options) {
    return options.port != 0 ? options.port : ConfigPortOf(category);
}

std::string_view Password(const inventory::DeviceRecord& device) {
    return inventory::FieldText(device.password);
}

// Up to `waits` waits; every chunk goes into `stream`. Stops when `done` says so or a read
// fails. A wait without data counts.
template <typename Done>
void Collect(ConfigConnection& connection, ReplyStream& stream, Done done) {
    std::vector<std::uint8_t> chunk;
    for (int wait = 0; wait < connection.timing().waits; ++wait) {
        const long n = PollReply(connection, connection.timing().pollWaitMs, chunk);
        if (n < 0) {
            connection.progress |= kProgressConnectionLost;
            return;
        }
        if (n > 0) {
            stream.Feed(chunk);
            if (done(stream)) {
                return;
            }
        }
    }
}

// Read phase shared by ReadPortSettings and ApplyPortSettings: the read-all replies scanned into
// a fresh record until the read mask is full. Returns whether it is.
bool ReadPhase(ConfigConnection& connection, std::string_view password, int port,
               std::string_view category, PortRecord& record) {
    Request request;
    request.AddSignature(password);
    AddSelectPort(request, static_cast<std::uint8_t>(port));
    AddReadAll(request);
    if (!ExchangeOnce(connection, request.Bytes())) {
        return false;
    }
    const std::uint32_t mask = ReadCompletionMask(category);
    const ReplySet replies = AllReplies();
    ReplyStream stream;
    bool complete = false;
    Collect(connection, stream, [&](const ReplyStream& s) {
        record = PortRecord{};
        connection.progress = s.Scan(record, replies);
        if (const auto verdict = s.Verdict()) {
            connection.verdict = *verdict == kVerdictAccepted ? kVerdictAccepted : kVerdictRefused;
        }
        complete = (connection.progress & mask) == mask;
        // A refused password ends the exchange: nothing else is coming.
        return complete || connection.verdict == kVerdictRefused;
    });
    return complete && connection.verdict == kVerdictAccepted;
}

// The values of link modes 1..3 that both forms carry.
struct ModeView {
    std::uint16_t localPort = 0;
    std::uint8_t filterFlag = 0;
    platform::Ipv4 address = 0; // filter address (when on) or destination
    std::uint16_t port = 0;     // destination port
};

ModeView ViewOf(const PortRecord& r) {
    ModeView v;
    const bool packed = r.modeBlockLength != 0;
    switch (r.linkMode) {
    case kTcpServer:
        v.localPort = packed ? BlockGet16(r, block::kServerLocalPort) : r.modePort;
        v.filterFlag = packed ? r.modeBlock[block::kServerFilterFlag] : r.filterFlag;
        if (v.filterFlag != 0) {
            v.address = packed ? BlockGetAddress(r, block::kServerFilterAddress) : r.modeAddress;
        }
        break;
    case kTcpClient:
        v.address = packed ? BlockGetAddress(r, block::kClientAddress) : r.modeAddress;
        v.port = packed ? BlockGet16(r, block::kClientPort) : r.modePort;
        break;
    case kUdp:
        v.localPort = packed ? BlockGet16(r, block::kUdpLocalPort) : r.udpLocalPort;
        v.address =
            packed ? BlockGetAddress(r, block::UdpGroup(1) + block::kGroupFrom) : r.modeAddress;
        v.port = packed ? BlockGet16(r, block::UdpGroup(1) + block::kGroupPort) : r.modePort;
        break;
    default:
        break;
    }
    return v;
}

} // namespace

std::optional<PortRecord> ReadPortSettings(const inventory::DeviceRecord& device, int port,
                                           std::string_view category, res::UserPrompt& prompt,
                                           const ExchangeOptions& options) {
    if (port < 1 || port > kMaxPorts) {
        return std::nullopt;
    }
    ConfigConnection connection(prompt, options.timing);
    if (!OpenConfigConnection(connection, device.ipAddress, PortFor(category, options))) {
        return std::nullopt;
    }
    PortRecord record;
    if (!ReadPhase(connection, Password(device), port, category, record)) {
        connection.Close();
        return std::nullopt;
    }

    // The new delimiter form, on the same connection. A device without it stays silent or
    // answers without 0xB1/0xB0: the first wait without data, or a chunk that ends outside a
    // subnegotiation, ends the step.
    Request request;
    request.AddSignature(Password(device));
    AddSelectPort(request, static_cast<std::uint8_t>(port));
    AddReadNewDelimiters(request);
    if (ExchangeOnce(connection, request.Bytes())) {
        ReplyStream stream;
        std::vector<std::uint8_t> chunk;
        PortRecord found;
        std::uint32_t progress = 0;
        for (int wait = 0; wait < connection.timing().waits; ++wait) {
            const long n = PollReply(connection, connection.timing().pollWaitMs, chunk);
            if (n <= 0) {
                break;
            }
            stream.Feed(chunk);
            found = PortRecord{};
            progress = stream.Scan(found, NewDelimiterReplies());
            const bool both = (progress & (bit::kSnDelimiter | bit::kNsDelimiter)) ==
                              (bit::kSnDelimiter | bit::kNsDelimiter);
            if (both || !stream.NeedsMore()) {
                break;
            }
        }
        if ((progress & bit::kSnDelimiter) != 0) {
            record.sn = found.sn;
        }
        if ((progress & bit::kNsDelimiter) != 0) {
            record.ns = found.ns;
        }
        if ((progress & (bit::kSnDelimiter | bit::kNsDelimiter)) ==
            (bit::kSnDelimiter | bit::kNsDelimiter)) {
            record.newDelimiter = 1;
        }
    }
    connection.Close();
    return record;
}

bool ShouldSendInterfaceType(std::uint8_t t, std::uint8_t u, std::uint8_t o) {
    if (t == u) {
        return false;
    }
    const bool tSerialBus = t == 2 || t == 4;
    const bool uSerialBus = u == 2 || u == 4;
    if ((o & 0x01) != 0) {
        return (o & 0x04) != 0 || !tSerialBus || !uSerialBus;
    }
    return u != 1 && (o & 0x04) != 0;
}

std::vector<std::uint8_t> BuildWriteRequest(std::string_view password, int port, PortRecord& r,
                                            std::string_view category, bool sendInterfaceType) {
    if (r.virtualCom == 0) {
        r.virtualCom = kDisabled;
    }
    const bool qs = IsQs(category);
    Request request;
    request.AddSignature(password);
    AddSelectPort(request, static_cast<std::uint8_t>(port));
    if (sendInterfaceType) {
        AddInterfaceType(request, r.interfaceType);
    }
    AddAlias(request, r.Alias());
    AddBaudRate(request, r.baudRate);
    AddDataSize(request, r.dataBits);
    AddParity(request, r.parity);
    AddStopSize(request, r.stopBits);
    AddControl(request, r.flowControl);
    AddLinkMode(request, r);
    AddVirtualCom(request, r.virtualCom);
    if (r.newDelimiter != 0) {
        AddNewDelimiter(request, sub::kNewSnDelimiter, r.sn);
        if (qs) {
            AddNewDelimiter(request, sub::kNewNsDelimiter, r.ns);
        }
    } else {
        AddOldDelimiter(request, sub::kOldSnDelimiter, r.snDelimiterType, r.snDelimiterValue);
        if (qs) {
            AddOldDelimiter(request, sub::kOldNsDelimiter, r.nsDelimiterType, r.nsDelimiterValue);
        }
    }
    if (r.ethernetPort == 1 || r.ethernetPort == 2) {
        AddEthernetPort(request, r.ethernetPort);
    }
    AddKeepSerialBuffer(request, r.keepSerialBuffer);
    if (r.newDelimiter != 0) {
        r.snDelimiterType = 0;
        r.snDelimiterValue = 0;
        r.nsDelimiterType = 0;
        r.nsDelimiterValue = 0;
    }
    return request.Bytes();
}

std::vector<std::string> WriteMismatches(const PortRecord& q, const PortRecord& e,
                                         std::uint32_t progress, std::string_view category,
                                         bool interfaceTypeSent) {
    std::vector<std::string> out;
    const auto check = [&](std::uint32_t bitSeen, bool same, const char* name) {
        if ((progress & bitSeen) == 0 || !same) {
            out.emplace_back(name);
        }
    };
    if (interfaceTypeSent) {
        check(bit::kInterfaceType, q.interfaceType == e.interfaceType, "interfaceType");
    }
    check(bit::kAlias, q.Alias() == e.Alias(), "aliasName");
    check(bit::kBaudRate, q.baudRate == e.baudRate, "baudRate");
    check(bit::kDataSize, q.dataBits == e.dataBits, "dataBits");
    check(bit::kParity, q.parity == e.parity, "parity");
    check(bit::kStopSize, q.stopBits == e.stopBits, "stopBits");
    const std::uint8_t flow = q.flowControl >= 1 && q.flowControl <= 3 ? q.flowControl : 0;
    check(bit::kControl, flow == e.flowControl, "flowControl");
    check(bit::kLinkMode, q.linkMode == e.linkMode, "linkMode");
    if ((progress & bit::kLinkMode) != 0 && q.linkMode == e.linkMode) {
        const bool bothPacked = SendsPackedForm(q) && e.modeBlockLength != 0;
        if (bothPacked || q.linkMode == kUdpTwoLans) {
            const std::size_t length =
                q.linkMode == kUdpTwoLans
                    ? block::kTwoLansLength
                    : std::min<std::size_t>({q.modeBlockLength, e.modeBlockLength, kModeBlockSize});
            if (!std::equal(q.modeBlock.begin(),
                            q.modeBlock.begin() + static_cast<std::ptrdiff_t>(length),
                            e.modeBlock.begin())) {
                out.emplace_back("modeBlock");
            }
        } else {
            // One side plain, or both: compare what both forms carry.
            const ModeView a = ViewOf(q);
            const ModeView b = ViewOf(e);
            if (a.localPort != b.localPort) {
                out.emplace_back(q.linkMode == kUdp ? "udpLocalPort" : "modePort");
            }
            if (a.filterFlag != b.filterFlag) {
                out.emplace_back("filterFlag");
            }
            if (a.address != b.address) {
                out.emplace_back("modeAddress");
            }
            if (a.port != b.port) {
                out.emplace_back("modePort");
            }
        }
    }
    check(bit::kVirtualCom, (q.virtualCom == 0 ? kDisabled : q.virtualCom) == e.virtualCom,
          "virtualCom");
    const bool qs = IsQs(category);
    if (q.newDelimiter != 0) {
        check(bit::kSnDelimiter, q.sn.mask == e.sn.mask, "snMask");
        if (qs) {
            check(bit::kNsDelimiter, q.ns.mask == e.ns.mask, "nsMask");
        }
    } else {
        check(bit::kSnDelimiter,
              q.snDelimiterType == e.snDelimiterType && q.snDelimiterValue == e.snDelimiterValue,
              "snDelimiterType");
        if (qs) {
            check(bit::kNsDelimiter,
                  q.nsDelimiterType == e.nsDelimiterType &&
                      q.nsDelimiterValue == e.nsDelimiterValue,
                  "nsDelimiterType");
        }
    }
    if (q.ethernetPort == 1 || q.ethernetPort == 2) {
        check(bit::kEthernetPort, q.ethernetPort == e.ethernetPort, "ethernetPort");
    }
    check(bit::kKeepSerialBuffer, q.keepSerialBuffer == e.keepSerialBuffer, "keepSerialBuffer");
    return out;
}

bool ApplyPortSettings(const inventory::DeviceRecord& device, int port, PortRecord* request,
                       std::string_view category, res::UserPrompt& prompt,
                       const ExchangeOptions& options, ApplyReport* report) {
    if (request == nullptr) {
        return false;
    }
    ApplyReport local;
    ApplyReport& out = report != nullptr ? *report : local;
    out = ApplyReport{};
    if (port < 1 || port > kMaxPorts) {
        return true;
    }
    ConfigConnection connection(prompt, options.timing);
    if (!OpenConfigConnection(connection, device.ipAddress, PortFor(category, options))) {
        return true;
    }
    out.connected = true;
    out.readComplete = ReadPhase(connection, Password(device), port, category, out.current);
    out.accepted = connection.verdict == kVerdictAccepted;
    if (connection.verdict == kVerdictRefused || !connection.connected()) {
        connection.Close();
        return true;
    }

    out.interfaceTypeSent = ShouldSendInterfaceType(
        request->interfaceType, out.current.interfaceType, out.current.interfaceOptions);
    const auto bytes =
        BuildWriteRequest(Password(device), port, *request, category, out.interfaceTypeSent);
    if (ExchangeOnce(connection, bytes)) {
        const std::uint32_t mask = WriteCompletionMask(category, out.interfaceTypeSent);
        const ReplySet replies = WriteReplies(request->newDelimiter != 0, out.interfaceTypeSent);
        ReplyStream stream;
        Collect(connection, stream, [&](const ReplyStream& s) {
            out.echoed = PortRecord{};
            out.writeProgress = s.Scan(out.echoed, replies);
            return (out.writeProgress & mask) == mask;
        });
        out.writeComplete = (out.writeProgress & mask) == mask;
    }
    connection.Close();
    out.mismatches =
        WriteMismatches(*request, out.echoed, out.writeProgress, category, out.interfaceTypeSent);
    // The device decides the link-mode form. Without an echo the request keeps its own.
    if ((out.writeProgress & bit::kLinkMode) != 0) {
        request->modeBlockLength = out.echoed.modeBlockLength;
    }
    if (!out.mismatches.empty()) {
        platform::DebugLog("Port %d: %zu settings not confirmed by the device", port,
                           out.mismatches.size());
    }
    return true;
}

bool ReadModeSettings(const inventory::DeviceRecord& device, std::uint8_t query, PortRecord& target,
                      std::string_view category, res::UserPrompt& prompt,
                      const ExchangeOptions& options) {
    Request request;
    request.AddSignature(Password(device));
    AddModeQuery(request, query);
    ConfigConnection connection(prompt, options.timing);
    if (!OpenConfigConnection(connection, device.ipAddress, PortFor(category, options),
                              kModeQueryGreetingSize) ||
        !ExchangeOnce(connection, request.Bytes())) {
        return false;
    }
    ReplyStream stream;
    PortRecord found = target;
    bool seen = false;
    Collect(connection, stream, [&](const ReplyStream& s) {
        found = target;
        seen = (s.Scan(found, LinkModeReply()) & bit::kLinkMode) != 0;
        return seen;
    });
    connection.Close();
    if (!seen) {
        return false;
    }
    const std::uint32_t length = target.modeBlockLength;
    target = found;
    if (target.linkMode > 10) {
        target.linkMode = static_cast<std::uint8_t>(target.linkMode - 10);
    }
    target.modeBlockLength = length;
    return true;
}

bool WriteLinkModeOnly(ConfigConnection& connection, int port, const PortRecord& record) {
    Request request;
    AddSelectPort(request, static_cast<std::uint8_t>(port));
    AddLinkMode(request, record);
    AddVirtualCom(request, record.virtualCom == 0 ? kDisabled : record.virtualCom);
    if (!ExchangeOnce(connection, request.Bytes())) {
        return false;
    }
    ReplyStream stream;
    PortRecord echoed;
    connection.progress = 0;
    Collect(connection, stream, [&](const ReplyStream& s) {
        echoed = PortRecord{};
        connection.progress = s.Scan(echoed, LinkModeOnlyReplies()) & kLinkModeOnlyMask;
        return connection.progress == kLinkModeOnlyMask;
    });
    return connection.progress == kLinkModeOnlyMask;
}

} // namespace config

/*
 * Runs the serial-port exchanges of the configuration connection: reading one port's settings,
 * writing them and checking the device's echo, and reading or writing the link mode alone. Each
 * exchange sends one request with ExchangeOnce, then polls replies into a ReplyStream. After every
 * chunk it rescans everything gathered until a completion condition is met. The connection's
 * progress and verdict fields hold the result of the latest scan between steps; ReadPhase sets the
 * verdict that ApplyPortSettings checks before it writes. A write is judged by comparing the
 * request with the echoed record, field by field.
 */
#include "config/PortExchange.h"

#include "config/PortWire.h"
#include "platform/DebugLog.h"

#include <algorithm>

namespace config {
namespace {

// Up to `waits` waits; every chunk goes into `stream`. Stops when `done` says so or a read
// fails. A wait without data counts.
template <typename Done>
void Collect(ConfigConnection& connection, ReplyStream& stream, Done done) {
    std::vector<std::uint8_t> chunk;
    // Every poll uses up one wait, with or without data, so the loop ends after waits polls even
    // while bytes keep arriving.
    for (int wait = 0; wait < connection.timing().waits; ++wait) {
        const long n = PollReply(connection, connection.timing().pollWaitMs, chunk);
        if (n < 0) {
            // A failed read ends collection and is marked in progress rather than returned.
            connection.progress |= kProgressConnectionLost;
            return;
        }
        if (n > 0) {
            // The stream accumulates every chunk, so done always judges the whole reply so far,
            // not just the newest chunk.
            stream.Feed(chunk);
            if (done(stream)) {
                return;
            }
        }
    }
}

// Read phase shared by ReadPortSettings and ApplyPortSettings: the read-all replies scanned into
// a fresh record until the read mask is full. Returns whether it is.
bool ReadPhase(ConfigConnection& connection, std::string_view password, int port, Category category,
               PortRecord& record) {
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
        // The record is reset before each scan because Scan covers all bytes again; values from an
        // earlier partial scan must not linger.
        record = PortRecord{};
        connection.progress = s.Scan(record, replies);
        if (const auto verdict = s.Verdict()) {
            // Any verdict other than acceptance is stored as refused.
            connection.verdict = *verdict == kVerdictAccepted ? kVerdictAccepted : kVerdictRefused;
        }
        complete = (connection.progress & mask) == mask;
        // A refused password ends the exchange: nothing else is coming.
        return complete || connection.verdict == kVerdictRefused;
    });
    // A complete read under a refused or missing verdict still counts as failure.
    return complete && connection.verdict == kVerdictAccepted;
}

// Step 4 of the read: the new delimiter form. A device without it stays silent or answers
// without 0xB1/0xB0: the first wait without data, or a chunk that ends outside a subnegotiation,
// ends the step. Both directions found set the new-form flag.
void ReadNewDelimiterForm(ConfigConnection& connection, std::string_view password, int port,
                          PortRecord& record) {
    Request request;
    request.AddSignature(password);
    AddSelectPort(request, static_cast<std::uint8_t>(port));
    AddReadNewDelimiters(request);
    if (!ExchangeOnce(connection, request.Bytes())) {
        return;
    }
    constexpr std::uint32_t kBoth = bit::kSnDelimiter | bit::kNsDelimiter;
    ReplyStream stream;
    std::vector<std::uint8_t> chunk;
    PortRecord found;
    std::uint32_t progress = 0;
    for (int wait = 0; wait < connection.timing().waits; ++wait) {
        const long n = PollReply(connection, connection.timing().pollWaitMs, chunk);
        // Unlike Collect, a poll without data ends this step, and so does a failed read.
        if (n <= 0) {
            break;
        }
        stream.Feed(chunk);
        found = PortRecord{};
        progress = stream.Scan(found, NewDelimiterReplies());
        // NeedsMore being false means the bytes end outside a subnegotiation, which is how a
        // device without the new form stops the loop.
        if ((progress & kBoth) == kBoth || !stream.NeedsMore()) {
            break;
        }
    }
    // Only the directions that were seen overwrite the record. newDelimiter is set only when both
    // were seen; otherwise the flag keeps its previous value.
    if ((progress & bit::kSnDelimiter) != 0) {
        record.sn = found.sn;
    }
    if ((progress & bit::kNsDelimiter) != 0) {
        record.ns = found.ns;
    }
    if ((progress & kBoth) == kBoth) {
        record.newDelimiter = 1;
    }
}

} // namespace

std::optional<PortRecord> ReadPortSettings(const inventory::DeviceRecord& device, int port,
                                           Category category, res::UserPrompt& prompt,
                                           const ExchangeOptions& options) {
    // Port numbers outside 1..kMaxPorts are refused before any connection is made.
    if (port < 1 || port > kMaxPorts) {
        return std::nullopt;
    }
    ConfigConnection connection(prompt, options.timing, options.MakeStream());
    if (!OpenConfigConnection(connection, device.ipAddress, options.PortFor(category))) {
        return std::nullopt;
    }
    PortRecord record;
    const bool complete = ReadPhase(connection, PasswordOf(device), port, category, record);
    // The delimiter step runs even after an incomplete read; its result is then dropped along with
    // the record.
    ReadNewDelimiterForm(connection, PasswordOf(device), port, record);
    connection.Close();
    if (!complete) {
        return std::nullopt;
    }
    return record;
}

// t is the requested interface type, u the current one and o the options byte; types 2 and 4 form
// one group. With bit 0 of o set, the type is sent when bit 2 is set or either side is outside the
// group: t=2, u=4, o=0x01 sends nothing, while t=3, u=2, o=0x01 sends. With bit 0 clear, it is
// sent only when bit 2 is set and u is not 1.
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
                                            Category category, bool sendInterfaceType) {
    // r is changed in place: a virtualCom of 0 goes out as kDisabled, and the caller's record
    // keeps that value.
    if (r.virtualCom == 0) {
        r.virtualCom = kDisabled;
    }
    const bool qs = IsQs(category);
    // The Add calls append their items in this order, which is the order of the items in the
    // request.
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
    AddLinkMode(request, r.linkMode, LayoutOf(category));
    AddVirtualCom(request, r.virtualCom);
    if (r.newDelimiter != 0) {
        AddNewDelimiter(request, sub::kNewSnDelimiter, r.sn);
        // The NS direction is written only for the QS categories.
        if (qs) {
            AddNewDelimiter(request, sub::kNewNsDelimiter, r.ns);
        }
    } else {
        AddOldDelimiter(request, sub::kOldSnDelimiter, r.snDelimiterType, r.snDelimiterValue);
        if (qs) {
            AddOldDelimiter(request, sub::kOldNsDelimiter, r.nsDelimiterType, r.nsDelimiterValue);
        }
    }
    // Ethernet port values other than 1 and 2 are left out of the request.
    if (r.ethernetPort == 1 || r.ethernetPort == 2) {
        AddEthernetPort(request, r.ethernetPort);
    }
    AddKeepSerialBuffer(request, r.keepSerialBuffer);
    // After a new-form write, the old delimiter fields are cleared so the record no longer holds
    // both forms.
    if (r.newDelimiter != 0) {
        r.snDelimiterType = 0;
        r.snDelimiterValue = 0;
        r.nsDelimiterType = 0;
        r.nsDelimiterValue = 0;
    }
    return request.Bytes();
}

std::vector<std::string> WriteMismatches(const PortRecord& q, const PortRecord& e,
                                         std::uint32_t progress, Category category,
                                         bool interfaceTypeSent) {
    std::vector<std::string> out;
    const auto check = [&](std::uint32_t bitSeen, bool same, const char* name) {
        // A field is listed when its echo bit was never seen or the echoed value differs, so a
        // write with no echo at all lists every checked field.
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
    // Requested flow control values outside 1..3 are compared as 0.
    const std::uint8_t flow = q.flowControl >= 1 && q.flowControl <= 3 ? q.flowControl : 0;
    check(bit::kControl, flow == e.flowControl, "flowControl");
    // The echo carries the device's form: compare what the category's form carries of both.
    const Layout layout = LayoutOf(category);
    check(bit::kLinkMode,
          ModeCode(q.linkMode) == ModeCode(e.linkMode) &&
              LinkModePayload(q.linkMode, layout) == LinkModePayload(e.linkMode, layout),
          "linkMode");
    // The same rule as in BuildWriteRequest applies: a requested 0 counts as kDisabled.
    check(bit::kVirtualCom, (q.virtualCom == 0 ? kDisabled : q.virtualCom) == e.virtualCom,
          "virtualCom");
    const bool qs = IsQs(category);
    if (q.newDelimiter != 0) {
        // In the new form only the masks are compared.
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
                       Category category, res::UserPrompt& prompt, const ExchangeOptions& options,
                       ApplyReport* report) {
    // A null request is the only case that returns false. Every other outcome returns true and is
    // described in the report.
    if (request == nullptr) {
        return false;
    }
    ApplyReport local;
    ApplyReport& out = report != nullptr ? *report : local;
    // The report is cleared first, so fields for steps never reached stay at their reset values.
    out = ApplyReport{};
    if (port < 1 || port > kMaxPorts) {
        return true;
    }
    ConfigConnection connection(prompt, options.timing, options.MakeStream());
    if (!OpenConfigConnection(connection, device.ipAddress, options.PortFor(category))) {
        return true;
    }
    out.connected = true;
    out.readComplete = ReadPhase(connection, PasswordOf(device), port, category, out.current);
    out.accepted = connection.verdict == kVerdictAccepted;
    // Only a refused password or a lost connection stops before the write. An incomplete read
    // still goes on to it, with out.current holding whatever was read.
    if (connection.verdict == kVerdictRefused || !connection.connected()) {
        connection.Close();
        return true;
    }

    // The decision uses the device's current type and options from the read phase.
    out.interfaceTypeSent = ShouldSendInterfaceType(
        request->interfaceType, out.current.interfaceType, out.current.interfaceOptions);
    const auto bytes =
        BuildWriteRequest(PasswordOf(device), port, *request, category, out.interfaceTypeSent);
    // If sending fails, writeProgress stays at its reset value and writeComplete stays false.
    if (ExchangeOnce(connection, bytes)) {
        const std::uint32_t mask = WriteCompletionMask(category, out.interfaceTypeSent);
        // The reply set follows the delimiter form and whether the interface type was sent,
        // matching what BuildWriteRequest put in.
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
    // Mismatches are computed even when the write was never sent; then every checked field is
    // listed.
    out.mismatches =
        WriteMismatches(*request, out.echoed, out.writeProgress, category, out.interfaceTypeSent);
    if (!out.mismatches.empty()) {
        platform::DebugLog("Port %d: %zu settings not confirmed by the device", port,
                           out.mismatches.size());
    }
    return true;
}

bool ReadModeSettings(const inventory::DeviceRecord& device, std::uint8_t query, PortRecord& target,
                      Category category, res::UserPrompt& prompt, const ExchangeOptions& options) {
    // No port is selected here; the query byte alone chooses what is asked.
    Request request;
    request.AddSignature(PasswordOf(device));
    AddModeQuery(request, query);
    ConfigConnection connection(prompt, options.timing, options.MakeStream());
    if (!OpenConfigConnection(connection, device.ipAddress, options.PortFor(category),
                              kModeQueryGreetingSize) ||
        !ExchangeOnce(connection, request.Bytes())) {
        return false;
    }
    ReplyStream stream;
    // found starts as a copy of target, so a scan replaces only what the reply carries, and only
    // linkMode is copied back.
    PortRecord found = target;
    bool seen = false;
    Collect(connection, stream, [&](const ReplyStream& s) {
        found = target;
        seen = (s.Scan(found, LinkModeReply()) & bit::kLinkMode) != 0;
        return seen;
    });
    connection.Close();
    // target is left untouched unless a link mode reply was seen.
    if (!seen) {
        return false;
    }
    target.linkMode = found.linkMode;
    return true;
}

// Works on an already open connection, adds no signature of its own, and leaves the connection
// open.
bool WriteLinkModeOnly(ConfigConnection& connection, int port, const PortRecord& record,
                       Category category) {
    Request request;
    AddSelectPort(request, static_cast<std::uint8_t>(port));
    AddLinkMode(request, record.linkMode, LayoutOf(category));
    AddVirtualCom(request, record.virtualCom == 0 ? kDisabled : record.virtualCom);
    if (!ExchangeOnce(connection, request.Bytes())) {
        return false;
    }
    ReplyStream stream;
    PortRecord echoed;
    // progress is reset so that bits from an earlier step cannot complete this one, and the mask
    // drops reply bits outside the link-mode set.
    connection.progress = 0;
    Collect(connection, stream, [&](const ReplyStream& s) {
        echoed = PortRecord{};
        connection.progress = s.Scan(echoed, LinkModeOnlyReplies()) & kLinkModeOnlyMask;
        return connection.progress == kLinkModeOnlyMask;
    });
    return connection.progress == kLinkModeOnlyMask;
}

} // namespace config

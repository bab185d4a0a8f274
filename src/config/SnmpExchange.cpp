/*
 * Builds the SNMP text and IP-address get and set items, sends them in one exchange and reads the
 * device's replies back into a SettingsSummary. Exchange opens the connection, sends the request
 * once, then polls up to the configured number of waits. Each chunk goes into a SnmpReplyScanner,
 * and the whole buffer is rescanned, so the progress bits always describe everything received so
 * far. ReadSnmp, ReadSettingsSummary and WriteSettings each put the signature item first, then
 * their gets or sets. Each then judges the returned progress against kSnmpComplete or
 * kSnmpAndAddressComplete, and WriteSettings also compares the echoed values with what it sent.
 */
#include "config/SnmpExchange.h"

#include "platform/DebugLog.h"
#include "platform/FixedText.h"

#include <algorithm>

namespace config {
namespace {

using settingsfile::SettingsSummary;

// Text longer than kMaxTextLength is cut before encoding. The data is the item byte, the text and
// a terminating NUL, so the name "ab" gives 03 'a' 'b' 00 under subcommand 0x59.
void AddText(Request& request, std::uint8_t item, std::string_view text) {
    text = text.substr(0, snmp::kMaxTextLength);
    std::vector<std::uint8_t> data;
    data.push_back(item);
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
    request.Add(snmp::kTextSubcommand, data);
}

// The four octets go out in the order Octets returns them, after the item byte.
void AddAddress(Request& request, std::uint8_t item, platform::Ipv4 address) {
    const auto o = platform::Octets(address);
    request.Add(snmp::kAddressSubcommand, {item, o[0], o[1], o[2], o[3]});
}

// One exchange: connect, send, then up to the waits, feeding the scanner until `complete` bits
// are all seen or a read fails. Returns the progress, 0 when nothing could be sent.
std::uint32_t Exchange(const inventory::DeviceRecord& device, const Request& request,
                       std::uint32_t complete, bool trailingIacCompletes, Category category,
                       res::UserPrompt& prompt, const ExchangeOptions& options,
                       SettingsSummary& found, bool* connected = nullptr) {
    // Returns 0 when the connection cannot be opened or the request cannot be sent, and
    // `connected` is set only once the open has succeeded. If no reply passes the signature check,
    // the result is also 0 even though the request was sent.
    ConfigConnection connection(prompt, options.timing, options.MakeStream());
    if (!OpenConfigConnection(connection, device.ipAddress, options.PortFor(category))) {
        return 0;
    }
    if (connected != nullptr) {
        *connected = true;
    }
    if (!ExchangeOnce(connection, request.Bytes())) {
        return 0;
    }
    SnmpReplyScanner scanner;
    std::vector<std::uint8_t> chunk;
    std::uint32_t progress = 0;
    for (int wait = 0; wait < connection.timing().waits; ++wait) {
        // A negative count ends the exchange, while an empty poll just uses up one wait.
        const long n = PollReply(connection, connection.timing().pollWaitMs, chunk);
        if (n < 0) {
            break;
        }
        if (n == 0) {
            continue;
        }
        scanner.Feed(chunk);
        // Scanning starts from the values already in `found`, so fields the buffer does not yet
        // hold keep what they had.
        SettingsSummary scanned = found;
        progress = scanner.Scan(scanned, trailingIacCompletes);
        found = scanned;
        // Stops early once every `complete` bit is set; otherwise the loop runs until the waits
        // are used up.
        if ((progress & complete) == complete) {
            break;
        }
    }
    connection.Close();
    return progress;
}

} // namespace

// Each get uses the item number minus one, so the three texts are requested as 02, 04 and 06.
void AddSnmpGets(Request& request) {
    for (const std::uint8_t item : {snmp::kNameItem, snmp::kLocationItem, snmp::kContactItem}) {
        request.Add(snmp::kTextSubcommand, {static_cast<std::uint8_t>(item - 1)});
    }
}

// Address gets carry four zero octets in place of the address, as items 00, 02 and 04.
void AddAddressGets(Request& request) {
    for (const std::uint8_t item : {snmp::kAddressItem, snmp::kGatewayItem, snmp::kMaskItem}) {
        request.Add(snmp::kAddressSubcommand, {static_cast<std::uint8_t>(item - 1), 0, 0, 0, 0});
    }
}

void AddSnmpSets(Request& request, const SettingsSummary& summary) {
    AddText(request, snmp::kNameItem, platform::FieldText(summary.snmpName));
    AddText(request, snmp::kLocationItem, platform::FieldText(summary.snmpLocation));
    AddText(request, snmp::kContactItem, platform::FieldText(summary.snmpContact));
}

void AddAddressSets(Request& request, const SettingsSummary& summary) {
    AddAddress(request, snmp::kAddressItem, summary.ipAddress);
    AddAddress(request, snmp::kGatewayItem, summary.gateway);
    AddAddress(request, snmp::kMaskItem, summary.netmask);
    // The closing item follows the three address sets and carries a single zero byte.
    request.Add(snmp::kClosingSubcommand, {0});
}

void SnmpReplyScanner::Feed(std::span<const std::uint8_t> chunk) {
    // An exchange is a few hundred bytes; a device that floods is not read without bound.
    constexpr std::size_t kCapacity = 64 * 1024;
    // Free space is what is left below 64 KiB. A chunk is cut to fit, so with 65,000 bytes held a
    // 1,000-byte chunk adds only 536, and a full buffer drops every later chunk.
    const std::size_t room = kCapacity - std::min(kCapacity, bytes_.size());
    bytes_.insert(bytes_.end(), chunk.begin(),
                  chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
}

std::uint32_t SnmpReplyScanner::Scan(SettingsSummary& summary, bool trailingIacCompletes) const {
    return ScanSnmpReplies(bytes_, summary, trailingIacCompletes);
}

std::uint32_t ScanSnmpReplies(std::span<const std::uint8_t> input, SettingsSummary& summary,
                              bool trailingIacCompletes) {
    // The input is copied so that a closing SE can be appended without touching the caller's
    // bytes.
    std::vector<std::uint8_t> bytes(input.begin(), input.end());
    // A buffer that ends in a lone IAC is treated as if the SE had arrived, which lets a write
    // echo without its final 0xF0 still complete.
    if (trailingIacCompletes && !bytes.empty() && bytes.back() == kIac) {
        bytes.push_back(kSe);
    }
    // Nothing is taken from the bytes until the signature reply is recognised, and then the result
    // is 0.
    if (!ScanSignatureReply(bytes)) {
        return 0;
    }
    std::uint32_t progress = snmp::kSignatureSeen;
    const std::size_t n = bytes.size();
    // Position i is the reply subcommand, with the option byte before it and the item byte after
    // it. The loop keeps i+1 inside the buffer and does not skip past an item once it is matched,
    // so a later copy overwrites an earlier one.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (bytes[i - 1] != kComPortOption) {
            continue;
        }
        const std::uint8_t item = bytes[i + 1];
        // Even item numbers are get numbers, so only odd items count as replies.
        if ((item & 1) == 0) {
            continue;
        }
        if (bytes[i] == snmp::kTextReply && item <= snmp::kContactItem) {
            const auto text = bytes.begin() + static_cast<std::ptrdiff_t>(i + 2);
            const auto nul = std::find(text, bytes.end(), std::uint8_t{0});
            const auto end = static_cast<std::size_t>(nul - bytes.begin());
            // A text counts only if a NUL ends it and IAC SE follow right after. For example, 2C
            // BD 03 'a' 00 FF F0 reads as the name "a".
            if (nul == bytes.end() || end + 2 >= n || bytes[end + 1] != kIac ||
                bytes[end + 2] != kSe) {
                continue;
            }
            const std::string value(text, nul);
            // A text that does not fit its field is no value the device can hold.
            if (value.size() > snmp::kMaxTextLength) {
                continue;
            }
            // Item 1 passes the range test but matches no branch, so it sets nothing.
            if (item == snmp::kNameItem) {
                platform::SetFieldText(summary.snmpName, value);
                progress |= snmp::kNameSeen;
            } else if (item == snmp::kLocationItem) {
                platform::SetFieldText(summary.snmpLocation, value);
                progress |= snmp::kLocationSeen;
            } else if (item == snmp::kContactItem) {
                platform::SetFieldText(summary.snmpContact, value);
                progress |= snmp::kContactSeen;
            }
        } else if (bytes[i] == snmp::kAddressReply && item <= snmp::kMaskItem) {
            // An address item needs four octets from i+2 to i+5, then IAC SE at i+6 and i+7.
            if (i + 7 >= n || bytes[i + 6] != kIac || bytes[i + 7] != kSe) {
                continue;
            }
            const platform::Ipv4 value = platform::FromOctets(&bytes[i + 2]);
            if (item == snmp::kAddressItem) {
                summary.ipAddress = value;
                progress |= snmp::kAddressSeen;
            } else if (item == snmp::kGatewayItem) {
                summary.gateway = value;
                progress |= snmp::kGatewaySeen;
            } else {
                summary.netmask = value;
                progress |= snmp::kMaskSeen;
            }
        }
    }
    return progress;
}

std::optional<SettingsSummary> ReadSnmp(const inventory::DeviceRecord& device, Category category,
                                        res::UserPrompt& prompt, const ExchangeOptions& options) {
    Request request;
    request.AddSignature(PasswordOf(device));
    AddSnmpGets(request);
    SettingsSummary found;
    const std::uint32_t progress =
        Exchange(device, request, snmp::kSnmpComplete, false, category, prompt, options, found);
    if ((progress & snmp::kSnmpComplete) != snmp::kSnmpComplete) {
        return std::nullopt;
    }
    // Only the three texts are copied into a fresh summary, so any addresses the scan happened to
    // read are not returned.
    SettingsSummary summary;
    summary.snmpName = found.snmpName;
    summary.snmpLocation = found.snmpLocation;
    summary.snmpContact = found.snmpContact;
    return summary;
}

std::optional<SettingsSummary> ReadSettingsSummary(const inventory::DeviceRecord& device,
                                                   Category category, int portCount,
                                                   res::UserPrompt& prompt,
                                                   const ExchangeOptions& options) {
    Request request;
    request.AddSignature(PasswordOf(device));
    AddSnmpGets(request);
    AddAddressGets(request);
    SettingsSummary found;
    const std::uint32_t progress = Exchange(device, request, snmp::kSnmpAndAddressComplete, false,
                                            category, prompt, options, found);
    if ((progress & snmp::kSnmpAndAddressComplete) != snmp::kSnmpAndAddressComplete) {
        return std::nullopt;
    }
    platform::SetFieldText(found.modelName, inventory::FieldText(device.modelName));
    // The port count is clamped to 0..kMaxPorts before it is narrowed, so -3 becomes 0.
    found.portCount = static_cast<std::uint8_t>(std::clamp(portCount, 0, kMaxPorts));
    return found;
}

bool WriteSettings(const inventory::DeviceRecord& device, const SettingsSummary& summary,
                   bool withAddresses, Category category, res::UserPrompt& prompt,
                   const ExchangeOptions& options, WriteSettingsReport* report) {
    Request request;
    request.AddSignature(PasswordOf(device));
    AddSnmpSets(request, summary);
    if (withAddresses) {
        AddAddressSets(request, summary);
    }
    const std::uint32_t complete =
        withAddresses ? snmp::kSnmpAndAddressComplete : snmp::kSnmpComplete;
    // The echo starts from a default summary, so any value the device does not echo stays zero and
    // makes the comparison fail.
    SettingsSummary echoed;
    bool connected = false;
    const std::uint32_t progress =
        Exchange(device, request, complete, true, category, prompt, options, echoed, &connected);
    // The model name and port count are not sent, so they are taken from `summary` to keep them
    // out of the comparison.
    echoed.modelName = summary.modelName;
    echoed.portCount = summary.portCount;
    if (!withAddresses) {
        // Only what was written is judged.
        echoed.ipAddress = summary.ipAddress;
        echoed.gateway = summary.gateway;
        echoed.netmask = summary.netmask;
    }
    // The report is filled whether or not the write succeeds, and it holds the summary exactly as
    // it was compared.
    if (report != nullptr) {
        *report = {connected, progress, echoed};
    }
    // A value the device did not echo fails the write even where the zero left in its place
    // would equal what was sent (an empty text).
    const bool same = (progress & complete) == complete && echoed == summary;
    if (!same) {
        platform::DebugLog("SNMP write: the device's echo differs (progress %#x)", progress);
    }
    return same;
}

} // namespace config

// Configuration replies as they arrive from a device: the bytes are fed to the reply stream in
// two chunks (the first input byte picks the split point), and scanned after each for the
// SIGNATURE verdict, every port item and the link-mode reply; a decoded link mode must survive
// its packed form. The SNMP and address items are scanned the same way, and the bytes fed in two
// chunks must say what they say in one.

#include "config/ConfigConnection.h"
#include "config/PortWire.h"
#include "config/SnmpExchange.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t split = size > 1 ? data[0] % size : 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::size_t cut = std::min(split, bytes.size());

    config::ReplyStream stream;
    for (const auto& part : {bytes.first(cut), bytes.subspan(cut)}) {
        stream.Feed(part);
        config::PortRecord record;
        const std::uint32_t progress = stream.Scan(record, config::AllReplies());
        (void)progress;
        (void)stream.Verdict();
        (void)stream.NeedsMore();
        // What a write would send back from what was read, in both forms.
        (void)config::LinkModePayload(record.linkMode, config::Layout::Plain);
        (void)config::LinkModePayload(record.linkMode, config::Layout::Qs);
    }
    (void)config::ScanSignatureReply(bytes);
    config::SnmpReplyScanner snmp;
    settingsfile::SettingsSummary chunked;
    for (const auto& part : {bytes.first(cut), bytes.subspan(cut)}) {
        snmp.Feed(part);
        (void)snmp.Scan(chunked, true);
    }
    settingsfile::SettingsSummary a;
    settingsfile::SettingsSummary b;
    if (snmp.Scan(a, false) != config::ScanSnmpReplies(bytes, b) || !(a == b)) {
        __builtin_trap();
    }
    if (!bytes.empty()) {
        // The packed form carries every setting: decoding what it sends gives the mode back.
        const config::LinkMode mode = config::DecodeLinkMode(bytes[0], bytes.subspan(1));
        const auto packed = config::LinkModePayload(mode, config::Layout::Qs);
        if (config::DecodeLinkMode(config::ModeCode(mode), packed) != mode) {
            __builtin_trap();
        }
    }
    return 0;
}

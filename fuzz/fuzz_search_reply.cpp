// The road of a foreign datagram, as the engine takes it: acceptance rules, decoding, the
// search-mode filter, the table and the row texts. The first input byte picks the search mode
// and options, the next four the source address; the rest is the datagram. Every input starts
// from a fresh table, so a crash never depends on what earlier inputs left behind.

#include "inventory/DeviceTable.h"
#include "inventory/DeviceText.h"
#include "inventory/Ingest.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    const std::uint8_t control = data[0];
    const platform::Ipv4 source = platform::MakeIpv4(data[1], data[2], data[3], data[4]);
    const platform::ByteSpan datagram(data + 5, size - 5);

    inventory::SearchTargets targets;
    targets.ipList = {platform::MakeIpv4(10, 0, 0, 5)};
    targets.ipRanges = {{platform::MakeIpv4(10, 0, 0, 200), platform::MakeIpv4(10, 0, 0, 100)}};
    targets.macRangeOn = (control & 0x10) != 0;
    targets.macList = {{0x00, 0x90, 0xE8, 0, 0, 1}};

    inventory::DeviceTable table;
    table.Clear(static_cast<inventory::SearchMode>(1 + (control & 0x03) % 3));
    if ((control & 0x80) != 0) {
        table.Resort(static_cast<inventory::SortKey>(2 + (control >> 2) % 7));
    }
    const bool terminalServerOnly = (control & 0x20) != 0;

    // The same datagram twice: the second meets the record the first made.
    for (int round = 0; round < 2; ++round) {
        const auto result = inventory::Ingest(table, datagram, source, targets, terminalServerOnly);
        if (result.outcome.Changed()) {
            const int slot = result.outcome.slot;
            if (slot < 0 || slot >= table.count()) {
                __builtin_trap();
            }
            const auto texts = inventory::RowTexts(table.at(slot), slot);
            (void)texts;
        }
    }
    if (table.count() > 1) {
        __builtin_trap(); // one datagram makes at most one record
    }
    table.CollectExpired();
    while (table.RemoveNextExpired()) {
    }
    return 0;
}

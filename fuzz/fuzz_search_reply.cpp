// The road of a foreign datagram: acceptance rules, decoding, the search-mode filter, the table
// and the row texts. The first input byte picks the search mode and options; the rest is the
// datagram.

#include "inventory/DeviceTable.h"
#include "inventory/DeviceText.h"
#include "protocol/Discovery.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static inventory::DeviceTable table;
    if (size < 1) {
        return 0;
    }
    const std::uint8_t control = data[0];
    ++data;
    --size;

    inventory::SearchTargets targets;
    targets.ipList = {platform::MakeIpv4(10, 0, 0, 5)};
    targets.ipRanges = {{platform::MakeIpv4(10, 0, 0, 200), platform::MakeIpv4(10, 0, 0, 100)}};
    targets.macRangeOn = (control & 0x10) != 0;
    targets.macList = {{0x00, 0x90, 0xE8, 0, 0, 1}};
    const auto mode = static_cast<inventory::SearchMode>(1 + (control & 0x03) % 3);
    if (table.count() == 0 || (control & 0x40) != 0) {
        table.Clear(mode);
    }
    if ((control & 0x80) != 0) {
        table.Resort(static_cast<inventory::SortKey>(2 + (control >> 2) % 7));
    }

    if (protocol::Classify(data, size) != protocol::FrameKind::SearchReply) {
        return 0;
    }
    const auto frame = protocol::ManagementFrame::FromBytes(data);
    if (table.AcceptReply(frame, targets, (control & 0x20) != 0) == 1) {
        const auto texts = inventory::RowTexts(table.at(table.current()), table.current());
        (void)texts;
    }
    if (table.count() == inventory::kTableCapacity) {
        for (int i = 0; i < table.count(); ++i) {
            table.at(i).missedSearches = 3;
        }
        table.CollectExpired();
        while (table.RemoveNextExpired() >= 0) {
        }
    }
    return 0;
}

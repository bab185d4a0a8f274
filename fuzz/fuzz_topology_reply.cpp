// Switch replies from the network: parse, merge into the table, then run the ring check and the
// text export over whatever the table became.
#include "topology/Export.h"
#include "topology/RingCheck.h"
#include "topology/SwitchProtocol.h"
#include "topology/SwitchTable.h"

#include <cstddef>
#include <cstdint>

// Every input starts from an empty table.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    topology::SwitchTable table;
    // The input may hold several replies, each preceded by its 16-bit length.
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(
            size - at - 2, static_cast<std::size_t>(data[at]) << 8 | data[at + 1]);
        if (const auto reply = topology::ParseReply(data + at + 2, length)) {
            table.Merge(*reply);
        }
        at += 2 + length;
    }
    topology::RingCheckResult result = topology::CheckRing(table);
    topology::ApplyRingLayout(table, result);
    (void)topology::FormatTextExport(table);
    return 0;
}

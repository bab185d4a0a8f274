#pragma once
// The road of one received datagram, the same for the engine, the fuzz target and the
// benchmark: acceptance rules (length, magic, op), decoding, the search-mode filter, the
// terminal-server rule and the table.

#include "inventory/DeviceTable.h"
#include "platform/Bytes.h"
#include "protocol/ManagementFrame.h"

namespace inventory {

struct IngestResult {
    protocol::FrameKind kind = protocol::FrameKind::Ignored;
    // For a search reply: what it did to the table (Dropped for anything else).
    TableOutcome outcome;
    // For a reset acknowledgement: the device address from its reply.
    platform::Ipv4 resetAckDevice = 0;
};

// `source` is the datagram's source address as the receive reported it. A received reply that
// inserts or refreshes a record marks that record as not manual.
IngestResult Ingest(DeviceTable& table, platform::ByteSpan datagram, platform::Ipv4 source,
                    const SearchTargets& targets, bool terminalServerOnly);

} // namespace inventory

/*
 * Classifies one datagram and acts by its kind: a search reply is decoded and offered to the
 * table, whose outcome is returned, and a reset acknowledgement yields the device address read
 * from the frame. An ignored frame leaves every result field at its default.
 */
#include "inventory/Ingest.h"

#include "protocol/Discovery.h"

namespace inventory {

IngestResult Ingest(DeviceTable& table, platform::ByteSpan datagram, platform::Ipv4 source,
                    const SearchTargets& targets, bool terminalServerOnly) {
    IngestResult result;
    result.kind = protocol::Classify(datagram);
    switch (result.kind) {
    case protocol::FrameKind::SearchReply: {
        const auto reply = protocol::DecodeSearchReply(datagram);
        result.outcome = table.AcceptReply(reply, source, targets, terminalServerOnly);
        // The manual mark is cleared only when the table's outcome reports a change.
        if (result.outcome.Changed()) {
            table.at(result.outcome.slot).manual = 0;
        }
        break;
    }
    case protocol::FrameKind::ResetAck:
        result.resetAckDevice = platform::GetIpv4(datagram, protocol::offset::kDeviceAddress);
        break;
    case protocol::FrameKind::Ignored:
        break;
    }
    return result;
}

} // namespace inventory

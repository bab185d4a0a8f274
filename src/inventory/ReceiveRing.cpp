/*
 * Sizes the ring's slots and implements both ends of the hand-over. Put and Take share the byte
 * buffer and the per-slot sequence and source arrays under one mutex. Put writes the next slot in
 * turn and returns its slot, length and a fresh sequence number. Take copies the slot out only
 * while the slot's sequence still equals the message's, so a slot reused by a later Put makes Take
 * return false.
 */
#include "inventory/ReceiveRing.h"

#include <algorithm>

namespace inventory {

std::size_t RingSlotSize(std::size_t granularity) {
    constexpr std::size_t kMinimum = 300;
    if (granularity == 0) {
        return kMinimum;
    }
    if (granularity > kMinimum) {
        // Example: G = 65536 gives d from 218 down to 128, the first divisor, so slots of 512
        // bytes.
        for (std::size_t d = granularity / kMinimum; d >= 1; --d) {
            if (granularity % d == 0) {
                return granularity / d;
            }
        }
        return granularity;
    }
    // Example: G = 64 gives (300 + 63) / 64 = 5, so slots of 320 bytes.
    return (kMinimum + granularity - 1) / granularity * granularity;
}

ReceiveRing::ReceiveRing(std::size_t slotSize)
    : slotSize_(slotSize), bytes_(slotSize * kRingSlots), sequences_(kRingSlots, 0),
      sources_(kRingSlots, 0) {}

RingMessage ReceiveRing::Put(platform::ByteSpan datagram, platform::Ipv4 source) {
    std::lock_guard lock(mutex_);
    // Longer datagrams are cut to the slot size, and the message's length is the cut length.
    const std::size_t n = std::min(datagram.size(), slotSize_);
    RingMessage message;
    message.slot = next_;
    message.length = static_cast<int>(n);
    message.sequence = ++counter_;
    const auto slot = static_cast<std::size_t>(next_);
    std::copy_n(datagram.begin(), n,
                bytes_.begin() + static_cast<std::ptrdiff_t>(slot * slotSize_));
    sequences_[slot] = message.sequence;
    sources_[slot] = source;
    next_ = (next_ + 1) % kRingSlots;
    return message;
}

bool ReceiveRing::Take(const RingMessage& message, RingDatagram& out) const {
    if (message.slot < 0 || message.slot >= kRingSlots || message.length < 0 ||
        static_cast<std::size_t>(message.length) > slotSize_) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (sequences_[static_cast<std::size_t>(message.slot)] != message.sequence) {
        return false;
    }
    const auto slot = static_cast<std::size_t>(message.slot);
    const auto* start = &bytes_[slot * slotSize_];
    out.bytes.assign(start, start + message.length);
    out.source = sources_[slot];
    return true;
}

} // namespace inventory

#pragma once
// The hand-over of received datagrams from the receiver thread to the UI thread: 512 slots of a
// fixed size, each with the datagram's source address beside its bytes, written in turn by the
// receiver, read by the UI thread when the (slot, length)
// message for them arrives. The receiver never waits for the reader: a burst of more than 512
// datagrams between two reads overwrites the oldest slots. Each slot carries a sequence number
// so a message whose slot was overwritten meanwhile is recognised and skipped rather than read
// as a mix of two datagrams.

#include "platform/Address.h"
#include "platform/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace inventory {

inline constexpr int kRingSlots = 512;

// Slot size from the system's allocation granularity: for G > 300 the largest divisor d of G with
// d <= G / 300 gives G / d; otherwise the smallest multiple of G that holds 300 bytes.
std::size_t RingSlotSize(std::size_t granularity);

struct RingMessage {
    int slot = 0;
    int length = 0;
    std::uint64_t sequence = 0;
};

// A datagram as the UI thread takes it out of its slot.
struct RingDatagram {
    std::vector<std::uint8_t> bytes;
    platform::Ipv4 source = 0;
};

class ReceiveRing {
public:
    explicit ReceiveRing(std::size_t slotSize);

    std::size_t slotSize() const { return slotSize_; }

    // Receiver side: copies a datagram (at most slotSize bytes) and its source address into the
    // next slot.
    RingMessage Put(platform::ByteSpan datagram, platform::Ipv4 source);

    // UI side: copies the slot out when it still holds the message's datagram.
    bool Take(const RingMessage& message, RingDatagram& out) const;

private:
    std::size_t slotSize_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint64_t> sequences_;
    std::vector<platform::Ipv4> sources_;
    int next_ = 0;
    std::uint64_t counter_ = 0;
    mutable std::mutex mutex_;
};

} // namespace inventory

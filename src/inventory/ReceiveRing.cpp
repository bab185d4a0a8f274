#include "inventory/ReceiveRing.h"

#include <algorithm>
#include <cstring>

namespace inventory {

std::size_t RingSlotSize(std::size_t granularity) {
    constexpr std::size_t kMinimum = 300;
    if (granularity == 0) {
        return kMinimum;
    }
    if (granularity > kMinimum) {
        for (std::size_t d = granularity / kMinimum; d >= 1; --d) {
            if (granularity % d == 0) {
                return granularity / d;
            }
        }
        return granularity;
    }
    return (kMinimum + granularity - 1) / granularity * granularity;
}

ReceiveRing::ReceiveRing(std::size_t slotSize)
    : slotSize_(slotSize), bytes_(slotSize * kRingSlots), sequences_(kRingSlots, 0) {}

RingMessage ReceiveRing::Put(const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(length, slotSize_);
    RingMessage message;
    message.slot = next_;
    message.length = static_cast<int>(n);
    message.sequence = ++counter_;
    std::memcpy(&bytes_[static_cast<std::size_t>(next_) * slotSize_], data, n);
    sequences_[static_cast<std::size_t>(next_)] = message.sequence;
    next_ = (next_ + 1) % kRingSlots;
    return message;
}

bool ReceiveRing::Take(const RingMessage& message, std::vector<std::uint8_t>& out) const {
    if (message.slot < 0 || message.slot >= kRingSlots || message.length < 0 ||
        static_cast<std::size_t>(message.length) > slotSize_) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (sequences_[static_cast<std::size_t>(message.slot)] != message.sequence) {
        return false;
    }
    const auto* start = &bytes_[static_cast<std::size_t>(message.slot) * slotSize_];
    out.assign(start, start + message.length);
    return true;
}

} // namespace inventory

/*
 * Stores switch records in one heap array of 150 and grows it only by appending, so a record's
 * index stays fixed until Clear. Merge relies on this by storing those indices in slotIndex as
 * links between records. It finds or adds the replying switch, copies its name, address and MAC,
 * then for each port entry finds or adds the neighbour, fills slot k and raises the neighbour's
 * link counter. New records take a pseudo-random canvas position from the seeded generator.
 */
#include "topology/SwitchTable.h"

#include <algorithm>
#include <cstring>

namespace topology {

std::size_t SwitchRecord::FilledSlots() const {
    std::size_t k = 0;
    // Counting stops at the first slot whose port is 255, so a gap ends the count: ports {3, 255,
    // 7, ...} give 1.
    while (k < kSlots && localPort[k] != kUnusedPort) {
        ++k;
    }
    return k;
}

std::string SwitchRecord::DescriptionText(std::size_t slot) const {
    // slot must be below 32; std::array's operator[] does not check it.
    const Description& d = descriptions[slot];
    return std::string(d.begin(), std::find(d.begin(), d.end(), '\0'));
}

bool SwitchRecord::HasAddress() const {
    // Only the first octet is tested, so any address starting with 0 counts as no address, just
    // like ip == 0.
    return platform::Octets(ip)[0] != 0;
}

// Each record holds 32 descriptions of 255 bytes, so the 150 records carry 150 × 32 × 255 =
// 1,224,000 bytes of description alone.
SwitchTable::SwitchTable() : records_(std::make_unique<std::array<SwitchRecord, kMaxSwitches>>()) {}

std::optional<std::size_t> SwitchTable::Find(const Mac& mac) const {
    // Only the first count_ records are searched; cleared records past them are never matched.
    for (std::size_t i = 0; i < count_; ++i) {
        if ((*records_)[i].mac == mac) {
            return i;
        }
    }
    return std::nullopt;
}

int SwitchTable::NextRandom() {
    // A linear congruential generator with 15-bit results.
    random_ = random_ * 214013u + 2531011u;
    // With the default seed 1, the first step gives 1 × 214013 + 2531011 = 2745024, and 2745024 >>
    // 16 = 41.
    return static_cast<int>((random_ >> 16) & 0x7FFF);
}

std::optional<std::size_t> SwitchTable::Add(const Mac& mac) {
    if (count_ >= kMaxSwitches) {
        return std::nullopt;
    }
    SwitchRecord& record = (*records_)[count_];
    // Reset first so that no slot, counter or name from earlier use of this place survives.
    record = SwitchRecord{};
    record.mac = mac;
    const int r1 = NextRandom();
    const int r2 = NextRandom();
    // Results are 0..32767, so y falls in 0..-499 and x in 0..799; with seed 1 the first record
    // gets y = -41.
    record.y = -(r1 % 500);
    record.x = r2 % 800;
    return count_++;
}

MergeOutcome SwitchTable::Merge(const SwitchReply& reply) {
    MergeOutcome outcome;
    std::optional<std::size_t> self = Find(reply.mac);
    if (!self) {
        self = Add(reply.mac);
        if (!self) {
            outcome.tableFull = true;
            return outcome;
        }
    }
    {
        SwitchRecord& record = (*records_)[*self];
        record.name = reply.name;
        record.ip = reply.ip;
        record.mac = reply.mac;
    }
    // Only the first 32 entries fit the slots; any beyond them are ignored.
    const std::size_t entries = std::min(reply.entries.size(), kSlots);
    for (std::size_t k = 0; k < entries; ++k) {
        const PortEntry& entry = reply.entries[k];
        std::optional<std::size_t> neighbour = Find(entry.neighbour);
        if (!neighbour) {
            neighbour = Add(entry.neighbour);
            if (!neighbour) {
                outcome.tableFull = true;
                return outcome; // entries merged so far stay; the switch's counter is not raised
            }
        }
        SwitchRecord& record = (*records_)[*self];
        record.slotMac[k] = entry.neighbour;
        record.slotIndex[k] = static_cast<std::uint8_t>(*neighbour);
        record.localPort[k] = entry.localPort;
        // Every entry that names a switch raises that switch's counter, so a switch named by three
        // replies ends with at least 3.
        ++(*records_)[*neighbour].linkCounter;

        Description& text = record.descriptions[k];
        // The slot is cleared before the copy, so a text shorter than 255 bytes ends in a NUL and
        // no bytes from an earlier reply remain.
        text.fill('\0');
        std::memcpy(text.data(), entry.description.data(),
                    std::min(entry.description.size(), text.size()));
        outcome.entriesTaken = k + 1;
    }
    SwitchRecord& record = (*records_)[*self];
    // The replying switch gains one for each entry taken, e.g. 3 entries add 3; the uint8_t sum
    // wraps modulo 256.
    record.linkCounter = static_cast<std::uint8_t>(record.linkCounter + outcome.entriesTaken);
    return outcome;
}

void SwitchTable::Clear() {
    // All 150 records are reset, not only the first count_, so Add can later reuse any place.
    for (SwitchRecord& record : *records_) {
        record = SwitchRecord{};
    }
    count_ = 0;
}

void SwitchTable::ResetLinkCounters() {
    // The count, positions, names and slots are left as they are.
    for (SwitchRecord& record : *records_) {
        record.linkCounter = 0;
    }
}

} // namespace topology

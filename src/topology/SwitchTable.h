#pragma once
// The table of up to 150 switches that replies are merged into. Switches are found or added by
// MAC; every neighbour named in a reply becomes a record too, so switches that never reply still
// appear, known by their MAC only. Not thread-safe: TopologyEngine holds the one lock over it.

#include "topology/SwitchProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace topology {

inline constexpr std::size_t kMaxSwitches = 150;
inline constexpr std::size_t kSlots = kMaxEntries;
inline constexpr std::uint8_t kUnusedPort = 255;
inline constexpr int kCanvasSize = 1280;

inline constexpr Mac kFreeMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

using Description = std::array<char, kDescriptionSize>;

struct SwitchRecord {
    Ipv4 ip = 0; // 0 while the switch is known only as a neighbour
    Mac mac = kFreeMac;
    Name name{};
    std::array<Mac, kSlots> slotMac{};              // neighbour of port entry k
    std::array<std::uint8_t, kSlots> slotIndex{};   // that neighbour's place in the table
    std::array<Description, kSlots> descriptions{}; // not terminated when 255 bytes long
    std::array<std::uint8_t, kSlots> localPort = []() {
        std::array<std::uint8_t, kSlots> ports{};
        ports.fill(kUnusedPort);
        return ports;
    }();
    std::uint8_t linkCounter = 0;
    std::int32_t x = 0; // canvas units, right from 0
    std::int32_t y = 0; // canvas units, up from 0: always <= 0 on the canvas

    // Slots filled from replies: from 0 while the local port number is not 255.
    std::size_t FilledSlots() const;
    // Description k up to its first NUL.
    std::string DescriptionText(std::size_t slot) const;
    // The first octet of the address is not 0.
    bool HasAddress() const;
};

struct MergeOutcome {
    bool tableFull = false; // a switch had to be left out: tell the user (57355)
    std::size_t entriesTaken = 0;
};

class SwitchTable {
public:
    SwitchTable();

    std::size_t Count() const { return count_; }
    SwitchRecord& operator[](std::size_t i) { return (*records_)[i]; }
    const SwitchRecord& operator[](std::size_t i) const { return (*records_)[i]; }

    // First record below Count() with this MAC.
    std::optional<std::size_t> Find(const Mac& mac) const;

    MergeOutcome Merge(const SwitchReply& reply);
    // Refresh: no switches, every record clean.
    void Clear();
    // Network Scan: the link counting starts over; everything else stays.
    void ResetLinkCounters();

    // The pseudo-random positions of new records come from this seed.
    void Seed(std::uint32_t seed) { random_ = seed; }

private:
    std::optional<std::size_t> Add(const Mac& mac);
    int NextRandom();

    std::unique_ptr<std::array<SwitchRecord, kMaxSwitches>> records_;
    std::size_t count_ = 0;
    std::uint32_t random_ = 1;
};

} // namespace topology

#pragma once
// Intel HEX as the framed transfer sends it: the file is read word by word (one record per
// whitespace-separated word), data records are gathered into blocks of at most 500 bytes at the
// offset of their first record, and an extended segment address record (type 2) closes the block
// and moves the segment; a record that does not follow on from the block starts a new one. The
// plan lists, record by record, how far the progress moves and which
// block (if any) goes out before the next record is read, so the transfer can poll for cancel
// and stop at the first refused block exactly where the file says.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace firmware {

inline constexpr std::size_t kHexBlockLimit = 500;
inline constexpr std::size_t kHexWordLimit = 200;

struct HexRecord {
    std::uint8_t type = 0;
    std::uint16_t offset = 0;
    std::vector<std::uint8_t> data;
};

// One record's text: ':' then pairs of hex digits; a trailing line feed and carriage return are
// dropped. Nothing when a pair is not hexadecimal, the record is too short for its data count,
// or the bytes do not add up to 0 modulo 256.
std::optional<HexRecord> DecodeHexRecord(std::string_view word);

// A block as sent: address = segment << 16 | offset.
struct HexBlock {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const HexBlock&) const = default;
};

struct HexStep {
    std::size_t progress = 0;     // the record's length plus 2
    std::optional<HexBlock> send; // a block that goes out after this record
    bool operator==(const HexStep&) const = default;
};

struct HexPlan {
    std::vector<HexStep> steps;
    // 1: the file ended (with or without an end record); 0: a record was invalid or of an unknown
    // type, and nothing after it is sent.
    int result = 1;
};

HexPlan PlanHexTransfer(std::string_view text);

// The 16-bit sum of a block's bytes, sent after it (low byte first).
std::uint16_t BlockChecksum(const std::vector<std::uint8_t>& data);

// The range a file's good blocks cover, in segment:offset form.
struct HexRange {
    std::uint32_t start = 0xFFFFFFFF;
    std::uint32_t end = 0;
    // Widens the range by a block the device acknowledged; an end whose offset runs past 16 bits
    // moves its segment on by 0x1000 per 64 KiB.
    void Widen(std::uint32_t address, std::size_t length);
};

// The commit's entry for a range: linear start rewritten as segment:offset, and linear length.
struct CommitEntry {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    bool operator==(const CommitEntry&) const = default;
};
CommitEntry CommitEntryOf(const HexRange& range);

} // namespace firmware

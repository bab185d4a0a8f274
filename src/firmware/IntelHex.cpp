/*
 * Decodes Intel HEX records and turns a HEX text into the framed transfer's plan of progress steps
 * and blocks. It also derives the block checksums and the commit range. PlanHexTransfer reads one
 * word at a time through DecodeHexRecord, keeps one pending block and the current segment, and
 * attaches a finished block to the step of the record that closed it. HexRange and CommitEntryOf
 * keep addresses in packed segment:offset form, segment << 16 | offset, and convert through
 * Linear, which computes segment * 16 + offset.
 */
#include "firmware/IntelHex.h"

#include <cctype>

namespace firmware {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// For example, 0x10000010 (segment 0x1000, offset 0x0010) gives 0x10010.
std::uint32_t Linear(std::uint32_t segmentOffset) {
    return (segmentOffset >> 16) * 16u + (segmentOffset & 0xFFFFu);
}

} // namespace

std::optional<HexRecord> DecodeHexRecord(std::string_view word) {
    if (word.empty() || word.front() != ':') {
        return std::nullopt;
    }
    word.remove_prefix(1);
    while (!word.empty() && (word.back() == '\n' || word.back() == '\r')) {
        word.remove_suffix(1);
    }
    std::vector<std::uint8_t> bytes;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < word.size(); i += 2) {
        const int high = HexDigit(word[i]);
        const int low = HexDigit(word[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        sum += bytes.back();
    }
    // Five bytes is the minimum: count, two address bytes, type and checksum. ":00000001FF" passes
    // because 0x01 + 0xFF is 0x100, which is 0 modulo 256.
    if (word.size() % 2 != 0 || bytes.size() < 5 || (sum & 0xFFu) != 0) {
        return std::nullopt;
    }
    const std::size_t count = bytes[0];
    // Bytes beyond count + 5 pass the sum check and are then ignored rather than refused.
    if (bytes.size() < count + 5) {
        return std::nullopt;
    }
    HexRecord record;
    record.offset = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.type = bytes[3];
    record.data.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(count));
    return record;
}

HexPlan PlanHexTransfer(std::string_view text) {
    HexPlan plan;
    std::uint32_t segment = 0;
    std::optional<HexBlock> pending;
    // Only a block with data becomes a step's send; the pending block is dropped in every case, so
    // the next data record starts a fresh block.
    auto flush = [&](HexStep& step) {
        if (pending && !pending->data.empty()) {
            step.send = std::move(pending);
        }
        pending.reset();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        if (at == text.size()) {
            break;
        }
        std::size_t end = at;
        // A word longer than kHexWordLimit is cut, and its remainder is read as the next word,
        // which then fails to decode because it does not start with ':'.
        while (end < text.size() && end - at < kHexWordLimit &&
               !std::isspace(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        const std::string_view word = text.substr(at, end - at);
        at = end;
        HexStep step;
        step.progress = word.size() + 2;
        const std::optional<HexRecord> record = DecodeHexRecord(word);
        // The failing record still gets a step, so its progress counts before the plan stops with
        // result 0.
        if (!record) {
            plan.steps.push_back(std::move(step));
            plan.result = 0;
            return plan;
        }
        switch (record->type) {
        case 0: {
            // A block is sent when it would grow past the limit, and also when the record does
            // not follow on from it: a block is written at one address, so a gap in the file
            // must start a new one.
            if (pending && !pending->data.empty()) {
                // The expected offset wraps at 16 bits. With a block at offset 0x0100 holding 16
                // bytes, the next expected offset is 0x0110; a record at 0x0200 closes the block,
                // and so does one that would take 496 bytes past 500.
                const auto next =
                    static_cast<std::uint16_t>((pending->address & 0xFFFFu) + pending->data.size());
                if (pending->data.size() + record->data.size() > kHexBlockLimit ||
                    record->offset != next) {
                    flush(step);
                }
            }
            if (!pending || pending->data.empty()) {
                // The address uses the segment that was in force when the block's first record was
                // read.
                pending = HexBlock{segment << 16 | record->offset, {}};
            }
            pending->data.insert(pending->data.end(), record->data.begin(), record->data.end());
            plan.steps.push_back(std::move(step));
            break;
        }
        case 1:
            flush(step);
            plan.steps.push_back(std::move(step));
            plan.result = 1;
            return plan;
        case 2:
            flush(step);
            // A segment record with fewer than two data bytes still closes the block but leaves
            // the segment unchanged.
            if (record->data.size() >= 2) {
                segment = static_cast<std::uint32_t>(record->data[0] << 8 | record->data[1]);
            }
            plan.steps.push_back(std::move(step));
            break;
        // Type 3 records leave the pending block open, so data on both sides of one can share a
        // block.
        case 3:
            plan.steps.push_back(std::move(step));
            break;
        // An unknown type ends the plan without sending the pending block.
        default:
            plan.steps.push_back(std::move(step));
            plan.result = 0;
            return plan;
        }
    }
    // The end of the file without an end record: what is pending still goes out.
    if (pending && !pending->data.empty()) {
        // This extra step has progress 0; it only carries the last block.
        HexStep last;
        flush(last);
        plan.steps.push_back(std::move(last));
    }
    plan.result = 1;
    return plan;
}

std::uint16_t BlockChecksum(const std::vector<std::uint8_t>& data) {
    unsigned sum = 0;
    for (const std::uint8_t b : data) {
        sum += b;
    }
    // For example, 300 bytes of 0xFF sum to 76500, which is reported as 0x2AD4.
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

void HexRange::Widen(std::uint32_t address, std::size_t length) {
    const auto size = static_cast<std::uint32_t>(length);
    std::uint32_t last = address + size;
    // When the block crosses the 64 KiB offset limit, the end moves into the next segment. Address
    // 0x0000FFF0 with 0x20 bytes gives 0x00010010, which becomes 0x10000010, the same linear end,
    // 0x10010.
    if ((address & 0xFFFFu) + size > 0xFFFFu) {
        last += 0x0FFF0000u;
    }
    if (address < start) {
        start = address;
    }
    if (last > end) {
        end = last;
    }
}

CommitEntry CommitEntryOf(const HexRange& range) {
    const std::uint32_t linearStart = Linear(range.start);
    const std::uint32_t linearEnd = Linear(range.end);
    CommitEntry entry;
    entry.length = linearEnd - linearStart;
    // The linear start is rewritten with a segment that is a multiple of 0x1000 and an offset
    // below 64 KiB. Linear 0x12345 becomes 0x10002345, which Linear maps back to 0x12345.
    entry.start = ((linearStart / 65536u) * 4096u) << 16 | (linearStart % 65536u);
    return entry;
}

} // namespace firmware

// Intel HEX as the transfer sends it: files made by objcopy from a real binary come back byte for
// byte from the blocks, blocks stay within 500 bytes at the offset of their first record, segment
// records move the load address, and a bad record stops the file where it stands.

#include "firmware/IntelHex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace {

using firmware::HexBlock;
using firmware::PlanHexTransfer;

std::uint32_t Linear(std::uint32_t address) {
    return (address >> 16) * 16u + (address & 0xFFFFu);
}

std::string Record(std::uint8_t type, std::uint16_t offset, std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size()),
                                    static_cast<std::uint8_t>(offset >> 8),
                                    static_cast<std::uint8_t>(offset & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : bytes) {
        sum += b;
    }
    bytes.push_back(static_cast<std::uint8_t>(-sum & 0xFF));
    std::ostringstream out;
    out << ':';
    for (auto b : bytes) {
        static const char* digits = "0123456789ABCDEF";
        out << digits[b >> 4] << digits[b & 15];
    }
    return out.str();
}

// objcopy turns a random blob placed across a 64 KiB boundary into Intel HEX with segment
// records; the blocks the plan sends, placed at their linear addresses, give the blob back.
TEST(IntelHexTest, ObjcopyFilesComeBackByteForByte) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("portelle-hex-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::uint8_t> blob(70'000);
    std::mt19937 random(7);
    for (auto& b : blob) {
        b = static_cast<std::uint8_t>(random());
    }
    {
        std::ofstream(dir / "image.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(blob.data()),
                   static_cast<std::streamsize>(blob.size()));
    }
    const std::string command = "objcopy -I binary -O ihex --change-addresses 0xF000 '" +
                                (dir / "image.bin").string() + "' '" +
                                (dir / "image.hex").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(dir / "image.hex");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove_all(dir);
    ASSERT_NE(text.find(":02000002"), std::string::npos) << "no segment record in the file";

    const firmware::HexPlan plan = PlanHexTransfer(text);
    EXPECT_EQ(plan.result, 1);
    std::map<std::uint32_t, std::uint8_t> memory;
    std::size_t blocks = 0;
    std::size_t progress = 0;
    for (const auto& step : plan.steps) {
        progress += step.progress;
        if (!step.send) {
            continue;
        }
        ++blocks;
        EXPECT_LE(step.send->data.size(), firmware::kHexBlockLimit);
        const std::uint32_t at = Linear(step.send->address);
        for (std::size_t i = 0; i < step.send->data.size(); ++i) {
            EXPECT_TRUE(
                memory.emplace(at + static_cast<std::uint32_t>(i), step.send->data[i]).second)
                << "written twice at " << at + i;
        }
    }
    EXPECT_GT(blocks, 140u);
    ASSERT_EQ(memory.size(), blob.size());
    std::vector<std::uint8_t> back;
    for (const auto& [address, byte] : memory) {
        EXPECT_EQ(address - 0xF000u, back.size());
        back.push_back(byte);
    }
    EXPECT_EQ(back, blob);
    // The progress counts every record's length plus 2 (a line break per record here).
    EXPECT_GE(progress, text.size());
}

TEST(IntelHexTest, BlocksSegmentsGapsAndBadRecords) {
    const std::vector<std::uint8_t> d16(16, 0xAB);
    std::string text;
    // 32 records of 16 bytes: the block holds 31 (496 bytes), the 32nd starts a new one.
    for (int i = 0; i < 32; ++i) {
        text += Record(0, static_cast<std::uint16_t>(0x100 + i * 16), d16) + "\r\n";
    }
    text += Record(2, 0, {0x12, 0x34}) + "\n";   // flush; segment 0x1234
    text += Record(0, 0x0010, {1, 2, 3}) + "\n"; // new block in the new segment
    text += Record(0, 0x0020, {4}) + "\n";       // does not follow on: new block
    text += Record(3, 0, {0, 0, 0, 0}) + "\n";   // ignored
    text += Record(1, 0, {}) + "\n";             // end: flush
    text += Record(0, 0x0000, {9}) + "\n";       // after the end: never read
    const firmware::HexPlan plan = PlanHexTransfer(text);
    EXPECT_EQ(plan.result, 1);
    std::vector<HexBlock> sent;
    for (const auto& step : plan.steps) {
        if (step.send) {
            sent.push_back(*step.send);
        }
    }
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].address, 0x100u);
    EXPECT_EQ(sent[0].data.size(), 496u);
    EXPECT_EQ(sent[1].address, 0x100u + 31 * 16);
    EXPECT_EQ(sent[1].data.size(), 16u);
    EXPECT_EQ(sent[2], (HexBlock{0x12340010u, {1, 2, 3}}));
    EXPECT_EQ(sent[3], (HexBlock{0x12340020u, {4}}));
    EXPECT_EQ(plan.steps.size(), 37u);

    // A file that ends without an end record still sends what it holds.
    const firmware::HexPlan open = PlanHexTransfer(Record(0, 0x10, {7, 8}));
    ASSERT_EQ(open.steps.size(), 2u);
    EXPECT_EQ(open.steps.back().send, (HexBlock{0x10, {7, 8}}));
    EXPECT_EQ(open.result, 1);

    // A bad record or an unknown type ends the file with 0 and sends nothing after it.
    struct Bad {
        std::string word;
        const char* why;
    };
    std::string badSum = Record(0, 0, {1});
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    for (const Bad& bad : {Bad{badSum, "checksum"}, Bad{"0100000001FE", "no colon"},
                           Bad{":01000000zzFF", "not hexadecimal"},
                           Bad{Record(4, 0, {0, 1}), "extended linear address"},
                           Bad{":0500000001FA", "shorter than its count"}}) {
        const firmware::HexPlan p =
            PlanHexTransfer(Record(0, 0, {5}) + "\n" + bad.word + "\n" + Record(0, 1, {6}));
        EXPECT_EQ(p.result, 0) << bad.why;
        EXPECT_EQ(p.steps.size(), 2u) << bad.why;
        EXPECT_FALSE(p.steps.back().send) << bad.why;
    }
}

TEST(IntelHexTest, RangesAndTheirCommitEntries) {
    struct Case {
        std::vector<std::pair<std::uint32_t, std::size_t>> blocks;
        std::uint32_t start, end;
        firmware::CommitEntry entry;
    };
    const Case cases[] = {
        // one segment
        {{{0x00000100, 16}, {0x00000000, 8}}, 0x0, 0x110, {0x0, 0x110}},
        // an end past 64 KiB moves the segment on by 0x1000
        {{{0x0000FF00, 0x200}}, 0xFF00, 0x10000100, {0xFF00, 0x200}},
        // segment 0x1000 (linear 0x10000): the start is rewritten as segment:offset
        {{{0x10000010, 0x20}}, 0x10000010, 0x10000030, {0x10000010, 0x20}},
        // segment 0x1234 → linear 0x12340 + offset
        {{{0x12340010, 4}}, 0x12340010, 0x12340014, {0x10002350, 4}},
    };
    for (const Case& c : cases) {
        firmware::HexRange range;
        for (const auto& [address, length] : c.blocks) {
            range.Widen(address, length);
        }
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.end, c.end);
        EXPECT_EQ(firmware::CommitEntryOf(range), c.entry) << std::hex << c.start;
    }
    EXPECT_EQ(firmware::BlockChecksum({0xFF, 0xFF, 0x02}), 0x0200);
}

} // namespace

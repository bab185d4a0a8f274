#include "platform/Bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace platform;

TEST(Bytes, FieldsLandAtTheirOffsetsInTheirByteOrder) {
    std::array<std::uint8_t, 16> b{};
    PutLe16(b, 0, 0x1234);
    PutBe16(b, 2, 0x1234);
    PutLe32(b, 4, 0x01020304);
    PutBe32(b, 8, 0x01020304);
    PutIpv4(b, 12, MakeIpv4(10, 77, 0, 250));
    const std::array<std::uint8_t, 16> expected{0x34, 0x12, 0x12, 0x34, 4,  3,  2, 1,
                                                1,    2,    3,    4,    10, 77, 0, 250};
    EXPECT_EQ(b, expected);
    EXPECT_EQ(GetLe16(b, 0), 0x1234);
    EXPECT_EQ(GetBe16(b, 2), 0x1234);
    EXPECT_EQ(GetLe32(b, 4), 0x01020304u);
    EXPECT_EQ(GetBe32(b, 8), 0x01020304u);
    EXPECT_EQ(GetIpv4(b, 12), MakeIpv4(10, 77, 0, 250));
    EXPECT_EQ((GetLe<3>(b, 4)), 0x020304u);
    EXPECT_EQ((GetBe<3>(b, 8)), 0x010203u);
}

TEST(Bytes, TextFieldsStopAtNulOrTheFieldsEnd) {
    struct Case {
        const char* name;
        std::string_view text;
        bool terminated;
        std::vector<std::uint8_t> field; // the 4 bytes written at offset 1
        std::string_view read;
    };
    const std::vector<Case> cases = {
        {"short", "ab", true, {'a', 'b', 0, 0}, "ab"},
        {"cut, keeps its NUL", "abcdef", true, {'a', 'b', 'c', 0}, "abc"},
        {"cut, fills the field", "abcdef", false, {'a', 'b', 'c', 'd'}, "abcd"},
        {"empty", "", true, {0, 0, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> b(6, 0xEE);
        PutText(b, 1, 4, c.text, c.terminated);
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 1, b.begin() + 5), c.field) << c.name;
        EXPECT_EQ(b[0], 0xEE) << c.name;
        EXPECT_EQ(b[5], 0xEE) << c.name << ": nothing past the field";
        // The byte after the field is not NUL: reading stops at the field's end anyway.
        EXPECT_EQ(GetText(b, 1, 4), c.read) << c.name;
    }
}

TEST(Bytes, WriterAndReaderRoundTrip) {
    std::vector<std::uint8_t> out;
    const Mac mac{0x00, 0x90, 0xE8, 0xAB, 0xCD, 0xEF};
    ByteWriter(out)
        .U8(0x7F)
        .Le16(0xBEEF)
        .Be16(0xBEEF)
        .Le32(0xDEADBEEF)
        .Be32(0xDEADBEEF)
        .Ip(MakeIpv4(192, 168, 1, 2))
        .MacAddress(mac)
        .Text("name", 8)
        .Bytes(std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(out.size(), 1u + 2 + 2 + 4 + 4 + 4 + 6 + 8 + 3);
    EXPECT_EQ(out[3], 0xBE) << "big-endian high byte first";
    EXPECT_EQ(out[13], 192) << "addresses in wire order";

    ByteReader in(out);
    EXPECT_EQ(in.U8(), 0x7F);
    EXPECT_EQ(in.Le16(), 0xBEEF);
    EXPECT_EQ(in.Be16(), 0xBEEF);
    EXPECT_EQ(in.Le32(), 0xDEADBEEFu);
    EXPECT_EQ(in.Be32(), 0xDEADBEEFu);
    EXPECT_EQ(in.Ip(), MakeIpv4(192, 168, 1, 2));
    EXPECT_EQ(in.MacAddress(), mac);
    EXPECT_EQ(in.Text(8), "name");
    const ByteSpan tail = in.Bytes(3);
    EXPECT_EQ(std::vector<std::uint8_t>(tail.begin(), tail.end()),
              (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_FALSE(in.failed());
}

TEST(Bytes, ShortReadFailsAndNeverReadsPastTheEnd) {
    // The reader sees three bytes of a larger buffer; the fourth must never be read.
    const std::array<std::uint8_t, 4> backing{0x11, 0x22, 0x33, 0x44};
    const ByteSpan three(backing.data(), 3);
    struct Case {
        const char* name;
        std::uint32_t (*read)(ByteReader&);
        std::uint32_t expected; // zero for a field, the bytes there were for a run of bytes
    };
    const std::vector<Case> cases = {
        {"Le32", [](ByteReader& r) { return r.Le32(); }, 0},
        {"Be32", [](ByteReader& r) { return r.Be32(); }, 0},
        {"Ip", [](ByteReader& r) { return r.Ip(); }, 0},
        {"Mac", [](ByteReader& r) { return static_cast<std::uint32_t>(r.MacAddress()[0]); }, 0},
        {"Bytes", [](ByteReader& r) { return static_cast<std::uint32_t>(r.Bytes(4).size()); }, 3},
        {"Text", [](ByteReader& r) { return static_cast<std::uint32_t>(r.Text(4).size()); }, 3},
    };
    for (const auto& c : cases) {
        ByteReader in(three);
        const std::uint32_t value = c.read(in);
        EXPECT_TRUE(in.failed()) << c.name;
        EXPECT_EQ(in.remaining(), 0u) << c.name;
        EXPECT_EQ(value, c.expected) << c.name << ": nothing from past the end";
        // Once failed, the reader stays failed and gives zeros.
        EXPECT_EQ(in.U8(), 0) << c.name;
        EXPECT_TRUE(in.failed()) << c.name;
    }
    ByteReader exact(three);
    exact.Skip(1);
    EXPECT_EQ(exact.Be16(), 0x2233);
    EXPECT_FALSE(exact.failed());
    EXPECT_EQ(exact.U8(), 0);
    EXPECT_TRUE(exact.failed());
}

} // namespace

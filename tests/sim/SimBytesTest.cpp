// The simulator's own byte codec: field widths, byte orders, addresses and fixed-room text.

#include "SimBytes.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(SimBytes, FieldsInBothOrders) {
    const std::uint8_t data[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(LoadLe16(data), 0x3412u);
    EXPECT_EQ(LoadLe32(data), 0x78563412u);
    EXPECT_EQ(LoadBe32(data), 0x12345678u);
    const std::uint8_t address[] = {10, 77, 16, 5};
    const std::uint32_t wire = LoadAddress(address);
    // LoadAddress copies the 4 bytes as they are, so the first byte in memory stays 10.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&wire)[0], 10) << "kept in wire order";

    Bytes out;
    // Each call appends at the end of `out`: 1, then 01 02, 03 04 05 06, 07 08 big-endian, 09 0A
    // 0B 0C, and the address bytes in wire order.
    ByteWriter(out).U8(1).Le16(0x0201).Le32(0x06050403).Be16(0x0708).Be32(0x090A0B0C).Address(wire);
    EXPECT_EQ(out, (Bytes{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 10, 77, 16, 5}));

    std::uint8_t frame[4] = {};
    StoreLe32(frame, 0x78563412u);
    EXPECT_EQ(LoadLe32(frame), 0x78563412u);
}

TEST(SimBytes, TextTakesExactlyItsRoom) {
    Bytes out;
    // Text fills exactly its room, padding with zeros or cutting short; "abcdefgh" in 4 bytes
    // keeps no NUL. StoreText writes 3 bytes and leaves the fourth untouched.
    ByteWriter(out).Text("abc", 5).Text("abcdefgh", 4).Zeros(2);
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c', 0, 0, 'a', 'b', 'c', 'd', 0, 0}));
    std::uint8_t room[4] = {9, 9, 9, 9};
    StoreText(room, 3, "xyzw");
    EXPECT_EQ(Bytes(room, room + 4), (Bytes{'x', 'y', 'z', 9}));
}

} // namespace
} // namespace sim

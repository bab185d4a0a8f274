/*
 * ManagementFrame is the fixed 300-byte buffer that every command and reply is built in or read
 * from. These tests fix its basic rules: the command header, how FromBytes truncates or
 * zero-fills, wire order for addresses, MACs and big-endian words, and the credential block at 70.
 * Classify accepts a datagram only if it is at least 300 bytes long and bytes 4 to 7 hold 92 DA 00
 * 00. It then maps op 1 to SearchReply and op 3 to ResetAck; everything else is Ignored.
 */
#include "protocol/ManagementFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using protocol::Classify;
using protocol::FrameKind;
using protocol::ManagementFrame;
using protocol::Op;

// Command writes the op, then 1 and 6, then the 32-bit magic 92 DA 00 00 over bytes 4 to 7. ASSERT
// stops at the first nonzero byte after that.
TEST(ManagementFrame, CommandHeaderHasMagicLittleEndianAndZerosElsewhere) {
    const ManagementFrame frame = ManagementFrame::Command(Op::Locate);
    const auto& b = frame.bytes();
    EXPECT_EQ(b[0], 0x07);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 6);
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(b[4], 0x92);
    EXPECT_EQ(b[5], 0xDA);
    EXPECT_EQ(b[6], 0x00);
    EXPECT_EQ(b[7], 0x00);
    for (std::size_t i = 8; i < b.size(); ++i) {
        ASSERT_EQ(b[i], 0) << "byte " << i;
    }
}

// From 400 bytes of 0xAB exactly 300 are copied; from 10 bytes of 0xCD, bytes 10 to 299 stay zero.
TEST(ManagementFrame, FromBytesTakesTheFirst300BytesAndZeroFillsAShortDatagram) {
    const std::vector<std::uint8_t> longer(400, 0xAB);
    const auto whole = ManagementFrame::FromBytes(longer);
    EXPECT_EQ(std::count(whole.bytes().begin(), whole.bytes().end(), 0xAB), 300);
    const std::vector<std::uint8_t> shorter(10, 0xCD);
    const auto frame = ManagementFrame::FromBytes(shorter);
    EXPECT_EQ(frame.bytes()[9], 0xCD);
    EXPECT_EQ(frame.bytes()[10], 0);
    EXPECT_EQ(frame.bytes()[299], 0);
}

TEST(ManagementFrame, AddressesAndMacKeepWireOrder) {
    ManagementFrame frame;
    frame.PutIpv4(protocol::offset::kTargetAddress, platform::MakeIpv4(10, 0, 50, 1));
    frame.PutMac(protocol::offset::kHardwareAddress, {0x00, 0x90, 0xE8, 0xAB, 0xCD, 0xEF});
    const auto& b = frame.bytes();
    EXPECT_EQ((std::vector<int>{b[20], b[21], b[22], b[23]}), (std::vector<int>{10, 0, 50, 1}));
    EXPECT_EQ(b[28], 0x00);
    EXPECT_EQ(b[33], 0xEF);
    EXPECT_EQ(frame.GetIpv4(20), platform::MakeIpv4(10, 0, 50, 1));
    frame.PutBe32(100, 0x01020304);
    EXPECT_EQ(b[100], 1);
    EXPECT_EQ(frame.GetBe32(100), 0x01020304u);
}

struct CredentialCase {
    std::string user;
    std::string password;
    std::string expected; // bytes from offset 71
};

// Each part is copied up to its first NUL or 20 bytes, whichever comes first. The trailing NUL
// appears only when the password is shorter than 20, as in "admin \0" for an empty password.
TEST(ManagementFrame, CredentialBlock) {
    const std::vector<CredentialCase> cases = {
        {"admin", "", std::string("admin \0", 7)},
        {"admin", "secret", std::string("admin secret\0", 13)},
        // Each part is cut at 20 bytes; a 20-byte password has no terminator of its own.
        {std::string(25, 'u'), std::string(24, 'p'),
         std::string(20, 'u') + " " + std::string(20, 'p')},
        // A part stops at its NUL.
        {std::string("ad\0min", 6), "pw", std::string("ad pw\0", 6)},
    };
    for (const auto& c : cases) {
        ManagementFrame frame = ManagementFrame::Command(Op::Reboot);
        frame.PutCredentials(c.user, c.password);
        EXPECT_EQ(frame.bytes()[70], 2);
        const std::string written(reinterpret_cast<const char*>(&frame.bytes()[71]),
                                  c.expected.size());
        EXPECT_EQ(written, c.expected) << c.user << "/" << c.password;
        // Nothing past the block is touched.
        EXPECT_EQ(frame.bytes()[71 + c.expected.size()], 0);
    }
}

struct ClassifyCase {
    const char* name;
    std::size_t length;
    std::uint8_t op;
    std::array<std::uint8_t, 4> magic;
    FrameKind expected;
};

// Length and all four magic bytes decide acceptance: 299 bytes fail, 400 pass, and a nonzero byte
// 7 fails. Bytes 1 and 2 are left zero here, so Classify does not check them. Ops 2, 7 and 0x55
// are ignored even with a good magic.
TEST(ManagementFrame, AcceptanceRules) {
    const std::array<std::uint8_t, 4> good{0x92, 0xDA, 0x00, 0x00};
    const std::vector<ClassifyCase> cases = {
        {"reply of 300 bytes", 300, 0x01, good, FrameKind::SearchReply},
        {"reply of 299 bytes", 299, 0x01, good, FrameKind::Ignored},
        {"reply of 400 bytes", 400, 0x01, good, FrameKind::SearchReply},
        {"reset acknowledgement", 300, 0x03, good, FrameKind::ResetAck},
        {"big-endian magic", 300, 0x01, {0x00, 0x00, 0xDA, 0x92}, FrameKind::Ignored},
        {"magic with high bytes", 300, 0x01, {0x92, 0xDA, 0x00, 0x01}, FrameKind::Ignored},
        {"search request", 300, 0x02, good, FrameKind::Ignored},
        {"locate", 300, 0x07, good, FrameKind::Ignored},
        {"unknown op", 300, 0x55, good, FrameKind::Ignored},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> datagram(c.length, 0);
        datagram[0] = c.op;
        std::copy(c.magic.begin(), c.magic.end(), datagram.begin() + 4);
        EXPECT_EQ(Classify(datagram), c.expected) << c.name;
    }
    EXPECT_EQ(Classify({}), FrameKind::Ignored);
}

} // namespace

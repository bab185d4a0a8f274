// The one-shot command frames and the hand-made search reply, byte for byte.

#include "protocol/DeviceCommands.h"
#include "protocol/Discovery.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using platform::MakeIpv4;
using protocol::ManagementFrame;

// The MAC every builder below receives; Header expects its six bytes unchanged at offsets 28 to
// 33.
const platform::Mac kMac{0x00, 0x60, 0xE9, 0x01, 0x02, 0x03};

// Every byte of the frame equals `expected` where it names one, and 0 elsewhere.
void ExpectBytes(const ManagementFrame& frame, const std::map<std::size_t, int>& expected) {
    // Walks every position up to kFrameSize, not only the map's keys, so any unexpected nonzero
    // byte fails and reports its offset.
    for (std::size_t i = 0; i < protocol::kFrameSize; ++i) {
        const auto it = expected.find(i);
        // An offset the map leaves out must be zero, which is how terminators and untouched areas
        // get checked without being listed.
        const int want = it == expected.end() ? 0 : it->second;
        EXPECT_EQ(frame.bytes()[i], want) << "byte " << i;
    }
}

// The header of a sent command, the MAC at 28 and the given extra bytes.
std::map<std::size_t, int> Header(int op, std::map<std::size_t, int> more = {}) {
    std::map<std::size_t, int> bytes{{0, op},    {1, 1},     {2, 6},     {4, 0x92},
                                     {5, 0xDA},  {28, 0x00}, {29, 0x60}, {30, 0xE9},
                                     {31, 0x01}, {32, 0x02}, {33, 0x03}};
    // std::map::merge never replaces a key that is already present, so `more` can add offsets but
    // cannot change a header byte: Header(0x00, {{0, 9}}) still expects 0 at byte 0.
    bytes.merge(more);
    return bytes;
}

// Writes one character per offset and no terminator; the NUL after the text comes from
// ExpectBytes' zero default. The cast keeps characters above 127 in 0..255 so they compare equal
// to the frame's bytes.
void PutText(std::map<std::size_t, int>& bytes, std::size_t at, const std::string& text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        bytes[at + k] = static_cast<unsigned char>(text[k]);
    }
}

void PutAddress(std::map<std::size_t, int>& bytes, std::size_t at, int a, int b, int c, int d) {
    bytes[at] = a;
    bytes[at + 1] = b;
    bytes[at + 2] = c;
    bytes[at + 3] = d;
}

// Each builder sets its own op and puts the device address at 20. Only reset and erase add the
// credential block, so for locate every byte from 70 on must stay zero.
TEST(DeviceCommandFrames, LocateResetAndEraseNameTheDeviceAndCarryCredentialsButLocate) {
    struct Case {
        const char* name;
        ManagementFrame frame;
        int op;
        bool credentials;
    };
    const platform::Ipv4 device = MakeIpv4(10, 77, 16, 5);
    const protocol::Credentials who{"admin", "secret"};
    const Case cases[] = {
        {"locate", protocol::BuildLocateFrame(device, kMac), 0x07, false},
        {"reset", protocol::BuildResetFrame(device, kMac, who), 0x05, true},
        {"erase", protocol::BuildEraseFrame(device, kMac, who), 0x08, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = Header(c.op);
        PutAddress(bytes, 20, 10, 77, 16, 5);
        if (c.credentials) {
            // Byte 70 holds 2 before the text; user and password follow from 71, joined by one
            // space.
            bytes[70] = 2;
            PutText(bytes, 71, "admin secret"); // then the NUL (zero anyway)
        }
        ExpectBytes(c.frame, bytes);
    }
}

// The 20-character user fits whole and the 25-character password is cut to 20, so 41 bytes fill 71
// to 111 with no terminator of their own.
TEST(DeviceCommandFrames, CredentialBlockKeepsTwentyBytesOfEachPartWithoutNulWhenFull) {
    const std::string user20(20, 'u');
    const std::string pass25(25, 'p');
    const auto frame = protocol::BuildResetFrame(MakeIpv4(10, 0, 0, 1), kMac, {user20, pass25});
    auto bytes = Header(0x05);
    PutAddress(bytes, 20, 10, 0, 0, 1);
    bytes[70] = 2;
    PutText(bytes, 71, user20 + " " + std::string(20, 'p'));
    ExpectBytes(frame, bytes);
}

protocol::NetworkSettings StaticSettings() {
    protocol::NetworkSettings s;
    s.address = MakeIpv4(10, 77, 20, 5);
    s.netmask = MakeIpv4(255, 255, 0, 0);
    s.gateway = MakeIpv4(10, 77, 0, 1);
    s.hostName = "line-3";
    return s;
}

// The third argument lands at 20, the address at 16, the gateway at 24 and the netmask at 236; 254
// and 255 hold 0xFF.
TEST(SetNetworkFrame, StaticAddressLayout) {
    const auto frame = protocol::BuildSetNetworkFrame(StaticSettings(), kMac,
                                                      MakeIpv4(10, 77, 0, 250), {"admin", "pw"});
    auto bytes = Header(0x00, {{254, 0xFF}, {255, 0xFF}});
    PutAddress(bytes, 16, 10, 77, 20, 5);
    PutAddress(bytes, 20, 10, 77, 0, 250);
    PutAddress(bytes, 24, 10, 77, 0, 1);
    PutAddress(bytes, 236, 255, 255, 0, 0);
    bytes[70] = 2;
    PutText(bytes, 71, "admin pw");
    PutText(bytes, 90, "line-3");
    ExpectBytes(frame, bytes);
}

// With dhcp set, the address, gateway and netmask slots at 16, 24 and 236 are expected to be zero
// even though the settings still hold values, and byte 106 carries the flag.
TEST(SetNetworkFrame, DhcpSendsZeroAddressesAndTheFlag) {
    auto settings = StaticSettings();
    settings.dhcp = true;
    settings.address = MakeIpv4(224, 1, 1, 1); // whatever the disabled controls hold
    const auto frame =
        protocol::BuildSetNetworkFrame(settings, kMac, MakeIpv4(10, 77, 0, 250), {"admin", ""});
    auto bytes = Header(0x00, {{254, 0xFF}, {255, 0xFF}, {106, 1}});
    PutAddress(bytes, 20, 10, 77, 0, 250);
    bytes[70] = 2;
    // An empty password still leaves the separating space after "admin".
    PutText(bytes, 71, "admin ");
    PutText(bytes, 90, "line-3");
    ExpectBytes(frame, bytes);
}

// Credential text starts at 71 and may run past 89, but the host name written at 90 overwrites it.
// Traced: "admin " plus 13 characters is 19 bytes, 71 to 89, and its NUL would fall at 90 under
// the 'h'. With 17 characters the text reaches 93, and the 16-character name replaces bytes 90 to
// 105.
TEST(SetNetworkFrame, HostNameCutsLongCredentialTextAndFillsItsFieldWithoutNul) {
    struct Case {
        std::string password;
        std::string hostName;
        std::string credentialText; // what stands from 71 up to 89
    };
    const Case cases[] = {
        // "admin " + 12 characters ends at 88, its NUL at 89.
        {"abcdefghijkl", "h", "admin abcdefghijkl"},
        // 13 characters reach 89; the host name at 90 takes the 14th place of the text.
        {"abcdefghijklm", "h", "admin abcdefghijklm"},
        {"abcdefghijklmnopq", "0123456789ABCDEF", "admin abcdefghijklm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + "/" + c.hostName);
        auto settings = StaticSettings();
        settings.hostName = c.hostName;
        const auto frame = protocol::BuildSetNetworkFrame(settings, kMac, 0, {"admin", c.password});
        const auto& b = frame.bytes();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[71]), c.credentialText.size()),
                  c.credentialText);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[90]), c.hostName.size()),
                  c.hostName);
        // A name shorter than 16 leaves a zero right behind it; a 16-character name fills 90 to
        // 105, so no terminator is checked inside the field.
        const std::size_t after = 90 + c.hostName.size();
        if (after < 106) {
            EXPECT_EQ(b[after], 0);
        }
        EXPECT_EQ(b[106], 0); // a 16-character name ends right before the DHCP flag
    }
}

TEST(SetNetworkFrame, SecondAddressOfTheDualModel) {
    struct Case {
        const char* name;
        std::int32_t count;
        std::map<std::size_t, int> tail; // bytes from 244 on
    };
    const Case cases[] = {
        {"none", 0, {{254, 0xFF}, {255, 0xFF}}},
        {"one extra",
         2,
         {{244, 2}, {248, 192}, {249, 168}, {250, 7}, {251, 9}, {254, 0xFF}, {255, 0xFF}}},
        // A third address takes the place of the marker.
        {"two extras",
         3,
         {{244, 3},
          {248, 192},
          {249, 168},
          {250, 7},
          {251, 9},
          {252, 172},
          {253, 16},
          {254, 0},
          {255, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = StaticSettings();
        settings.hostName = "";
        settings.addressCount = c.count;
        settings.extraAddresses = {MakeIpv4(192, 168, 7, 9), MakeIpv4(172, 16, 0, 1)};
        const auto frame = protocol::BuildSetNetworkFrame(settings, kMac, 0, {"admin", ""});
        for (std::size_t i = 244; i < 300; ++i) {
            const auto it = c.tail.find(i);
            EXPECT_EQ(frame.bytes()[i], it == c.tail.end() ? 0 : it->second) << "byte " << i;
        }
    }
}

// The hand-made reply has op 1 and leaves bytes 1 and 2 zero. It puts the address at 12 rather
// than 20, fills 28 to 33 with 0xFF, writes the model at 44, and still classifies as a search
// reply.
TEST(HandMadeReply, LayoutAndDecodedAsASearchReply) {
    const auto frame = protocol::BuildHandMadeReply(
        MakeIpv4(192, 168, 1, 20), MakeIpv4(255, 255, 255, 0), MakeIpv4(192, 168, 1, 1), "NX-5110");
    std::map<std::size_t, int> bytes{{0, 1}, {4, 0x92}, {5, 0xDA}};
    PutAddress(bytes, 12, 192, 168, 1, 20);
    PutAddress(bytes, 24, 192, 168, 1, 1);
    for (std::size_t i = 28; i < 34; ++i) {
        bytes[i] = 0xFF;
    }
    PutText(bytes, 44, "NX-5110");
    PutAddress(bytes, 236, 255, 255, 255, 0);
    ExpectBytes(frame, bytes);
    EXPECT_EQ(protocol::Classify(frame.span()), protocol::FrameKind::SearchReply);

    // A 19-character name keeps only 15 characters, so byte 59, the last of the 16-byte field at
    // 44, stays zero.
    const auto longName =
        protocol::BuildHandMadeReply(1, 1, 1, "ABCDEFGHIJKLMNOPQRS"); // 19 characters
    EXPECT_EQ(platform::GetText(longName.span(), 44, 16), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(longName.bytes()[59], 0);
}

} // namespace

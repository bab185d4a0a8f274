// The pairing requests byte for byte: every byte of the 300 is compared with a frame written out
// here from the layout (header, 0xFF block, credentials, the kind's fields).

#include "protocol/PairingFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using protocol::PairingKind;

// kMacA is the device's own MAC, expected at 28; kMacB is the peer, whose bytes kPeer spells out
// for the expected frames.
const platform::Mac kMacA{0x00, 0x60, 0xE9, 0x3C, 0x0A, 0x1B};
const platform::Mac kMacB{0x00, 0x60, 0xE9, 0x44, 0x55, 0x66};
// Expected writes this device address at 12 to 15 in every kind's frame.
constexpr platform::Ipv4 kAddressA = platform::MakeIpv4(10, 77, 16, 5);

// A patch: bytes written from an offset.
using Patch = std::pair<std::size_t, std::vector<std::uint8_t>>;

// The appended zero makes each expected text check its terminator as well.
std::vector<std::uint8_t> TextZ(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// Builds the expected 300 bytes in a fixed order: op 0x0B and the header first, then 0xFF over 108
// to 235, then the common patches, then the kind's fields. Later patches overwrite earlier bytes,
// so any byte in 108 to 235 that a kind leaves unwritten stays 0xFF; Wps, for example, writes only
// 108 and 149.
std::vector<std::uint8_t> Expected(const std::vector<Patch>& fields) {
    std::vector<std::uint8_t> f(300, 0);
    f[0] = 0x0B;
    f[1] = 1;
    f[2] = 6;
    f[4] = 0x92; // 55954 little-endian
    f[5] = 0xDA;
    for (std::size_t at = 108; at <= 235; ++at) {
        f[at] = 0xFF;
    }
    const std::vector<Patch> header = {
        {12, {10, 77, 16, 5}},
        {28, {0x00, 0x60, 0xE9, 0x3C, 0x0A, 0x1B}},
        {70, {2}},
        {71, TextZ("admin secret")},
    };
    for (const auto& list : {header, fields}) {
        for (const auto& [at, bytes] : list) {
            // Each patch must end at or before offset 300, since std::copy writes into the vector
            // without a bounds check.
            std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
        }
    }
    return f;
}

// Every field is filled for every kind, so each case shows which ones the builder drops. AdHoc,
// for instance, omits deviceName and peerMac and sends domain 0 instead of 3. `first` picks
// between the two device names.
protocol::PairingRequest Request(PairingKind kind, bool first) {
    protocol::PairingRequest r;
    r.kind = kind;
    r.device = kAddressA;
    r.mac = kMacA;
    r.credentials = {"admin", "secret"};
    r.first = first;
    r.deviceName = first ? "3c0a1bROOTAP" : "3c0a1bSTA0";
    r.networkName = "3c0a1bWDS";
    r.key = "K3y0fThirteen";
    r.domain = 3;
    r.peerMac = kMacB;
    return r;
}

struct FrameCase {
    const char* name;
    PairingKind kind;
    bool first;
    std::vector<Patch> fields;
};

class PairingFrameTest : public ::testing::TestWithParam<FrameCase> {};

// Comparing offset by offset makes a failure name the exact offset.
TEST_P(PairingFrameTest, EveryByteAsTheLayoutSays) {
    const FrameCase& c = GetParam();
    const auto frame = protocol::BuildPairingFrame(Request(c.kind, c.first));
    const std::vector<std::uint8_t> actual(frame.bytes().begin(), frame.bytes().end());
    const auto expected = Expected(c.fields);
    for (std::size_t at = 0; at < 300; ++at) {
        EXPECT_EQ(actual[at], expected[at]) << "offset " << at;
    }
}

const std::vector<std::uint8_t> kPeer = {0x00, 0x60, 0xE9, 0x44, 0x55, 0x66};

// WdsFirst and WdsSecond differ only in the name at 90 and byte 109. Unpair puts 2 at 108, keeps
// the peer and zeroes the domain. AdHoc writes no name at 90 and no peer, so 193 to 198 stay 0xFF.
// The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PairingFrameTest,
    ::testing::Values(FrameCase{"WdsFirst",
                                PairingKind::Wds,
                                true,
                                {{90, TextZ("3c0a1bROOTAP")},
                                 {108, {1, 10}},
                                 {110, TextZ("3c0a1bWDS")},
                                 {143, {6, 0}},
                                 {146, {0}},
                                 {149, {8}},
                                 {150, TextZ("K3y0fThirteen")},
                                 {192, {3}},
                                 {193, kPeer}}},
                      FrameCase{"WdsSecond",
                                PairingKind::Wds,
                                false,
                                {{90, TextZ("3c0a1bSTA0")},
                                 {108, {1, 11}},
                                 {110, TextZ("3c0a1bWDS")},
                                 {143, {6, 0}},
                                 {146, {0}},
                                 {149, {8}},
                                 {150, TextZ("K3y0fThirteen")},
                                 {192, {3}},
                                 {193, kPeer}}},
                      // Ad hoc carries domain 0 whatever was chosen, no name and no peer.
                      FrameCase{"AdHoc",
                                PairingKind::AdHoc,
                                true,
                                {{108, {1, 5}},
                                 {110, TextZ("3c0a1bWDS")},
                                 {143, {1, 0}},
                                 {146, {0}},
                                 {148, {1, 2}},
                                 {150, TextZ("K3y0fThirteen")},
                                 {192, {0}}}},
                      FrameCase{"Wps", PairingKind::Wps, true, {{108, {1}}, {149, {16}}}},
                      FrameCase{"Unpair",
                                PairingKind::WdsUnpair,
                                true,
                                {{90, TextZ("3c0a1bROOTAP")},
                                 {108, {2, 10}},
                                 {110, TextZ("3c0a1bWDS")},
                                 {143, {6, 0}},
                                 {146, {0}},
                                 {149, {8}},
                                 {150, TextZ("K3y0fThirteen")},
                                 {192, {0}},
                                 {193, kPeer}}}),
    [](const auto& param) { return std::string(param.param.name); });

// "admin " plus 20 characters would fill 71 to 96, but the device name written at 90 overwrites
// everything from there on, so only 19 bytes survive. AdHoc writes no name at 90, so the full 26
// characters stay and byte 97 is zero.
TEST(PairingFrame, ALongPasswordIsCutWhereTheDeviceNameBegins) {
    auto request = Request(PairingKind::Wds, true);
    request.credentials = {"admin", "abcdefghijklmnopqrst"}; // 20 characters: "admin " + 20
    const auto frame = protocol::BuildPairingFrame(request);
    std::string credentials(reinterpret_cast<const char*>(frame.data() + 71), 19);
    EXPECT_EQ(credentials, "admin abcdefghijklm");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.data() + 90)), "3c0a1bROOTAP");

    // Without a name at 90 the whole credential text stays.
    request.kind = PairingKind::AdHoc;
    const auto adHoc = protocol::BuildPairingFrame(request);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(adHoc.data() + 71), 26),
              "admin abcdefghijklmnopqrst");
    EXPECT_EQ(adHoc.Get8(97), 0); // below 108 the untouched bytes stay zero
}

} // namespace

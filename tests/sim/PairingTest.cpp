// The simulated wireless unit: which pairing frames it takes and what its AP text says after.

#include "Pairing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using Kind = sim::PairingRequest::Kind;
using Frame = std::array<std::uint8_t, 300>;

// Copies the text together with its NUL, so `text.size() + 1` bytes are written starting at `at`.
void Put(Frame& f, std::size_t at, const std::string& text) {
    std::memcpy(f.data() + at, text.c_str(), text.size() + 1);
}

// A pairing frame laid out by hand: credentials, then the fields of `kind`.
Frame Make(Kind kind, const std::string& key = "abcDEF0123xyz", std::uint8_t domain = 1) {
    // Offsets 108 to 235 are first filled with 0xFF, so any byte that a kind does not set stays
    // 0xFF. Credentials go at 71, the action at 108 (2 for Unpair, 1 for the others), the SSID at
    // 110, the key at 150 and the domain at 192.
    Frame f{};
    f[0] = 0x0B;
    std::fill(f.begin() + 108, f.begin() + 236, 0xFF);
    f[70] = 2;
    Put(f, 71, "admin pw");
    // A WPS frame sets only the action and byte 149, beyond the credentials.
    if (kind == Kind::Wps) {
        f[108] = 1;
        f[149] = 16;
        return f;
    }
    // WDS and Unpair frames carry the name at 90 and six bytes at 193, while ad hoc frames set
    // byte 148 instead.
    const bool wds = kind != Kind::AdHoc;
    if (wds) {
        Put(f, 90, "000001ROOTAP");
        std::memcpy(f.data() + 193, "\x00\x60\xE9\x00\x00\x02", 6);
    } else {
        f[148] = 1;
    }
    f[108] = kind == Kind::Unpair ? 2 : 1;
    f[109] = wds ? 10 : 5;
    Put(f, 110, "000001WDS");
    f[143] = wds ? 6 : 1;
    f[144] = 0;
    f[146] = 0;
    f[149] = wds ? 8 : 2;
    Put(f, 150, key);
    f[192] = domain;
    return f;
}

TEST(SimPairing, EachKindChangesTheRoleTextAndUnpairRestoresIt) {
    struct Case {
        Kind kind;
        std::string before;
        std::string after; // empty: refused
    };
    // An AP text with "^-^AW" takes WDS and appends "@" plus the SSID, and "^-^SW" takes ad hoc
    // with "#". WPS appends "+WPS" to either marker but is refused when there is no marker. Unpair
    // on an unlinked text is refused.
    const Case cases[] = {
        {Kind::Wds, "WL ver2 ^-^AW", "WL ver2 ^-^AW@000001WDS"},
        {Kind::Wds, "WL ver2 ^-^SW", ""},
        {Kind::AdHoc, "WL ver2 ^-^SW", "WL ver2 ^-^SW#000001WDS"},
        {Kind::AdHoc, "WL ver2 ^-^AW", ""},
        {Kind::Wps, "WL ver2 ^-^AW", "WL ver2 ^-^AW+WPS"},
        {Kind::Wps, "WL ver2 ^-^SW", "WL ver2 ^-^SW+WPS"},
        {Kind::Wps, "TerminalSrv", ""},
        {Kind::Unpair, "WL ver2 ^-^AW", ""}, // not linked
    };
    for (const auto& c : cases) {
        const Frame f = Make(c.kind);
        std::string why;
        const auto request = sim::ReadPairing(f.data(), why);
        ASSERT_TRUE(request) << why;
        EXPECT_EQ(request->kind, c.kind);
        EXPECT_EQ(request->credentials, "admin pw");
        // The third argument is the text that Unpair restores. Here it equals the current text, so
        // a refusal leaves apInfo unchanged.
        const auto outcome = sim::ApplyPairing(*request, c.before, c.before);
        EXPECT_EQ(outcome.applied, !c.after.empty()) << c.before;
        EXPECT_EQ(outcome.apInfo, c.after.empty() ? c.before : c.after);
    }
    std::string why;
    const auto unpair = sim::ReadPairing(Make(Kind::Unpair).data(), why);
    ASSERT_TRUE(unpair);
    const auto back = sim::ApplyPairing(*unpair, "WL ^-^AW@000001WDS", "WL ^-^AW");
    EXPECT_TRUE(back.applied);
    EXPECT_EQ(back.apInfo, "WL ^-^AW");
}

TEST(SimPairing, MalformedRequestsAreRefused) {
    struct Case {
        const char* name;
        Frame frame;
    };
    Frame unknown = Make(Kind::Wds);
    unknown[108] = 3;
    Frame noNul = Make(Kind::Wds);
    // Thirty-three 'x' bytes fill offsets 110 to 142, which leaves the SSID without a NUL inside
    // its room.
    std::memset(noNul.data() + 110, 'x', 33);
    const Case cases[] = {
        {"short key", Make(Kind::Wds, "abc")},
        {"key with a blank", Make(Kind::AdHoc, "abcDEF 123xyz")},
        {"fourteen", Make(Kind::Wds, "abcDEF0123xyzQ")},
        {"domain", Make(Kind::Wds, "abcDEF0123xyz", 4)},
        {"action", unknown},
        {"ssid without NUL", noNul},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(sim::ReadPairing(c.frame.data(), why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(SimPairing, AWdsNameAtNinetyEndsTheCredentialText) {
    Frame f = Make(Kind::Wds);
    // The credentials have room from 71 to 89, so reading stops at 90 whatever lies there: 90 - 71
    // = 19 characters, "admin abcdefghijklm", even though the name written at 90 left no NUL at
    // that spot.
    Put(f, 71, "admin abcdefghijklmnopqrst");
    Put(f, 90, "000001ROOTAP");
    std::string why;
    const auto request = sim::ReadPairing(f.data(), why);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->credentials, "admin abcdefghijklm");
}

} // namespace

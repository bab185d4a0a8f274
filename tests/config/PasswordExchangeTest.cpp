// The password change request and the scanner of its reply, fed whole and split at every byte.

#include "config/PasswordExchange.h"
#include "config/ConfigConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using config::PasswordVerdict;
using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes Text(std::string_view text) {
    return {text.begin(), text.end()};
}

// Reply to the signature item, carrying 'S'; on its own it gives no verdict, as the signature-only
// case shows.
const Bytes kSignatureAccepted{0xFF, 0xFA, 0x2C, 0x64, 'S', 0xFF, 0xF0};
// Result item 0xBD with no data between it and IAC SE, which the cases below take as acceptance.
const Bytes kPlainAccepted{0xFF, 0xFA, 0x2C, 0xBD, 0xFF, 0xF0};

struct ReplyCase {
    const char* name;
    Bytes bytes;
    PasswordVerdict verdict;
};

std::vector<ReplyCase> Cases() {
    // Echo form: item 0xBD and 0x09, then the new password, closed by tail (0x00 and IAC SE). The
    // text between must equal the password given to the scanner byte for byte; shorter, longer,
    // empty or one changed character is refused.
    const Bytes echoHead{0xFF, 0xFA, 0x2C, 0xBD, 0x09};
    const Bytes tail{0x00, 0xFF, 0xF0};
    return {
        {"plain", kPlainAccepted, PasswordVerdict::Accepted},
        {"plain after the signature", Concat({kSignatureAccepted, kPlainAccepted}),
         PasswordVerdict::Accepted},
        {"plain with another result",
         {0xFF, 0xFA, 0x2C, 0xBD, 'F', 0xFF, 0xF0},
         PasswordVerdict::Refused},
        {"echo of the new password", Concat({echoHead, Text("s3cret"), tail}),
         PasswordVerdict::Accepted},
        {"echo after the signature", Concat({kSignatureAccepted, echoHead, Text("s3cret"), tail}),
         PasswordVerdict::Accepted},
        {"echo differing in one character", Concat({echoHead, Text("s3creT"), tail}),
         PasswordVerdict::Refused},
        {"echo one character short", Concat({echoHead, Text("s3cre"), tail}),
         PasswordVerdict::Refused},
        {"echo one character long", Concat({echoHead, Text("s3crets"), tail}),
         PasswordVerdict::Refused},
        {"echo of an empty text", Concat({echoHead, tail}), PasswordVerdict::Refused},
        {"echo without IAC SE", Concat({echoHead, Text("s3cret"), {0x00, 0x0D, 0x0A}}),
         PasswordVerdict::Pending},
        {"a greeting and the signature only", Concat({{0xFF, 0xFB, 0x01}, kSignatureAccepted}),
         PasswordVerdict::Pending},
        {"0xBD not after the option byte", {0xBD, 0xFF, 0xF0}, PasswordVerdict::Pending},
    };
}

TEST(PasswordReply, WholeRepliesGiveTheirVerdict) {
    for (const ReplyCase& c : Cases()) {
        EXPECT_EQ(config::ScanPasswordReply(c.bytes, "s3cret"), c.verdict) << c.name;
    }
}

// The bytes arrive in two pieces cut anywhere: the first piece never gives a verdict the whole
// reply contradicts, and the whole reply gives its own.
TEST(PasswordReply, EverySplitGivesNoVerdictBeforeItsTimeAndTheSameVerdictAtTheEnd) {
    for (const ReplyCase& c : Cases()) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            // Cut 0 scans an empty span, and a cut equal to the size scans the whole reply.
            const std::span<const std::uint8_t> first(c.bytes.data(), cut);
            const PasswordVerdict early = config::ScanPasswordReply(first, "s3cret");
            EXPECT_TRUE(early == PasswordVerdict::Pending || early == c.verdict)
                << c.name << " cut at " << cut;
            // Acceptance needs the final IAC SE, so every proper prefix of an accepted reply must
            // stay pending, while a refusal may already show earlier.
            if (c.verdict == PasswordVerdict::Accepted && cut < c.bytes.size()) {
                EXPECT_EQ(early, PasswordVerdict::Pending) << c.name << " cut at " << cut;
            }
        }
    }
}

TEST(PasswordRequest, IsSignatureThenItemNineAndFitsFiftyBytes) {
    const auto request = config::BuildPasswordRequest("old", "new\xFF");
    ASSERT_TRUE(request);
    // The 0xFF in the new password goes out as is, not doubled, and is followed by 0x00 inside the
    // item 0x59 frame, after the 0x09.
    const Bytes expected{0xFF, 0xFA, 0x2C, 0x00, 'o', 'l', 'd',  0xFF, 0xF0, 0xFF, 0xFA,
                         0x2C, 0x59, 0x09, 'n',  'e', 'w', 0xFF, 0x00, 0xFF, 0xF0};
    EXPECT_EQ(*request, expected);

    // old + new + 14 may reach 50, not pass it.
    struct Case {
        std::size_t oldLength, newLength;
        bool fits;
    };
    // The signature frame adds 6 bytes to the old password and the 0x59 frame 8 to the new one. So
    // 18 + 18 + 14 = 50 fits, 17 + 20 + 14 = 51 is refused, and an empty old password is allowed.
    for (const Case c : {Case{18, 18, true}, Case{16, 20, true}, Case{17, 20, false},
                         Case{20, 20, false}, Case{0, 36, true}}) {
        const auto built = config::BuildPasswordRequest(std::string(c.oldLength, 'o'),
                                                        std::string(c.newLength, 'n'));
        EXPECT_EQ(built.has_value(), c.fits) << c.oldLength << "+" << c.newLength;
        if (built) {
            EXPECT_EQ(built->size(), c.oldLength + c.newLength + 14);
        }
    }
}

} // namespace

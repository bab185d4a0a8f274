// The configuration server's framing, fed as TCP delivers it: whole, split at every byte offset,
// in three pieces, a byte at a time, with stray bytes between frames and with a frame whose end
// has not come yet.

#include "config/ConfigFaults.h"
#include "config/Subnegotiation.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim::config {
namespace {

constexpr std::size_t kGroups = 8;

// Requests of a port read and write as a client sends them; some carry FF F0 inside their data,
// which is never escaped and must not end them.
std::vector<Subnegotiation> Requests() {
    Bytes packedUdp{0x10, 0x27}; // local port, then 8 groups of 11 bytes
    for (std::size_t g = 0; g < kGroups; ++g) {
        packedUdp.insert(packedUdp.end(), {1, 0x88, 0x13, 10, 77, 0, 250, 10, 77, 0, 251});
    }
    Bytes linkUdp{3};
    linkUdp.insert(linkUdp.end(), packedUdp.begin(), packedUdp.end());
    return {
        {kSignature, {'p', 'w'}},
        {kSelect, {3}},
        {kReadAll, {}},
        {kBaud, {0x00, 0x01, 0xFF, 0xF0}},
        {kParity, {0xFF}},
        {kAlias, {1, 'b', 'e', 'l', 't', 0}},
        {kLink, {1, 0xA1, 0x0F, 1, 0xFF, 0xF0, 0x00, 0x01, 1, 0, 0, 0, 0}}, // packed TCP server
        {kLink, {2, 10, 77, 0, 250, 0x88, 0x13, 0, 0}},                     // plain TCP client
        {kLink, linkUdp},
        {kLink, {6}}, // the query of the TCP client settings
        {kOldSn, {3, 0x0D, 0x0A}},
        {kNewSn, {0}},
        {kNewNs, {1, 0, 10, 0, 0, 0, 0, 0, 0, 0}},
        {0x77, {1, 2, 3}}, // unknown to the device: up to the first IAC SE
    };
}

Bytes Encode(const std::vector<Subnegotiation>& requests, const Bytes& between = {}) {
    Bytes out;
    for (const Subnegotiation& r : requests) {
        AppendSubnegotiation(out, r.sub, r.data);
        out.insert(out.end(), between.begin(), between.end());
    }
    return out;
}

// Feeds the pieces in turn, taking out what is complete after each.
std::vector<Subnegotiation> Parse(SubnegotiationParser& parser, const Bytes& stream,
                                  const std::vector<std::size_t>& cuts) {
    std::vector<Subnegotiation> found;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(stream.size());
    for (std::size_t end : ends) {
        parser.Feed(stream.data() + from, end - from);
        from = end;
        while (auto next = parser.Next()) {
            found.push_back(*next);
        }
    }
    return found;
}

std::vector<Subnegotiation> Parse(const Bytes& stream, const std::vector<std::size_t>& cuts) {
    SubnegotiationParser parser(kGroups);
    return Parse(parser, stream, cuts);
}

TEST(SubnegotiationParser, WholeStreamGivesEveryRequestInOrder) {
    SubnegotiationParser parser(kGroups);
    EXPECT_EQ(Parse(parser, Encode(Requests()), {}), Requests());
    EXPECT_EQ(parser.Buffered(), 0u);
    EXPECT_EQ(parser.Dropped(), 0u);
}

TEST(SubnegotiationParser, TwoPiecesAtEverySplitPoint) {
    const Bytes stream = Encode(Requests());
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        ASSERT_EQ(Parse(stream, {cut}), Requests()) << "split at " << cut;
    }
}

TEST(SubnegotiationParser, ThreePiecesAtEveryPairOfSplitPoints) {
    const Bytes stream = Encode(Requests());
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        for (std::size_t second = first; second <= stream.size(); ++second) {
            ASSERT_EQ(Parse(stream, {first, second}), Requests())
                << "split at " << first << " and " << second;
        }
    }
}

TEST(SubnegotiationParser, OneByteAtATime) {
    const Bytes stream = Encode(Requests());
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < stream.size(); ++i) {
        cuts.push_back(i);
    }
    EXPECT_EQ(Parse(stream, cuts), Requests());
}

TEST(SubnegotiationParser, StrayBytesBetweenFramesAreDropped) {
    const std::vector<Bytes> strays = {
        {'x', 'y', 'z'}, {0xFF},
        {0xFF, 0xFA},    {0xFF, 0xF0},
        {0x2C},          {0xFF, 0xFA, 0x01},
        kGarbageBytes,   {0x0D, 0x0A, 0xFF, 0xFB, 0x01},
    };
    for (const Bytes& stray : strays) {
        Bytes stream = stray; // before the first frame as well
        const Bytes frames = Encode(Requests(), stray);
        stream.insert(stream.end(), frames.begin(), frames.end());
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            SubnegotiationParser parser(kGroups);
            ASSERT_EQ(Parse(parser, stream, {cut}), Requests())
                << "stray " << testing::PrintToString(stray) << ", split at " << cut;
            // Of the stray bytes after the last frame, two may be kept as a header's start.
            EXPECT_GE(parser.Dropped() + 2, stray.size() * (Requests().size() + 1));
            EXPECT_LE(parser.Buffered(), 2u);
        }
    }
}

TEST(SubnegotiationParser, UnterminatedFrameWaitsForItsEnd) {
    const Bytes complete = Encode(Requests());
    struct Case {
        const char* name;
        Bytes tail; // the last frame without its end
        Bytes end;  // what completes it
    };
    const std::vector<Case> cases = {
        {"fixed length", {kIac, kSb, kOption, kBaud, 0, 0, 0x25, 0x80}, {kIac, kSe}},
        {"alias without its NUL", {kIac, kSb, kOption, kAlias, 1, 'a', 'b'}, {0, kIac, kSe}},
        {"unknown length", {kIac, kSb, kOption, kSignature, 's', 'e'}, {kIac, kSe}},
        {"header only", {kIac, kSb, kOption}, {kKeep, 2, kIac, kSe}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = complete;
        stream.insert(stream.end(), c.tail.begin(), c.tail.end());
        SubnegotiationParser parser(kGroups);
        EXPECT_EQ(Parse(parser, stream, {}), Requests());
        EXPECT_FALSE(parser.Next().has_value());
        EXPECT_EQ(parser.Buffered(), c.tail.size());
        // The end arrives: the frame is complete now.
        parser.Feed(c.end);
        Bytes whole = c.tail;
        whole.insert(whole.end(), c.end.begin(), c.end.end());
        const auto last = parser.Next();
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->sub, whole[3]);
        EXPECT_EQ(last->data, Bytes(whole.begin() + 4, whole.end() - 2));
        EXPECT_EQ(parser.Buffered(), 0u);
    }
}

TEST(SubnegotiationParser, LinkModeOfUnknownLengthIsTakenAtItsFirstEndOnceLong) {
    // A payload of no known length waits, until so much has come that it cannot be one.
    Bytes stream{kIac, kSb, kOption, kLink, 3, 1, 2, 3, kIac, kSe};
    SubnegotiationParser parser(kGroups);
    parser.Feed(stream);
    EXPECT_FALSE(parser.Next().has_value());
    parser.Feed(Bytes(300, 0));
    const auto taken = parser.Next();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->data, (Bytes{3, 1, 2, 3}));
}

} // namespace
} // namespace sim::config

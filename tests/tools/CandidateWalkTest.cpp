/*
 * Covers two layers of address borrowing. CandidateAddresses is a pure function from device
 * address, mask and gateways to an ordered list, and is checked against a table of masks.
 * WalkCandidates tries those candidates through an AddressLayer. ScriptedLayer stands in for that
 * layer and records each call as text, so the walk tests pin the exact sequence: every gateway is
 * ARPed first, then each candidate gets an ARP, a probe, an add and an address check, and the
 * answers decide whether the walk stops, moves on, or removes what it added.
 */
#include "tools/CandidateWalk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tools {
namespace {

using platform::Ipv4;
using platform::MakeIpv4;
using platform::ParseIpv4;

// value() throws on text that does not parse, so a typo in a table fails the test instead of
// yielding address 0.
Ipv4 Ip(const char* text) {
    return ParseIpv4(text).value();
}

// Dotted text keeps failure messages readable.
std::vector<std::string> Texts(const std::vector<Ipv4>& addresses) {
    std::vector<std::string> out;
    for (const Ipv4 a : addresses) {
        out.push_back(platform::FormatIpv4(a));
    }
    return out;
}

struct CandidateCase {
    const char* name;
    const char* device;
    const char* mask;
    std::vector<const char*> gateways;
    // The exact length of the list.
    std::size_t count;
    std::vector<std::string> first; // the first candidates, in order
    std::string last;               // the last candidate ("" when none)
    std::vector<std::string> never; // addresses that must not be candidates
};

class CandidateOrder : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CandidateOrder, FromTheTopDownWithSkips) {
    const CandidateCase& c = GetParam();
    std::vector<Ipv4> gateways;
    for (const char* g : c.gateways) {
        gateways.push_back(Ip(g));
    }
    const auto texts = Texts(CandidateAddresses(Ip(c.device), Ip(c.mask), gateways));
    ASSERT_EQ(texts.size(), c.count);
    // at() throws if first names more entries than the list has.
    for (std::size_t i = 0; i < c.first.size(); ++i) {
        EXPECT_EQ(texts.at(i), c.first[i]) << "candidate " << i;
    }
    if (!c.last.empty()) {
        EXPECT_EQ(texts.back(), c.last);
    }
    for (const std::string& n : c.never) {
        EXPECT_EQ(std::count(texts.begin(), texts.end(), n), 0) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Masks, CandidateOrder,
    ::testing::Values(
        // .253 down to .2; .254 and .1 never; the device and the gateways left out.
        CandidateCase{"slash24",
                      "10.1.2.5",
                      "255.255.255.0",
                      {"10.1.2.1"},
                      251,
                      {"10.1.2.253", "10.1.2.252"},
                      "10.1.2.2",
                      {"10.1.2.254", "10.1.2.1", "10.1.2.5", "10.1.2.255", "10.1.2.0"}},
        CandidateCase{"slash24GatewayInside",
                      "10.1.2.5",
                      "255.255.255.0",
                      {"10.1.2.253", "10.1.2.100"},
                      249,
                      {"10.1.2.252"},
                      "10.1.2.2",
                      {"10.1.2.253", "10.1.2.100"}},
        CandidateCase{"deviceAtTheTop",
                      "192.168.7.253",
                      "255.255.255.0",
                      {},
                      251,
                      {"192.168.7.252"},
                      "192.168.7.2",
                      {"192.168.7.253"}},
        // A /16 starts at .255.253, but every x.y.255.z has a 255 byte: the first candidate is
        // .254.254, and the bound stops the walk after 254 of them.
        CandidateCase{"slash16Bounded",
                      "10.78.16.5",
                      "255.255.0.0",
                      {},
                      kCandidateLimit,
                      {"10.78.254.254", "10.78.254.253"},
                      "10.78.254.1",
                      {"10.78.255.253", "10.78.255.1"}},
        CandidateCase{"slash23",
                      "172.16.4.9",
                      "255.255.254.0",
                      {},
                      kCandidateLimit,
                      {"172.16.5.253", "172.16.5.252"},
                      "172.16.5.0",
                      {"172.16.5.254", "172.16.4.255"}},
        CandidateCase{"slash29",
                      "192.168.1.9",
                      "255.255.255.248",
                      {},
                      4,
                      {"192.168.1.13", "192.168.1.12", "192.168.1.11", "192.168.1.10"},
                      "192.168.1.10",
                      {"192.168.1.14", "192.168.1.9"}},
        CandidateCase{"slash29DeviceAmongThem",
                      "192.168.1.12",
                      "255.255.255.248",
                      {"192.168.1.10"},
                      2,
                      {"192.168.1.13", "192.168.1.11"},
                      "192.168.1.11",
                      {}},
        // Two host bits or fewer: no candidate at all.
        CandidateCase{"slash30", "192.168.1.5", "255.255.255.252", {}, 0, {}, "", {}},
        CandidateCase{"slash31", "192.168.1.5", "255.255.255.254", {}, 0, {}, "", {}},
        CandidateCase{"slash32", "192.168.1.5", "255.255.255.255", {}, 0, {}, "", {}}),
    [](const auto& test) { return std::string(test.param.name); });

// A scripted ARP and address layer: what answers, what the kernel says, and every call in order.
class ScriptedLayer final : public AddressLayer {
public:
    // Targets that answer ARP, with the MAC they answer with; any other target stays silent.
    std::map<Ipv4, platform::Mac> arpAnswers;
    // Candidates that another host claims during the probe; the claim carries kOther.
    std::set<Ipv4> probeClaims;
    std::map<Ipv4, platform::AddressAdd> addResults; // default: Added
    std::map<Ipv4, std::optional<bool>> present;     // default: true
    // When set, every Arp call fails with this text after being recorded.
    std::optional<std::string> arpFailure;
    // When set, every Add call fails with this text after being recorded.
    std::optional<std::string> addFailure;
    std::vector<std::string> calls;

    // The call is recorded before any failure, so a test can see which step was blocked.
    platform::Result<std::optional<platform::Mac>> Arp(Ipv4 target) override {
        calls.push_back("arp " + platform::FormatIpv4(target));
        if (arpFailure) {
            return platform::Fail(*arpFailure);
        }
        const auto it = arpAnswers.find(target);
        return it == arpAnswers.end() ? std::optional<platform::Mac>() : it->second;
    }
    platform::Result<std::optional<platform::Mac>> Probe(Ipv4 candidate) override {
        calls.push_back("probe " + platform::FormatIpv4(candidate));
        // Probe never fails, and a claim always carries kOther, never a gateway's MAC.
        return probeClaims.count(candidate) != 0 ? std::optional<platform::Mac>(kOther)
                                                 : std::optional<platform::Mac>();
    }
    void ForgetNeighbour(Ipv4 address) override {
        calls.push_back("forget " + platform::FormatIpv4(address));
    }
    platform::Result<platform::AddressAdd> Add(Ipv4 address, int prefix) override {
        calls.push_back("add " + platform::FormatIpv4(address) + "/" + std::to_string(prefix));
        if (addFailure) {
            return platform::Fail(*addFailure);
        }
        const auto it = addResults.find(address);
        return it == addResults.end() ? platform::AddressAdd::Added : it->second;
    }
    // nullopt stands for an address list that could not be read.
    std::optional<bool> HasAddress(Ipv4 address) override {
        calls.push_back("has " + platform::FormatIpv4(address));
        const auto it = present.find(address);
        return it == present.end() ? std::optional<bool>(true) : it->second;
    }
    // Always succeeds; tests only check that it was called.
    platform::Result<void> Remove(Ipv4 address, int prefix) override {
        calls.push_back("remove " + platform::FormatIpv4(address) + "/" + std::to_string(prefix));
        return {};
    }

    // The walk tests treat a candidate that answers with a gateway's MAC as proxy ARP by that
    // gateway; kOther stands for any other host.
    static constexpr platform::Mac kGatewayMac{0x02, 0, 0, 0, 0, 0x01};
    static constexpr platform::Mac kOther{0x02, 0, 0, 0, 0, 0x99};
};

using Kind = WalkOutcome::Kind;
using Calls = std::vector<std::string>;

// Trace: both gateways are ARPed first, and .1 answers while .9 is silent. .253 answers ARP, so it
// is skipped without a probe. .252 is silent but is claimed during the probe. .251 passes both, is
// added with the mask's prefix of 24 and found present, which ends the walk.
TEST(CandidateWalk, TakesTheFirstFreeCandidateAfterTheGatewaysAnswered) {
    ScriptedLayer layer;
    layer.arpAnswers[Ip("10.1.2.1")] = ScriptedLayer::kGatewayMac;
    layer.arpAnswers[Ip("10.1.2.253")] = ScriptedLayer::kOther; // somebody else owns .253
    layer.probeClaims.insert(Ip("10.1.2.252")); // silent to our ARP, but claims it when probed
    const WalkOutcome out = WalkCandidates(Ip("10.1.2.5"), Ip("255.255.255.0"),
                                           {Ip("10.1.2.1"), Ip("10.1.2.9")}, layer);
    EXPECT_EQ(out.kind, Kind::Borrowed);
    EXPECT_EQ(out.address, Ip("10.1.2.251"));
    ASSERT_EQ(out.gateways.size(), 1u); // .9 did not answer and is left out
    EXPECT_EQ(out.gateways[0].address, Ip("10.1.2.1"));
    EXPECT_EQ(layer.calls, (Calls{"arp 10.1.2.1", "arp 10.1.2.9", "arp 10.1.2.253",
                                  "arp 10.1.2.252", "probe 10.1.2.252", "arp 10.1.2.251",
                                  "probe 10.1.2.251", "add 10.1.2.251/24", "has 10.1.2.251"}));
}

TEST(CandidateWalk, GatewayAnsweringForACandidateReservesTheSegment) {
    ScriptedLayer layer;
    layer.arpAnswers[Ip("10.1.2.1")] = ScriptedLayer::kGatewayMac;
    layer.arpAnswers[Ip("10.79.254.254")] = ScriptedLayer::kGatewayMac; // proxy ARP
    const WalkOutcome out =
        WalkCandidates(Ip("10.79.16.5"), Ip("255.255.0.0"), {Ip("10.1.2.1")}, layer);
    EXPECT_EQ(out.kind, Kind::GatewayReserved);
    EXPECT_EQ(out.address, Ip("10.79.0.0")); // the segment, for the message
    EXPECT_EQ(layer.calls, (Calls{"arp 10.1.2.1", "arp 10.79.254.254", "forget 10.79.254.254"}));
}

// A gateway's MAC is known only from that gateway's own answer. Here .1 is silent, so .253's reply
// just marks it as taken and .252 is borrowed.
TEST(CandidateWalk, AnotherHostsAnswerIsNoGatewayReservation) {
    ScriptedLayer layer; // the gateway is silent: its MAC is unknown
    layer.arpAnswers[Ip("10.1.2.253")] = ScriptedLayer::kGatewayMac;
    const WalkOutcome out =
        WalkCandidates(Ip("10.1.2.5"), Ip("255.255.255.0"), {Ip("10.1.2.1")}, layer);
    EXPECT_EQ(out.kind, Kind::Borrowed);
    EXPECT_EQ(out.address, Ip("10.1.2.252"));
}

struct AddCase {
    const char* name;
    std::map<Ipv4, platform::AddressAdd> addResults;
    std::map<Ipv4, std::optional<bool>> present;
    Kind kind;
    const char* address; // "" for none
    Calls tail;          // the calls after the gateway ARP and the first candidate's ARP + probe
};

class AddOutcomes : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddOutcomes, DecideWhetherTheWalkGoesOn) {
    const AddCase& c = GetParam();
    ScriptedLayer layer;
    layer.addResults = c.addResults;
    layer.present = c.present;
    // There are no gateways and a bound of 2 candidates, so the first two calls are always the ARP
    // and probe of .253, and the walk can reach .252 at most.
    const WalkOutcome out = WalkCandidates(Ip("10.1.2.5"), Ip("255.255.255.0"), {}, layer, 2);
    EXPECT_EQ(out.kind, c.kind);
    // Outcomes without an address are expected to carry 0.
    EXPECT_EQ(out.address, *c.address ? Ip(c.address) : 0);
    const Calls tail(layer.calls.begin() + 2, layer.calls.end());
    EXPECT_EQ(tail, c.tail);
}

// AlreadyExists ends the walk without checking the list, and Refused moves on to the next
// candidate. An address missing after a successful add is removed before moving on, while an
// unreadable list removes it and fails. With two refusals the bound of 2 is spent and the walk
// reports Exhausted.
INSTANTIATE_TEST_SUITE_P(
    Kernel, AddOutcomes,
    ::testing::Values(
        AddCase{"alreadyExists",
                {{Ip("10.1.2.253"), platform::AddressAdd::AlreadyExists}},
                {},
                Kind::AlreadyPresent,
                "10.1.2.253",
                {"add 10.1.2.253/24"}},
        AddCase{"refusedGoesOn",
                {{Ip("10.1.2.253"), platform::AddressAdd::Refused}},
                {},
                Kind::Borrowed,
                "10.1.2.252",
                {"add 10.1.2.253/24", "arp 10.1.2.252", "probe 10.1.2.252", "add 10.1.2.252/24",
                 "has 10.1.2.252"}},
        AddCase{"missingAfterAddIsRemoved",
                {},
                {{Ip("10.1.2.253"), false}},
                Kind::Borrowed,
                "10.1.2.252",
                {"add 10.1.2.253/24", "has 10.1.2.253", "remove 10.1.2.253/24", "arp 10.1.2.252",
                 "probe 10.1.2.252", "add 10.1.2.252/24", "has 10.1.2.252"}},
        AddCase{"unreadableListFailsAndRemoves",
                {},
                {{Ip("10.1.2.253"), std::nullopt}},
                Kind::Failed,
                "",
                {"add 10.1.2.253/24", "has 10.1.2.253", "remove 10.1.2.253/24"}},
        AddCase{"allRefusedExhausts",
                {{Ip("10.1.2.253"), platform::AddressAdd::Refused},
                 {Ip("10.1.2.252"), platform::AddressAdd::Refused}},
                {},
                Kind::Exhausted,
                "",
                {"add 10.1.2.253/24", "arp 10.1.2.252", "probe 10.1.2.252", "add 10.1.2.252/24"}}),
    [](const auto& test) { return std::string(test.param.name); });

// Each failure ends the walk at the call that failed, with its text as the detail: a denied ARP
// stops before any probe, and a denied add stops before the presence check.
TEST(CandidateWalk, MissingPermissionStopsAtTheFirstStepItBlocks) {
    ScriptedLayer arpDenied;
    arpDenied.arpFailure = "needs the CAP_NET_RAW capability";
    WalkOutcome out = WalkCandidates(Ip("10.1.2.5"), Ip("255.255.255.0"), {}, arpDenied);
    EXPECT_EQ(out.kind, Kind::Failed);
    EXPECT_EQ(out.detail, "needs the CAP_NET_RAW capability");
    EXPECT_EQ(arpDenied.calls, Calls{"arp 10.1.2.253"});

    ScriptedLayer addDenied;
    addDenied.addFailure = "needs the CAP_NET_ADMIN capability";
    out = WalkCandidates(Ip("10.1.2.5"), Ip("255.255.255.0"), {}, addDenied);
    EXPECT_EQ(out.kind, Kind::Failed);
    EXPECT_EQ(out.detail, "needs the CAP_NET_ADMIN capability");
    EXPECT_EQ(addDenied.calls, (Calls{"arp 10.1.2.253", "probe 10.1.2.253", "add 10.1.2.253/24"}));
}

// A /30 has no candidates, yet its gateway is still ARPed. A mask with a hole is rejected before
// any call at all, gateway ARPs included.
TEST(CandidateWalk, NoCandidateOrBadMaskSendsNothingForCandidates) {
    ScriptedLayer small;
    EXPECT_EQ(WalkCandidates(Ip("10.1.2.5"), Ip("255.255.255.252"), {Ip("10.1.2.6")}, small).kind,
              Kind::Exhausted);
    EXPECT_EQ(small.calls, Calls{"arp 10.1.2.6"});

    ScriptedLayer holes;
    EXPECT_EQ(WalkCandidates(Ip("10.1.2.5"), Ip("255.0.255.0"), {}, holes).kind, Kind::Failed);
    EXPECT_TRUE(holes.calls.empty());
}

} // namespace
} // namespace tools

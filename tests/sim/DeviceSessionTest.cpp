// How a simulated device answers a configuration connection: the password proof, the link-mode
// payloads of each form, and writes read back.

#include "config/DeviceSession.h"

#include <gtest/gtest.h>

namespace sim::config {
namespace {

// Two ports, each with room for the given number of UDP groups, behind the password "pw".
DeviceState Device(Form form, int groups = 8) {
    DeviceState d;
    d.form = form;
    d.groups = groups;
    d.password = "pw";
    PortState p;
    p.groups.resize(static_cast<std::size_t>(groups));
    d.ports = {p, p};
    return d;
}

// The replies as (subcommand, data) pairs.
std::vector<Subnegotiation> Replies(const Bytes& batch) {
    // Every reply is parsed out of the batch in order.
    SubnegotiationParser parser(0);
    parser.Feed(batch);
    std::vector<Subnegotiation> out;
    while (auto next = parser.Next()) {
        out.push_back(*next);
    }
    // Bytes left over would mean a reply was cut off.
    EXPECT_EQ(parser.Buffered(), 0u) << "a reply batch ends with a whole subnegotiation";
    return out;
}

// All replies go into one batch, in the order of the requests.
Bytes Exchange(DeviceSession& session, const std::vector<Subnegotiation>& requests) {
    Bytes batch;
    for (const Subnegotiation& r : requests) {
        session.Handle(r, batch);
    }
    return batch;
}

TEST(DeviceSession, NothingIsAnsweredBeforeThePasswordProof) {
    struct Case {
        const char* name;
        std::string password;
        bool refuse;
        std::uint8_t verdict;
    };
    const Case cases[] = {
        {"right password", "pw", false, 'S'},
        {"wrong password", "px", false, 'F'},
        {"refusePassword fault", "pw", true, 'F'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceState d = Device(Form::Plain);
        // With the fault on, even the right password is refused.
        d.faults.refusePassword = c.refuse;
        std::mutex mutex;
        DeviceSession session(d, mutex);
        // Before the proof a read-all request gets no answer at all.
        EXPECT_TRUE(Exchange(session, {{kReadAll, {}}}).empty());
        const auto replies = Replies(Exchange(
            session, {{kSignature, Bytes(c.password.begin(), c.password.end())}, {kReadAll, {}}}));
        ASSERT_FALSE(replies.empty());
        // The proof's verdict comes first, 'S' for accepted and 'F' for refused.
        EXPECT_EQ(replies[0], (Subnegotiation{kSignature + kReplyOffset, {c.verdict}}));
        // Anything after the verdict, the read-all answer, comes only once the proof is accepted.
        EXPECT_EQ(replies.size() > 1, c.verdict == 'S');
    }
}

TEST(DeviceSession, LinkModePayloadLengthByFormAndMode) {
    struct Case {
        Form form;
        int groups;
        std::uint8_t mode;
        std::size_t length;
    };
    // Plain and Zeta payloads are 8 bytes for modes 1 to 3; QS gives 12 for mode 1 and 14 for mode
    // 2, and mode 3 gives 2 plus 11 per group: 90 for 8 groups, 46 for 4, 255 for 23; mode 4 is 26
    // in both forms.
    const Case cases[] = {
        {Form::Plain, 8, 1, 8},  {Form::Plain, 8, 2, 8}, {Form::Plain, 8, 3, 8},
        {Form::Zeta, 8, 3, 8},   {Form::Qs, 8, 1, 12},   {Form::Qs, 8, 2, 14},
        {Form::Qs, 8, 3, 90},    {Form::Qs, 4, 3, 46},   {Form::Qs, 23, 3, 255},
        {Form::Plain, 8, 4, 26}, {Form::Qs, 8, 4, 26},
    };
    for (const Case& c : cases) {
        const DeviceState d = Device(c.form, c.groups);
        EXPECT_EQ(ModePayload(d.form, d.ports[0], c.mode).size(), c.length)
            << "form " << static_cast<int>(c.form) << ", " << c.groups << " groups, mode "
            << int{c.mode};
    }
}

TEST(DeviceSession, WritesAreEchoedAndReadBackOnTheSelectedPort) {
    DeviceState d = Device(Form::Qs, 4);
    std::mutex mutex;
    DeviceSession session(d, mutex);
    // Mode 3 and two bytes, followed below by four groups of 11 bytes each.
    Bytes udp{3, 0x10, 0x27};
    for (std::uint8_t g = 0; g < 4; ++g) {
        udp.insert(udp.end(), {1, 0x88, static_cast<std::uint8_t>(0x13 + g), 10, 77, 0, g, 10, 77,
                               0, static_cast<std::uint8_t>(g + 1)});
    }
    // Port 2 is selected first, so every later write applies to the second port.
    const auto replies =
        Replies(Exchange(session, {{kSignature, {'p', 'w'}},
                                   {kSelect, {2}},
                                   {kBaud, {0, 1, 0xC2, 0}},
                                   {kAlias, {1, 'c', 'o', 'n', 'v', 'e', 'y', 'o', 'r', 0}},
                                   {kLink, udp},
                                   {kLink, {5}}}));
    // One reply for each of the five requests after the select.
    ASSERT_EQ(replies.size(), 5u);
    // The baud bytes 0x01C200 are 115200, the value the port holds afterwards.
    EXPECT_EQ(replies[1], (Subnegotiation{kBaud + kReplyOffset, {0, 1, 0xC2, 0}}));
    // The alias is cut to its room of six.
    EXPECT_EQ(replies[2],
              (Subnegotiation{kAlias + kReplyOffset, {1, 'c', 'o', 'n', 'v', 'e', 'y', 0}}));
    // The UDP write is echoed unchanged.
    EXPECT_EQ(replies[3], (Subnegotiation{kLink + kReplyOffset, udp}));
    // The query of the TCP server settings answers mode 11 and leaves the mode as it is.
    EXPECT_EQ(replies[4].data.size(), 13u);
    // The query of mode 5 is answered with 13 bytes headed by 11, while the port stays in mode 3.
    EXPECT_EQ(replies[4].data[0], 11);
    EXPECT_EQ(d.ports[1].baud, 115200u);
    EXPECT_EQ(d.ports[1].linkMode, 3);
    EXPECT_EQ(d.ports[0].baud, 9600u) << "port 1 was not selected";
}

// On a Plain device the new-delimiter query goes unanswered until a new-delimiter write has been
// made.
TEST(DeviceSession, NewDelimiterQueryIsAnsweredOnlyOnceTheDeviceKnowsTheForm) {
    DeviceState d = Device(Form::Plain);
    std::mutex mutex;
    DeviceSession session(d, mutex);
    Exchange(session, {{kSignature, {'p', 'w'}}});
    EXPECT_TRUE(Exchange(session, {{kNewSn, {0}}}).empty());
    // The write is echoed, and the query after it returns the same bytes.
    const Bytes written{5, 0, 0x64, 0x80, 0, 0, 0, 0, 0, 4};
    EXPECT_EQ(Replies(Exchange(session, {{kNewSn, written}, {kNewSn, {0}}})),
              (std::vector<Subnegotiation>{{kNewSn + kReplyOffset, written},
                                           {kNewSn + kReplyOffset, written}}));
}

TEST(DeviceSession, ShortSetItemsAreIgnored) {
    DeviceState d = Device(Form::Plain);
    std::mutex mutex;
    DeviceSession session(d, mutex);
    Exchange(session, {{kSignature, {'p', 'w'}}});
    // A baud set with two bytes, an empty parity or link item and a one-byte old delimiter each
    // get no reply and change nothing.
    EXPECT_TRUE(
        Exchange(session, {{kBaud, {1, 2}}, {kParity, {}}, {kLink, {}}, {kOldSn, {1}}}).empty());
}

TEST(DeviceSession, SnmpTextsAndIpSettings) {
    DeviceState d = Device(Form::Qs);
    d.snmpName = "unit";
    d.configIp = 0x0700000A; // 10.0.0.7
    std::mutex mutex;
    DeviceSession session(d, mutex);
    // A get of every text and address, then sets; the parser takes the gets as one-byte items.
    SubnegotiationParser parser(8);
    Bytes wire;
    AppendSubnegotiation(wire, kSignature, {'p', 'w'});
    AppendSubnegotiation(wire, kAlias, {2});
    AppendSubnegotiation(wire, kAlias, {5, 'R', 'o', 'o', 'f', 0});
    // A get of the address, answered below as {1, 10, 0, 0, 7}, then a set of the mask.
    AppendSubnegotiation(wire, kAddressSub, {0, 0, 0, 0, 0});
    AppendSubnegotiation(wire, kAddressSub, {5, 255, 255, 0, 0});
    // The closing item gets no reply, so six requests give five replies.
    AppendSubnegotiation(wire, kClosing, {0});
    parser.Feed(wire);
    std::vector<Subnegotiation> requests;
    while (auto next = parser.Next()) {
        requests.push_back(*next);
    }
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[1].data, Bytes{2});
    // The alias item answers the get of 2 with the SNMP name under 3 and echoes the set of 5 after
    // storing it as the location.
    EXPECT_EQ(Replies(Exchange(session, requests)),
              (std::vector<Subnegotiation>{{100, {'S'}},
                                           {0xBD, {3, 'u', 'n', 'i', 't', 0}},
                                           {0xBD, {5, 'R', 'o', 'o', 'f', 0}},
                                           {0xBC, {1, 10, 0, 0, 7}},
                                           {0xBC, {5, 255, 255, 0, 0}}}));
    EXPECT_EQ(d.snmpLocation, "Roof");
    EXPECT_EQ(d.configMask, 0x0000FFFFu);

    // echoOtherCase stores what was sent and echoes it with the case swapped.
    d.faults.echoOtherCase = true;
    // The stored contact keeps the case it was sent with; only the echo swaps it.
    EXPECT_EQ(Replies(Exchange(session, {{kAlias, {7, 'O', 'p', 's', 0}}})),
              (std::vector<Subnegotiation>{{0xBD, {7, 'o', 'P', 'S', 0}}}));
    EXPECT_EQ(d.snmpContact, "Ops");
}

TEST(DeviceSession, ResetAfterPortsFallsDueOnceEveryPortWasWritten) {
    DeviceState d = Device(Form::Plain);
    d.faults.resetAfterPorts = true;
    std::mutex mutex;
    DeviceSession session(d, mutex);
    // Only port 1 has been written, so the restart is not yet due.
    Exchange(session, {{kSignature, {'p', 'w'}}, {kSelect, {1}}, {kBaud, {0, 0, 0x25, 0x80}}});
    EXPECT_FALSE(d.restartDue);
    Exchange(session, {{kSelect, {2}}, {kBaud, {0, 0, 0x25, 0x80}}});
    // Once both ports have had a write the restart falls due.
    EXPECT_TRUE(d.restartDue);
}

} // namespace
} // namespace sim::config

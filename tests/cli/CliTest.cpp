#include "cli/DeviceJson.h"
#include "cli/OneShotSearch.h"
#include "platform/UdpSocket.h"
#include "protocol/Discovery.h"
#include "support/Replies.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

using platform::MakeIpv4;
using testsupport::MakeReply;
using testsupport::ReplySpec;

TEST(DeviceJson, KeysAndTextsAreStable) {
    ReplySpec spec;
    spec.model = "HX31S-ZETA";
    spec.addressCount = 3;
    spec.extra1 = MakeIpv4(10, 0, 1, 10);
    spec.extra2 = MakeIpv4(10, 0, 2, 10);
    spec.mac = {0x00, 0x90, 0xe8, 0xab, 0xcd, 0xef};
    spec.dhcp = 1;
    const auto record = *protocol::DecodeSearchReply(MakeReply(spec), {});
    const auto json = cli::RecordToJson(record, 0);

    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) {
        keys.push_back(it.key());
    }
    std::sort(keys.begin(), keys.end());
    const std::vector<std::string> expected = {
        "addressCount", "apInfo",         "caution",       "dhcp",       "dupIp",
        "dupMac",       "extraAddresses", "gateway",       "hostName",   "ipAddress",
        "kernelMajor",  "kernelMinor",    "locateSince",   "loggedIn",   "macAddress",
        "manual",       "missedSearches", "modelCategory", "modelName",  "netmask",
        "password",     "portOption",     "portStatus",    "reserved89", "row",
        "userName"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(json["row"], "1");
    EXPECT_EQ(json["caution"], "@ ");
    EXPECT_EQ(json["ipAddress"], "10.0.0.10");
    EXPECT_EQ(json["macAddress"], "00:90:E8:AB:CD:EF");
    EXPECT_EQ(json["extraAddresses"], nlohmann::json({"10.0.1.10", "10.0.2.10"}));
    EXPECT_EQ(json["kernelMajor"], 2);
    EXPECT_EQ(json["locateSince"], -1);
    EXPECT_EQ(json["userName"], "admin");
}

TEST(DeviceJson, InvalidUtf8FromADeviceStillGivesValidJson) {
    ReplySpec spec;
    spec.hostName = "caf\xe9";
    const auto record = *protocol::DecodeSearchReply(MakeReply(spec), {});
    const std::string text = cli::DumpJson(cli::RecordToJson(record, 0));
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    EXPECT_EQ(parsed["hostName"].get<std::string>().substr(0, 3), "caf");
}

// A device on loopback answers the request; the search collects it into the table and the
// table prints with the list's columns.
TEST(OneShotSearch, CollectsRepliesOnLoopback) {
    const auto loopback = MakeIpv4(127, 0, 0, 1);
    platform::UdpSocket device;
    ASSERT_TRUE(device.Create());
    ASSERT_TRUE(device.Bind(loopback, 0));

    cli::OneShotOptions options;
    options.destination = loopback;
    options.bindAddress = loopback;
    options.pcAddress = MakeIpv4(10, 77, 0, 250);
    options.wait = std::chrono::milliseconds(300);
    options.endpoint.localPort = 0;
    options.endpoint.remotePort = device.LocalPort();

    std::vector<std::uint8_t> request(1024);
    std::thread responder([&] {
        platform::Datagram info;
        const long got = device.ReceiveFrom(request.data(), request.size(), info);
        request.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        for (int n : {2, 1}) {
            ReplySpec spec;
            spec.device = MakeIpv4(10, 0, 0, static_cast<std::uint8_t>(n));
            spec.mac[5] = static_cast<std::uint8_t>(n);
            const auto reply = MakeReply(spec);
            device.SendTo(reply.data(), reply.size(), info.sourceAddress, info.sourcePort);
        }
        const std::uint8_t junk[10] = {};
        device.SendTo(junk, sizeof junk, info.sourceAddress, info.sourcePort);
    });

    inventory::DeviceTable table;
    const auto result = cli::RunOneShotSearch(options, table);
    responder.join();
    ASSERT_TRUE(result.sent) << result.error;
    ASSERT_EQ(request.size(), 300u);
    EXPECT_EQ(request[0], 0x02);
    EXPECT_EQ(request[23], 250);
    EXPECT_EQ(result.datagrams, 3);
    ASSERT_EQ(table.count(), 2);

    std::ostringstream out;
    cli::PrintTable(out, table, true);
    const std::string text = out.str();
    EXPECT_EQ(
        text.substr(0, text.find('\n')),
        "No.  Caution  Model    IP Address  MAC Address        Host Name  Kernel  AP Information");
    EXPECT_NE(
        text.find(
            "1             NX-5110  10.0.0.1    00:90:E8:00:00:01  server     V2.3    AP V1.0"),
        std::string::npos)
        << text;
}

} // namespace

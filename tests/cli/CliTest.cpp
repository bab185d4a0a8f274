#include "cli/DeviceJson.h"
#include "cli/SearchOptions.h"
#include "cli/SearchRun.h"
#include "platform/UdpSocket.h"
#include "protocol/Discovery.h"
#include "support/Replies.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

using platform::MakeIpv4;
using testsupport::MakeReply;
using testsupport::ReplyFields;

TEST(DeviceJson, KeysAndTextsAreStable) {
    ReplyFields fields;
    fields.model = "HX31S-ZETA";
    fields.addressCount = 3;
    fields.extra1 = MakeIpv4(10, 0, 1, 10);
    fields.extra2 = MakeIpv4(10, 0, 2, 10);
    fields.mac = {0x00, 0x90, 0xe8, 0xab, 0xcd, 0xef};
    fields.dhcp = 1;
    const auto record = testsupport::MakeRecord(fields);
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
    ReplyFields fields;
    fields.hostName = "caf\xe9";
    const auto record = testsupport::MakeRecord(fields);
    const std::string text = cli::DumpJson(cli::RecordToJson(record, 0));
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    EXPECT_EQ(parsed["hostName"].get<std::string>().substr(0, 3), "caf");
}

// A device on loopback answers the request; the engine collects it into the table and the
// table prints with the list's columns.
TEST(SearchRun, CollectsRepliesOnLoopback) {
    const auto loopback = MakeIpv4(127, 0, 0, 1);
    platform::UdpSocket device;
    ASSERT_TRUE(device.Create());
    ASSERT_TRUE(device.Bind(loopback, 0));

    cli::SearchRun run;
    run.targets.broadcastAddress = loopback;
    run.engine.bindAddress = loopback;
    run.engine.pcAddress = MakeIpv4(10, 77, 0, 250);
    run.engine.endpoint.localPort = 0;
    run.engine.endpoint.remotePort = device.LocalPort();
    run.duration = std::chrono::milliseconds(300);

    std::vector<std::uint8_t> request(1024);
    std::thread responder([&] {
        platform::Datagram info;
        const long got = device.ReceiveFrom(request.data(), request.size(), info);
        request.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        for (int n : {2, 1}) {
            ReplyFields fields;
            fields.device = MakeIpv4(10, 0, 0, static_cast<std::uint8_t>(n));
            fields.mac[5] = static_cast<std::uint8_t>(n);
            const auto reply = MakeReply(fields);
            device.SendTo(reply.data(), reply.size(), info.sourceAddress, info.sourcePort);
        }
        const std::uint8_t junk[10] = {};
        device.SendTo(junk, sizeof junk, info.sourceAddress, info.sourcePort);
    });

    std::ostringstream out, err;
    EXPECT_EQ(cli::RunSearch(run, out, err), 0) << err.str();
    responder.join();
    ASSERT_EQ(request.size(), 300u);
    EXPECT_EQ(request[0], 0x02);
    EXPECT_EQ(request[23], 250);

    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "No.  Caution  Model    IP Address  MAC Address        Host Name  Kernel  AP "
              "Information");
    const auto first = text.find("1             NX-5110  10.0.0.1    00:90:E8:00:00:01  server     "
                                 "V2.3    AP V1.0");
    const auto second = text.find("2             NX-5110  10.0.0.2");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
}

struct FlagCase {
    const char* name;
    cli::SearchFlags flags;
    std::string error;
    inventory::SearchMode mode;
};

TEST(SearchFlags, RulesAndMessagesOfTheDialogs) {
    using inventory::SearchMode;
    const inventory::SearchTargets stored;
    const std::vector<FlagCase> cases = {
        {"stored mode without flags", {}, "", SearchMode::Broadcast},
        {"ip list picks ip mode",
         {.ipList = "10.0.0.1, 10.0.0.5 ~ 10.0.0.9"},
         "",
         SearchMode::ByIp},
        {"equal range ends",
         {.ipList = "10.0.0.9~10.0.0.9"},
         "The IP Address is invalid.",
         SearchMode::ByIp},
        {"limited broadcast in list",
         {.ipList = "255.255.255.255"},
         "The IP Address is invalid.",
         SearchMode::ByIp},
        {"rate too low",
         {.ipList = "10.0.0.1", .rate = "9"},
         "Enter an integer between 10 and 1000.",
         SearchMode::ByIp},
        {"bad MAC",
         {.macList = "00:11:22:33:44"},
         "The MAC Address is invalid.",
         SearchMode::ByMac},
        {"MAC range reversed",
         {.macRange = "02:00:00:00:00:10~02:00:00:00:00:01"},
         "The 'From' MAC address is above 'To' MAC address .",
         SearchMode::ByMac},
        {"MAC range", {.macRange = "02:00:00:00:00:01~02:00:00:00:00:10"}, "", SearchMode::ByMac},
        {"bad mode", {.mode = "arp"}, "--mode must be broadcast, ip or mac", SearchMode::Broadcast},
        {"broadcast address", {.broadcast = "10.77.255.255"}, "", SearchMode::Broadcast},
    };
    for (const auto& c : cases) {
        const auto result = cli::ApplySearchFlags(stored, c.flags);
        EXPECT_EQ(result.error, c.error) << c.name;
        if (result.Accepted()) {
            EXPECT_EQ(result.targets.mode, c.mode) << c.name;
        }
    }
}

TEST(SearchFlags, TargetsAndNotices) {
    inventory::SearchTargets stored;
    stored.mode = inventory::SearchMode::ByMac;
    auto result = cli::ApplySearchFlags(stored, {});
    ASSERT_EQ(result.notices.size(), 1u) << "no MAC selected";
    EXPECT_EQ(result.notices[0].substr(0, 28), "You didn't select any MAC ad");

    result = cli::ApplySearchFlags({}, {.ipList = "10.0.0.1,10.1.0.0~10.1.4.1", .rate = "500"});
    ASSERT_TRUE(result.Accepted());
    EXPECT_EQ(result.targets.ipList, std::vector<platform::Ipv4>{MakeIpv4(10, 0, 0, 1)});
    ASSERT_EQ(result.targets.ipRanges.size(), 1u);
    EXPECT_EQ(result.targets.ipRanges[0].to, MakeIpv4(10, 1, 4, 1));
    EXPECT_EQ(result.targets.rangeRate, 500);
    ASSERT_EQ(result.notices.size(), 1u);
    EXPECT_EQ(result.notices[0],
              "Issuing transmission of a range of unicast packets might  involve some security "
              "detection!");
}

} // namespace

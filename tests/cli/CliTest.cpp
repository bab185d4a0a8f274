/*
 * Tests three paths of the command-line tool: turning a discovered device record into JSON, a
 * broadcast search answered on loopback and printed as a table, and search flags read into the
 * search forms and then run. Records and reply packets come from the test support builders. Each
 * fleet gets its own TempSettings store and is made non-persistent, and its engine is bound to
 * loopback.
 */
#include "cli/DeviceJson.h"
#include "cli/SearchOptions.h"
#include "cli/SearchRun.h"
#include "platform/SettingsStore.h"
#include "platform/UdpSocket.h"
#include "protocol/Discovery.h"
#include "support/Replies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <unistd.h>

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
    // Sorted, so the comparison fixes the set of 26 keys and not their order.
    std::sort(keys.begin(), keys.end());
    const std::vector<std::string> expected = {
        "addressCount", "apInfo",         "caution",       "dhcp",       "dupIp",
        "dupMac",       "extraAddresses", "gateway",       "hostName",   "ipAddress",
        "kernelMajor",  "kernelMinor",    "locateSince",   "loggedIn",   "macAddress",
        "manual",       "missedSearches", "modelCategory", "modelName",  "netmask",
        "password",     "portOption",     "portStatus",    "reserved89", "row",
        "userName"};
    EXPECT_EQ(keys, expected);
    // Index 0 given to RecordToJson comes out as row "1", a string.
    EXPECT_EQ(json["row"], "1");
    EXPECT_EQ(json["caution"], "@ ");
    EXPECT_EQ(json["ipAddress"], "10.0.0.10");
    EXPECT_EQ(json["macAddress"], "00:90:E8:AB:CD:EF");
    // extra1 then extra2, in that order, as dotted text.
    EXPECT_EQ(json["extraAddresses"], nlohmann::json({"10.0.1.10", "10.0.2.10"}));
    EXPECT_EQ(json["kernelMajor"], 2);
    EXPECT_EQ(json["locateSince"], -1);
    EXPECT_EQ(json["userName"], "admin");
}

TEST(DeviceJson, InvalidUtf8FromADeviceStillGivesValidJson) {
    ReplyFields fields;
    // A lone 0xE9 byte is not valid UTF-8, yet dumping must still give text that parses.
    fields.hostName = "caf\xe9";
    const auto record = testsupport::MakeRecord(fields);
    const std::string text = cli::DumpJson(cli::RecordToJson(record, 0));
    // The non-throwing parse marks a failure as discarded instead of throwing.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    // Only the valid prefix is fixed. How the odd byte is written out is left open.
    EXPECT_EQ(parsed["hostName"].get<std::string>().substr(0, 3), "caf");
}

// A throwaway settings file for a fleet.
class TempSettings {
public:
    TempSettings() : store(Path()) {}
    ~TempSettings() { std::filesystem::remove(store.Path()); }
    platform::SettingsStore store;

private:
    // The pid plus a counter gives each TempSettings in a run its own path. The destructor removes
    // the file if it was written.
    static std::filesystem::path Path() {
        static int count = 0;
        return std::filesystem::temp_directory_path() /
               ("cli-settings-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    }
};

// A device on loopback answers the request of a broadcast search that the flags name; the
// search runs through the window's command and the table prints with the list's columns.
TEST(SearchRun, CollectsRepliesOnLoopback) {
    const auto loopback = MakeIpv4(127, 0, 0, 1);
    platform::UdpSocket device;
    ASSERT_TRUE(device.Create());
    // Port 0 lets the system pick a port, which is read back below as the engine's remote port.
    ASSERT_TRUE(device.Bind(loopback, 0));

    TempSettings settings;
    res::ScriptedPrompt prompt;
    cli::BlockingQueue queue;
    platform::SystemTickClock clock;
    inventory::EngineSettings engine;
    engine.bindAddress = loopback;
    // Its last octet, 250, is expected at byte 23 of the request.
    engine.pcAddress = MakeIpv4(10, 77, 0, 250);
    engine.endpoint.localPort = 0;
    engine.endpoint.remotePort = device.LocalPort();
    commands::Fleet fleet(settings.store, prompt, queue, clock, engine);
    // Paired with the check below that no settings file is written.
    fleet.SetPersistent(false);

    const auto search = cli::ReadSearchFlags({.broadcast = "127.0.0.1"});
    ASSERT_TRUE(search);
    cli::SearchRun run;
    // Bounds how long the run collects replies.
    run.duration = std::chrono::milliseconds(300);

    std::vector<std::uint8_t> request(1024);
    std::thread responder([&] {
        platform::Datagram info;
        const long got = device.ReceiveFrom(request.data(), request.size(), info);
        // A failed receive leaves an empty request, so the size check fails instead of reading
        // stale bytes.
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
    // The responder is joined only after the run, because it blocks until the request arrives.
    EXPECT_EQ(cli::RunSearch(fleet, queue, *search, prompt, run, out, err), 0) << err.str();
    responder.join();
    ASSERT_EQ(request.size(), 300u);
    EXPECT_EQ(request[0], 0x02);
    EXPECT_EQ(request[23], 250);
    EXPECT_FALSE(std::filesystem::exists(settings.store.Path())) << "the search saves nothing";

    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "No.  Caution  Model    IP Address  MAC Address        Host Name  Kernel  AP "
              "Information");
    // Columns are padded to the widths of the list, so the whole first row is compared as text.
    const auto first = text.find("1             NX-5110  10.0.0.1    00:90:E8:00:00:01  server     "
                                 "V2.3    AP V1.0");
    const auto second = text.find("2             NX-5110  10.0.0.2");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
}

// The flags are typed into the search forms: the edit rules refuse entries as they are read,
// the OK rules of the forms refuse the rest when the command runs, with the dialogs' messages.
TEST(SearchFlags, RulesAndMessagesOfTheDialogs) {
    using inventory::SearchMode;
    // A non-empty error means reading the flags fails. No mode means the stored mode is kept and
    // nothing runs. formMessages must equal the prompt's texts exactly and in order.
    struct Case {
        const char* name;
        cli::SearchFlags flags;
        std::string error;                     // from reading the flags
        std::optional<SearchMode> mode;        // what they pick
        std::vector<std::string> formMessages; // what the command's form says on OK
        bool refusedAtOk = false;
    };
    const std::vector<Case> cases = {
        {"stored mode without flags", {}, "", std::nullopt, {}},
        {"ip list picks ip mode",
         {.ipList = "127.0.0.1, 127.0.0.5 ~ 127.0.0.9"},
         "",
         SearchMode::ByIp,
         {}},
        {"equal range ends", {.ipList = "10.0.0.9~10.0.0.9"}, "The IP Address is invalid.", {}, {}},
        {"limited broadcast in list",
         {.ipList = "255.255.255.255"},
         "The IP Address is invalid.",
         {},
         {}},
        {"rate too low",
         {.ipList = "127.0.0.1", .rate = "9"},
         "",
         SearchMode::ByIp,
         {"Enter an integer between 10 and 1000."},
         true},
        {"bad MAC", {.macList = "00:11:22:33:44"}, "The MAC Address is invalid.", {}, {}},
        {"MAC range reversed",
         {.macRange = "02:00:00:00:00:10~02:00:00:00:00:01"},
         "",
         SearchMode::ByMac,
         {"The 'From' MAC address is above 'To' MAC address ."},
         true},
        {"MAC range",
         {.macRange = "02:00:00:00:00:01~02:00:00:00:00:10"},
         "",
         SearchMode::ByMac,
         {}},
        {"MAC list of none",
         {.mode = "mac"},
         "",
         SearchMode::ByMac,
         {"You didn't select any MAC address in the 'Select MAC addresses' area. \nPlease "
          "don't forget to choose them in the next time."}},
        {"bad mode", {.mode = "arp"}, "--mode must be broadcast, ip or mac", {}, {}},
        {"broadcast address", {.broadcast = "127.0.0.255"}, "", SearchMode::Broadcast, {}},
        {"wide ranges",
         {.ipList = "127.0.0.1,127.1.0.0~127.1.4.1", .rate = "1000"},
         "",
         SearchMode::ByIp,
         {"Issuing transmission of a range of unicast packets might  involve some security "
          "detection!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto search = cli::ReadSearchFlags(c.flags);
        // Reading fails with the dialog's message and is marked as bad input.
        if (!c.error.empty()) {
            ASSERT_FALSE(search);
            EXPECT_EQ(search.failure().detail, c.error);
            EXPECT_TRUE(search.failure().badInput);
            continue;
        }
        ASSERT_TRUE(search) << search.failure().detail;
        EXPECT_EQ(search->mode, c.mode);
        // Without flags the stored mode stays, so there is no form to run.
        if (!c.mode) {
            continue;
        }
        // A fresh store, prompt and fleet for each case, so messages and targets do not carry
        // over.
        TempSettings settings;
        res::ScriptedPrompt prompt;
        cli::BlockingQueue queue;
        platform::SystemTickClock clock;
        inventory::EngineSettings engine;
        engine.bindAddress = MakeIpv4(127, 0, 0, 1);
        engine.endpoint.localPort = 0;
        engine.endpoint.remotePort = 9; // discard: nothing answers
        commands::Fleet fleet(settings.store, prompt, queue, clock, engine);
        fleet.SetPersistent(false);
        // The pacer ignores every time point it is given, so sending a range adds no waiting here.
        fleet.engine().SetPacer([](inventory::WalkClock::time_point) {});
        fleet.StartDiscovery(false, false);
        const auto searched = cli::RunFlagSearch(fleet, prompt, *search);
        // The wide-range warning is only a message: that case still completes.
        EXPECT_EQ(prompt.Texts(), c.formMessages);
        // When refused at OK, the result is a failure marked as bad input, as reading errors are.
        // Otherwise the search ends Done with the fleet's target mode set to the one the flags
        // picked.
        if (c.refusedAtOk) {
            ASSERT_FALSE(searched);
            EXPECT_TRUE(searched.failure().badInput);
        } else {
            ASSERT_TRUE(searched);
            EXPECT_EQ(*searched, commands::Completion::Done);
            EXPECT_EQ(fleet.targets().mode, *c.mode);
        }
    }
}

} // namespace

// The configuration server's fault list is the one source of the fault names: the README's table,
// the fleet keys and the control command all follow it.

#include "config/ConfigFaults.h"
#include "Modules.h"
#include "config/ConfigSettings.h"
#include "config/Subnegotiation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace sim::config {
namespace {

// A set, so the comparisons ignore order and repeated names.
std::set<std::string> ListedFaults() {
    std::set<std::string> names;
    for (const FaultInfo& fault : FaultList()) {
        names.insert(std::string(fault.name));
    }
    return names;
}

// The README path comes from the SIM_CONFIG_README macro; the test fails outright if the file
// cannot be opened.
TEST(ConfigFaults, ReadmeTableNamesExactlyTheFaultList) {
    std::ifstream in(SIM_CONFIG_README);
    ASSERT_TRUE(in) << SIM_CONFIG_README;
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    // The rows of the table under "Fault switches": "| `name` | effect |".
    const auto section = readme.find("Fault switches");
    ASSERT_NE(section, std::string::npos);
    // The search for the table's first row starts at the heading, so the blank line between
    // heading and table does not cut the table short.
    const auto end = readme.find("\n\n", readme.find("\n|", section));
    const std::string table = readme.substr(section, end - section);
    // Takes the backquoted name in the first column of each row.
    const std::regex row(R"(\n\| `(\w+)` \|)");
    std::set<std::string> documented;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
         it != std::sregex_iterator(); ++it) {
        documented.insert((*it)[1]);
    }
    EXPECT_EQ(documented, ListedFaults());
    // The run-time command names the switches it takes: "`config-fault DEVICE|all a|b on|off`".
    const std::string prefix = "`config-fault DEVICE|all ";
    const auto command = readme.find(prefix);
    ASSERT_NE(command, std::string::npos);
    const auto names = command + prefix.size();
    // The text between the prefix and " on|off`" is the list of names, split on '|'.
    std::stringstream usage(readme.substr(names, readme.find(" on|off`", names) - names));
    std::set<std::string> atRunTime, named;
    for (std::string name; std::getline(usage, name, '|');) {
        named.insert(name);
    }
    for (const FaultInfo& fault : FaultList()) {
        if (fault.atRunTime) {
            atRunTime.insert(std::string(fault.name));
        }
    }
    // The command lists exactly the faults that can be switched at run time.
    EXPECT_EQ(named, atRunTime);
}

// A fleet of one device whose config object holds the keys under test.
nlohmann::json Fleet(const nlohmann::json& config) {
    return {
        {"devices", {{{"modelName", "SD1101"}, {"ipAddress", "10.77.16.5"}, {"config", config}}}}};
}

TEST(ConfigFaults, FleetKeysAreTheFaultNames) {
    std::vector<DeviceState> devices;
    std::string error;
    for (const FaultInfo& fault : FaultList()) {
        // Switches with a flag take true; the others take the text "middle".
        const nlohmann::json value = fault.flag != nullptr ? nlohmann::json(true) : "middle";
        ASSERT_TRUE(LoadDevices(Fleet({{fault.name, value}}), devices, error))
            << fault.name << ": " << error;
        if (fault.flag != nullptr) {
            // flag is a pointer to a member of the device's faults, so the loaded value can be
            // checked by name.
            EXPECT_TRUE(devices.at(0).faults.*fault.flag) << fault.name;
        }
    }
    // A misspelled key is refused and named in the error.
    EXPECT_FALSE(LoadDevices(Fleet({{"refusePasword", true}}), devices, error));
    EXPECT_NE(error.find("unknown key \"refusePasword\""), std::string::npos) << error;
}

TEST(ConfigFaults, ControlCommandTakesTheRunTimeSwitches) {
    const auto server = MakeConfigServer();
    std::string error;
    ASSERT_TRUE(server->Load(Fleet(nlohmann::json::object()), error)) << error;
    for (const FaultInfo& fault : FaultList()) {
        std::string reply;
        ASSERT_TRUE(server->Command({"config-fault", "all", std::string(fault.name), "on"}, reply));
        // The reply begins with "ok" exactly for the run-time switches.
        EXPECT_EQ(reply.rfind("ok", 0) == 0, fault.atRunTime) << fault.name << ": " << reply;
    }
    std::string reply;
    // The unknown device is reported without regard to the fault name.
    server->Command({"config-fault", "10.77.16.6", "garbage", "on"}, reply);
    EXPECT_EQ(reply, "error: no such device 10.77.16.6");
}

TEST(ConfigFaults, FirstSendLength) {
    // 10 bytes of one item, then a 7-byte item: the IAC SE nearest the middle ends the first.
    Bytes batch;
    AppendSubnegotiation(batch, 0x65, {0, 0, 0x25, 0x80});
    AppendSubnegotiation(batch, 0x66, {8});
    // 10 + 7 bytes.
    ASSERT_EQ(batch.size(), 17u);
    struct Case {
        std::string split;
        bool reset;
        std::size_t length;
    };
    // No split sends the whole 17; "middle" gives 8; a number gives that many bytes, but 99 is
    // beyond the batch and gives all 17; a reset with no split gives 8, as "middle" does.
    const Case cases[] = {
        {"", false, 17}, {"middle", false, 8}, {"iac-se", false, 9},
        {"3", false, 3}, {"99", false, 17},    {"", true, 8},
    };
    for (const Case& c : cases) {
        Faults faults;
        faults.split = c.split;
        faults.resetMidExchange = c.reset;
        EXPECT_EQ(FirstSendLength(faults, batch), c.length)
            << "split \"" << c.split << "\", reset " << c.reset;
    }
}

} // namespace
} // namespace sim::config

// portelle-cli vcom over a Devices.ini of the test's own: the list in both formats, the port
// verbs' input checks, and a redirector that is not there (this build has none): the failure is
// told, the exit status is 1 and the file keeps the port as it was.

#include "cli/Command.h"
#include "support/CliRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;

using Outcome = testsupport::CliOutcome;

// RunCliWith returns the exit status with the captured out and err, which every assertion below
// reads.
Outcome RunVcom(std::vector<std::string> args) {
    return testsupport::RunCliWith(std::move(args));
}

class VcomCli : public ::testing::Test {
protected:
    // The Devices.ini lists one device with two ports: port 1 is mapped to COM5 on TCP port 4660
    // in mode 1 and restored, and port 2 is unmapped (MapCOM=0) and disabled. The pid in the
    // directory name keeps test processes run side by side apart.
    VcomCli() {
        dir_ = fs::temp_directory_path() / ("vcom-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        ini_ = (dir_ / "Devices.ini").string();
        std::ofstream(ini_) << "[Device1]\nMODEL=SD1102\nIP=10.0.0.5\nHOSTNAME=unit\nAPPLY=1\n"
                               "PORTS=2\nDOWNLOADTYPE=1\n"
                               "Port1MapCOM=COM5\nPort1Local=4660\nPort1Mode=1\nPort1Restore=1\n"
                               "Port2MapCOM=0\nPort2Enable=0\n[TOTAL]\nDEVICES=1\n";
        // No redirector answers here and none can be started: an installed one must not be.
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        ::setenv("PORTELLE_REDIRECTOR", (dir_ / "no-redirector").c_str(), 1);
    }
    // The two variables are removed so that later tests in the same process see the environment as
    // it was.
    ~VcomCli() override {
        ::unsetenv("PORTELLE_REDIRECTOR");
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::string ini_;
};

TEST_F(VcomCli, ListsAsJsonAndTable) {
    // In JSON, APPLY=1 shows as applied true, Port1Mode=1 shows as "server", and MapCOM=0 shows as
    // a null com.
    const Outcome json = RunVcom({"vcom", "list", "--devices-ini", ini_, "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["ip"], "10.0.0.5");
    EXPECT_EQ(list[0]["model"], "SD1102");
    EXPECT_EQ(list[0]["applied"], true);
    EXPECT_EQ(list[0]["ports"][0], nlohmann::json({{"port", 1},
                                                   {"com", "COM5"},
                                                   {"tcpPort", 4660},
                                                   {"mode", "server"},
                                                   {"restore", true},
                                                   {"enabled", true}}));
    EXPECT_TRUE(list[0]["ports"][1]["com"].is_null());
    EXPECT_EQ(list[0]["ports"][1]["enabled"], false);

    // Without --format the list is printed as a table.
    const Outcome table = RunVcom({"vcom", "list", "--devices-ini", ini_});
    ASSERT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("Mapping"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("COM5         TCP port = 4660, Server Mode"), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("[Disabled]"), std::string::npos) << table.out;
}

// Unknown ports, unknown addresses and a bad --mode value are bad input (status 2) and are found
// before any redirector is asked. Enabling an enabled port, and every change that needs the
// missing redirector, gives status 1. The disable case runs twice so that both lines of its
// failure report are checked.
TEST_F(VcomCli, PortVerbsCheckTheirInputAndTellARedirectorFailure) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"vcom", "map", "--ip", "10.0.0.5", "--port", "3", "--com", "COM7"},
         2,
         "no listed device has port 3 at 10.0.0.5"},
        {{"vcom", "map", "--ip", "10.0.0.9", "--port", "1", "--com", "COM7"},
         2,
         "no listed device"},
        {{"vcom", "enable", "--ip", "10.0.0.5", "--port", "1"}, 1, "the port is already enabled"},
        {{"vcom", "disable", "--ip", "10.0.0.5", "--port", "1"},
         1,
         "The port redirector failed: cannot reach the redirector at "},
        {{"vcom", "disable", "--ip", "10.0.0.5", "--port", "1"},
         1,
         "Done before the failure: nothing"},
        {{"vcom", "map", "--ip", "10.0.0.5", "--port", "1", "--com", "none"},
         1,
         "The port redirector failed"},
        {{"vcom", "map", "--ip", "10.0.0.5", "--port", "1", "--com", "COM7", "--mode", "both"},
         2,
         "--mode"},
        {{"vcom", "remove", "--ip", "10.0.0.6"}, 2, "no listed device at 10.0.0.6"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The ini option is inserted after "vcom" and the nested verb, so it always follows the
        // verb it belongs to.
        args.insert(args.begin() + 2, {"--devices-ini", ini_});
        const Outcome outcome = RunVcom(args);
        EXPECT_EQ(outcome.status, c.status) << args[1] << " " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    // Nothing changed in the file.
    const Outcome json = RunVcom({"vcom", "list", "--devices-ini", ini_, "--format", "json"});
    const auto list = nlohmann::json::parse(json.out);
    EXPECT_EQ(list[0]["ports"][0]["com"], "COM5");
    EXPECT_EQ(list[0]["ports"][0]["enabled"], true);
}

TEST_F(VcomCli, AFileThatCannotBeReadIsBadInput) {
    // Passing the directory as the ini file gives status 2 and an error that mentions a folder.
    const Outcome outcome = RunVcom({"vcom", "list", "--devices-ini", dir_.string()});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("folder"), std::string::npos) << outcome.err;
}

} // namespace

// The network shortcuts over a recording launcher: which program gets which argument vector,
// and the messages when a terminal, the Telnet client or the web port is missing.

#include "commands/ToolCommands.h"
#include "DeviceCommandFixture.h"
#include "platform/TcpSocket.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using commands::Completion;
using Argv = std::vector<std::string>;

// Fixture whose launcher starts nothing: it records each argument vector in started_, answers the
// existence check from installed_ and reads variables from environment_, so every test decides
// which programs and variables are present.
class ToolCommandsTest : public testsupport::DeviceCommandTest {
protected:
    ToolCommandsTest() {
        // The vector is recorded before failStart_ is checked, so a refused start still shows in
        // started_ and the test can see which program was tried.
        launcher_.start = [this](const Argv& argv) -> platform::Result<> {
            started_.push_back(argv);
            if (failStart_) {
                return platform::Fail("Permission denied");
            }
            return {};
        };
        // std::set<std::string> with its default comparator takes no string_view in count, hence
        // the copy into a std::string for the lookup.
        launcher_.exists = [this](std::string_view name) {
            return installed_.count(std::string(name)) != 0;
        };
        // A missing key gives nullopt, so an unset variable stays distinct from one set to the
        // empty string; the ping cases check both.
        launcher_.variable = [this](const char* name) -> std::optional<std::string> {
            const auto it = environment_.find(name);
            return it == environment_.end() ? std::nullopt : std::optional(it->second);
        };
    }

    tools::Launcher launcher_;
    // One entry per start request, in the order the commands made them.
    std::vector<Argv> started_;
    std::set<std::string> installed_;
    std::map<std::string, std::string> environment_;
    // Makes every start fail with "Permission denied", after it has been recorded.
    bool failStart_ = false;
};

// A TERMINAL that names an installed program wins; an unset, empty or uninstalled one falls back
// to x-terminal-emulator; with nothing installed the command fails and the message names
// x-terminal-emulator.
TEST_F(ToolCommandsTest, PingRunsInTheChosenTerminalWithTheAddressAsAnArgument) {
    Load({Device(9)}, {0});
    struct Case {
        std::optional<std::string> terminalVariable;
        std::set<std::string> installed;
        std::optional<std::string> terminal; // nothing: no terminal, the message
    };
    const std::vector<Case> cases = {
        {"myterm", {"myterm", "x-terminal-emulator"}, "myterm"},
        {"gone", {"x-terminal-emulator"}, "x-terminal-emulator"},
        {std::nullopt, {"x-terminal-emulator"}, "x-terminal-emulator"},
        {"", {"x-terminal-emulator"}, "x-terminal-emulator"},
        {"gone", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The fixture lives for the whole loop, so each case clears what the previous one
        // recorded.
        started_.clear();
        prompt_.shown.clear();
        environment_.clear();
        if (c.terminalVariable) {
            environment_["TERMINAL"] = *c.terminalVariable;
        }
        installed_ = c.installed;
        const auto result = commands::Ping(*fleet_, prompt_, launcher_);
        if (!c.terminal) {
            EXPECT_FALSE(result);
            EXPECT_TRUE(started_.empty());
            ASSERT_EQ(prompt_.shown.size(), 1u);
            EXPECT_NE(prompt_.shown[0].text.find("x-terminal-emulator"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(result);
        ASSERT_EQ(started_.size(), 1u);
        // The address goes in as its own argument, $1, and the closing prompt as $2, with "ping"
        // filling $0 under sh -c, so neither is spliced into the shell text.
        const Argv expected = {*c.terminal,
                               "-e",
                               "sh",
                               "-c",
                               "ping -c 4 -- \"$1\"; printf '\\n%s' \"$2\"; read -r _",
                               "ping",
                               "10.77.16.9",
                               "Press Enter to continue . . . "};
        EXPECT_EQ(started_[0], expected);
        EXPECT_TRUE(prompt_.shown.empty());
    }
}

// Row 0 is focused and row 1 is selected, so no row is both; all three commands answer
// NotAvailable even with every program installed, and nothing is launched or shown.
TEST_F(ToolCommandsTest, NothingRunsWithoutAFocusedSelectedRow) {
    Load({Device(1), Device(2)}, {1});
    fleet_->selection().focused = 0; // focused but not selected
    installed_ = {"x-terminal-emulator", "telnet", "xdg-open"};
    EXPECT_EQ(*commands::Ping(*fleet_, prompt_, launcher_), Completion::NotAvailable);
    EXPECT_EQ(*commands::ConfigByTelnet(*fleet_, prompt_, launcher_), Completion::NotAvailable);
    EXPECT_EQ(*commands::ConfigByBrowser(*fleet_, prompt_, launcher_), Completion::NotAvailable);
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(ToolCommandsTest, TelnetInATerminalOrTheMessageWhenNoClientIsInstalled) {
    Load({Device(3)}, {0});
    installed_ = {"x-terminal-emulator"};
    // Only the terminal is installed, so the Telnet client is missing: false, no start and one
    // message.
    EXPECT_FALSE(commands::ConfigByTelnet(*fleet_, prompt_, launcher_));
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(prompt_.Texts(),
              std::vector<std::string>{"The system is above Windows XP.\n Please copy telnet.exe "
                                       "to  %WINDIR%ystem32 for 32-bit OS;  %WINDIR%ysWoW64 for "
                                       "64-bit OS! "});

    // Once the client is installed, the second half checks only its own messages.
    installed_.insert("telnet");
    prompt_.shown.clear();
    ASSERT_TRUE(commands::ConfigByTelnet(*fleet_, prompt_, launcher_));
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0], (Argv{"x-terminal-emulator", "-e", "telnet", "10.77.16.3"}));
    EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(ToolCommandsTest, BrowserOpensThePageWhetherOrNotTheWebPortAnswers) {
    // A real listening socket on loopback, on a port the system picks, so the web port check finds
    // it open.
    platform::TcpSocket web;
    ASSERT_TRUE(web.Create());
    ASSERT_TRUE(web.Listen(kLoopback, 0, 4));
    auto device = Device(1);
    device.ipAddress = kLoopback;
    Load({device}, {0});
    installed_ = {"xdg-open"};
    commands::ToolOptions options;
    // A short time base keeps the port check quick.
    options.timing.timeBaseMs = 20;
    options.webPort = web.LocalPort();
    ASSERT_TRUE(commands::ConfigByBrowser(*fleet_, prompt_, launcher_, options));
    EXPECT_TRUE(prompt_.shown.empty());
    ASSERT_EQ(started_.size(), 1u);
    // The page opened carries no port even though webPort was set for the check.
    EXPECT_EQ(started_[0], (Argv{"xdg-open", "http://127.0.0.1"}));

    // A closed port: the connection's messages, then 562, and the page all the same.
    const std::uint16_t closed = web.LocalPort();
    // After Close nothing listens on the port, so the next check is refused.
    web.Close();
    options.webPort = closed;
    started_.clear();
    ASSERT_TRUE(commands::ConfigByBrowser(*fleet_, prompt_, launcher_, options));
    ASSERT_FALSE(prompt_.shown.empty());
    EXPECT_EQ(prompt_.shown.back().text, "The device is not capable with web function.");
    ASSERT_EQ(started_.size(), 1u);
    // The failed check leaves the engine idle.
    EXPECT_TRUE(fleet_->engine().idle());

    // A browser that cannot be started is told, naming the program.
    failStart_ = true;
    prompt_.shown.clear();
    // With failStart_ set the launcher refuses, and the command returns false with the message as
    // the last one shown.
    options.webPort = 0;
    EXPECT_FALSE(commands::ConfigByBrowser(*fleet_, prompt_, launcher_, options));
    EXPECT_EQ(prompt_.shown.back().text, "xdg-open could not be started: Permission denied");
}

// nicSelection 0 starts netloom with no argument; with nicSelection 2 nicBindIp is passed; the
// program path is the given directory plus "/netloom".
TEST_F(ToolCommandsTest, NetloomGetsTheBoundAdapterAddressOnlyWhenOneIsChosen) {
    auto& options = fleet_->options();
    options.nicSelection = 0;
    options.nicBindIp = "10.77.0.250";
    ASSERT_TRUE(commands::StartNetloom(*fleet_, prompt_, launcher_, "/opt/portelle"));
    options.nicSelection = 2;
    ASSERT_TRUE(commands::StartNetloom(*fleet_, prompt_, launcher_, "/opt/portelle"));
    ASSERT_EQ(started_.size(), 2u);
    EXPECT_EQ(started_[0], (Argv{"/opt/portelle/netloom"}));
    EXPECT_EQ(started_[1], (Argv{"/opt/portelle/netloom", "10.77.0.250"}));
}

} // namespace

// Starting programs with an argument vector: fake programs on PATH record the vector they got,
// so text full of shell metacharacters must arrive as one argument and run nothing.

#include "platform/Launch.h"
#include "tools/NetworkTools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class LaunchTest : public ::testing::Test {
protected:
    // Each test gets its own folder, named by process id and test name, so parallel runs and
    // successive tests never share recordings; its bin folder is put first on PATH so the fake
    // programs shadow real ones, and RECORD_DIR tells the fake scripts where to write.
    LaunchTest() {
        dir_ = fs::temp_directory_path() /
               ("launch-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears a folder that a crashed earlier run with the same id and test name may have left
        // behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        const char* path = std::getenv("PATH");
        oldPath_ = path != nullptr ? path : "";
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + oldPath_).c_str(), 1);
        ::setenv("RECORD_DIR", dir_.c_str(), 1);
        // Both are faked for every test: TerminalProgram falls back to x-terminal-emulator, and
        // the metacharacter test also opens xdg-open.
        for (const char* name : {"x-terminal-emulator", "xdg-open"}) {
            Fake(name);
        }
    }
    // setenv changes the whole process, so PATH is restored and RECORD_DIR dropped before the next
    // test starts.
    ~LaunchTest() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        ::unsetenv("RECORD_DIR");
        fs::remove_all(dir_);
    }

    // A program that writes its arguments, NUL-separated, to $RECORD_DIR/<name>.args.
    void Fake(const std::string& name) {
        const fs::path script = dir_ / "bin" / name;
        // Quoting "$@" keeps each argument whole, and NUL separates them because no argument can
        // contain one; writing to .tmp and then renaming makes the file appear complete, since
        // Recorded starts reading as soon as it exists.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "out=\"$RECORD_DIR/$(basename \"$0\").args\"\n"
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                                 "mv \"$out.tmp\" \"$out\"\n";
        // owner_all includes the execute bit; the plain file in the last test lacks it and so is
        // not found as a program.
        fs::permissions(script, fs::perms::owner_all);
    }

    // The arguments a fake program recorded (waits up to 5 s for it to run).
    std::vector<std::string> Recorded(const std::string& name) {
        const fs::path file = dir_ / (name + ".args");
        // 500 polls of 10 ms give the 5 s limit; if the file never appears the stream fails to
        // open and an empty vector comes back, so the comparison fails instead of hanging.
        for (int k = 0; k < 500 && !fs::exists(file); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        // Every argument is followed by a NUL, so splitting on NUL yields no trailing empty
        // element.
        while (std::getline(in, arg, '\0')) {
            args.push_back(arg);
        }
        return args;
    }

    fs::path dir_;
    std::string oldPath_;
};

TEST_F(LaunchTest, MetacharactersReachTheProgramAsOneArgument) {
    // If any part of this passed through a shell, the commands or the redirect would create pwned,
    // pwned2, pwned3 or y in the working folder, which the loop below checks.
    const std::string hostile =
        "unit; touch pwned && $(touch pwned2) `touch pwned3` | x > y 'q\" *";
    const auto terminal = tools::TerminalProgram(tools::SystemLauncher());
    ASSERT_EQ(terminal, "x-terminal-emulator");
    // dir_ is the working folder of the launched program, so any relative file a shell created
    // would land where the test looks.
    ASSERT_TRUE(platform::Launch(tools::InTerminal(*terminal, {"telnet", hostile}), dir_));
    EXPECT_EQ(Recorded("x-terminal-emulator"), (std::vector<std::string>{"-e", "telnet", hostile}));

    ASSERT_TRUE(platform::Launch({"xdg-open", "http://" + hostile}, dir_));
    EXPECT_EQ(Recorded("xdg-open"), (std::vector<std::string>{"http://" + hostile}));
    for (const char* file : {"pwned", "pwned2", "pwned3", "y"}) {
        EXPECT_FALSE(fs::exists(dir_ / file)) << file;
    }
}

// TERMINAL is used only when it names a program found on PATH; an unknown name falls back to the
// default.
TEST_F(LaunchTest, TheTerminalVariableWinsWhenItNamesAProgram) {
    Fake("myterm");
    ::setenv("TERMINAL", "myterm", 1);
    EXPECT_EQ(tools::TerminalProgram(tools::SystemLauncher()), "myterm");
    ::setenv("TERMINAL", "no-such-terminal", 1);
    EXPECT_EQ(tools::TerminalProgram(tools::SystemLauncher()), "x-terminal-emulator");
    ::unsetenv("TERMINAL");
}

// A bare name is looked up on PATH, a full path is checked directly, and an empty argument vector
// fails.
TEST_F(LaunchTest, AMissingOrUnrunnableProgramFailsNamingIt) {
    const auto missing = platform::Launch({"no-such-program-here", "x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure().detail, "no-such-program-here: not found");
    EXPECT_FALSE(platform::Launch({}));
    std::ofstream(dir_ / "bin" / "plain") << "not a program\n";
    EXPECT_FALSE(platform::FindProgram("plain")); // not executable
    EXPECT_TRUE(platform::FindProgram("xdg-open"));
    EXPECT_TRUE(platform::FindProgram((dir_ / "bin" / "xdg-open").string()));
}

} // namespace

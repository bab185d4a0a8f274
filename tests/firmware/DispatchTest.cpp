// The form's file check, the failure messages, and the external download programs: their argument
// vectors (an image path with blanks stays one argument), the 85 s wait shown as time left, and a
// clear message when a program is missing.

#include "commands/FirmwareCommand.h"
#include "firmware/ExternalPrograms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace firmware;

// Records every status text. When cancelAt10 is set, it reports Cancel from the tenth poll on.
// While cancelAt10 is false the && skips the increment, so polls is still 0 when cancelling is
// switched on later.
class CountingProgress final : public ProgressIndicator {
public:
    std::vector<std::string> statuses;
    bool cancelAt10 = false;
    int polls = 0;
    void Open() override {}
    void SetRange(std::uint64_t) override {}
    void SetCaption(const std::string&) override {}
    void SetStatus(const std::string& s) override { statuses.push_back(s); }
    void SetPosition(std::uint64_t) override {}
    bool PollCancel() override { return cancelAt10 && ++polls >= 10; }
    void ClearCancel() override {}
    void Close() override {}
};

// The extensions .hex, upper-case .BIN and .dld pass, while .txt, a .bak after .hex, a missing
// file and a directory fail. The path that is not chosen always names the readable ap.hex, so only
// the chosen field decides.
TEST(FirmwareFormTest, TheChosenPathMustNameAnImageThatCanBeRead) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("portelle-fwform-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"ap.hex", "K.BIN", "x.dld", "notes.txt", "ap.hex.bak"}) {
        std::ofstream(dir / name) << "x";
    }
    struct Case {
        bool kernel;
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {false, (dir / "ap.hex").string(), true},
        {true, (dir / "K.BIN").string(), true},
        {false, (dir / "x.dld").string(), true},
        {false, (dir / "notes.txt").string(), false},
        {false, (dir / "ap.hex.bak").string(), false},
        {false, (dir / "missing.hex").string(), false},
        {true, dir.string(), false},
    };
    for (const Case& c : cases) {
        commands::FirmwareFormState state;
        state.kernelChosen = c.kernel;
        (c.kernel ? state.kernelPath : state.apPath) = c.path;
        (c.kernel ? state.apPath : state.kernelPath) = (dir / "ap.hex").string();
        res::ScriptedPrompt prompt;
        const commands::OkVerdict verdict = commands::FirmwareOkRule(state, prompt);
        EXPECT_EQ(verdict.accepted, c.accepted) << c.path;
        // A rejected path puts the focus on the field that was chosen and shows exactly one
        // message naming that firmware.
        if (!c.accepted) {
            EXPECT_EQ(verdict.focusField,
                      c.kernel ? commands::kFirmwareKernelField : commands::kFirmwareApField);
            EXPECT_EQ(prompt.Texts(), std::vector<std::string>{
                                          c.kernel ? "The file name of Kernel firmware is invalid!"
                                                   : "The file name of AP firmware is invalid!"});
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(FirmwareMessagesTest, EachResultHasItsMessage) {
    inventory::DeviceRecord device;
    platform::SetFieldText(device.modelName, "NX-5110");
    device.ipAddress = platform::MakeIpv4(10, 77, 16, 5);
    EXPECT_EQ(FailureMessage(kRejectedForModel, device),
              "The firmware is unmatched with the model NX-5110 (10.77.16.5).\nPlease use the "
              "correct firmware version!");
    EXPECT_EQ(FailureMessage(kMagicRefused, device), "Illegal magic string!");
    EXPECT_EQ(FailureMessage(kCredentialsRefused, device),
              "The username or password to the model NX-5110 (10.77.16.5) is invalid!");
    EXPECT_EQ(FailureMessage(kFailed, device),
              "The file hasn't been downloaded to NX-5110 (10.77.16.5).\nPlease try it later!");
}

// The password holds a blank, a semicolon and $(x), and the image path holds blanks. Each stays
// one argument, exactly as given.
TEST(ExternalProgramsTest, ArgumentVectorsWaitAndMissingPrograms) {
    TransferDevice device;
    device.ipAddress = platform::MakeIpv4(10, 77, 16, 7);
    device.userName = "admin";
    device.password = "p w;$(x)";
    const std::filesystem::path image = "/tmp/my images/ap v2.dld";
    EXPECT_EQ(QsDownloaderArguments(device, image),
              (std::vector<std::string>{"/tmp/my images/ap v2.dld", "10.77.16.7"}));
    EXPECT_EQ(
        ZetaDownloaderArguments(device, image),
        (std::vector<std::string>{"10.77.16.7", "/tmp/my images/ap v2.dld", "admin", "p w;$(x)"}));

    res::ScriptedPrompt prompt;
    CountingProgress progress;
    int slept = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    // Three injected functions: a sleep that only counts, a locator that finds only the Zeta
    // program, and a start function that records the program and its arguments and reports
    // success.
    SystemDownloaders downloaders(
        [&](std::chrono::milliseconds) { ++slept; },
        [](std::string_view name) {
            return name == kZetaDownloader ? std::filesystem::path("/opt/x/hxdl32.exe")
                                           : std::filesystem::path();
        },
        [&](const std::filesystem::path& program, const std::vector<std::string>& arguments) {
            started.emplace_back(program.string(), arguments);
            return true;
        });
    EXPECT_EQ(downloaders.StartZeta(device, image, progress, prompt), kStartedExternally);
    // 85 sleeps, with the status counting down from "85 s" to "1 s", and the program is started
    // once.
    EXPECT_EQ(slept, 85);
    EXPECT_EQ(progress.statuses.front(), "85 s");
    EXPECT_EQ(progress.statuses.back(), "1 s");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "/opt/x/hxdl32.exe");
    EXPECT_EQ(prompt.Texts().back(),
              "The download was handed to /opt/x/hxdl32.exe; it goes on in that program.");

    // Missing: a failure that names the file; Cancel during the wait starts nothing.
    EXPECT_EQ(downloaders.StartQs(device, image, prompt), kFailed);
    EXPECT_NE(prompt.Texts().back().find("qs8402_linux_dl_v2.exe was not found"),
              std::string::npos);
    // Cancel is now reported on the tenth poll, before the wait ends. The start function is not
    // called again, so started keeps its single entry.
    progress.cancelAt10 = true;
    EXPECT_EQ(downloaders.StartZeta(device, image, progress, prompt), kFailed);
    EXPECT_EQ(started.size(), 1u);
}

} // namespace

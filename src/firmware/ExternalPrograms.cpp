/*
 * Starts the two external download programs. It builds each program's argument vector, locates the
 * program through find_, starts it through spawn_ without waiting, and tells the user what
 * happened. Before the ZETA program starts, a countdown of kZetaWaitSeconds runs on the device's
 * progress indicator. find_ and spawn_ default to the companion lookup and SpawnDetached, so a
 * test can replace either one.
 */
#include "firmware/ExternalPrograms.h"

#include "platform/Files.h"
#include "platform/Launch.h"
#include "resources/StringTable.h"

namespace firmware {

std::vector<std::string> QsDownloaderArguments(const TransferDevice& device,
                                               const std::filesystem::path& image) {
    return {image.string(), platform::FormatIpv4(device.ipAddress)};
}

std::vector<std::string> ZetaDownloaderArguments(const TransferDevice& device,
                                                 const std::filesystem::path& image) {
    return {platform::FormatIpv4(device.ipAddress), image.string(), device.userName,
            device.password};
}

bool SpawnDetached(const std::filesystem::path& program,
                   const std::vector<std::string>& arguments) {
    // argv[0] is the program path itself, followed by the given arguments.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return static_cast<bool>(platform::Launch(argv));
}

SystemDownloaders::SystemDownloaders(std::function<void(std::chrono::milliseconds)> sleep,
                                     Find find, Spawn spawn)
    : sleep_(std::move(sleep)), find_(std::move(find)), spawn_(std::move(spawn)) {
    // An empty function passed in means the default is used.
    if (!find_) {
        find_ = [](std::string_view name) {
            return platform::FindCompanion(name, PORTELLE_SHARE_DIR);
        };
    }
    if (!spawn_) {
        spawn_ = &SpawnDetached;
    }
}

int SystemDownloaders::Start(std::string_view name, const std::vector<std::string>& arguments,
                             res::UserPrompt& prompt) {
    const std::filesystem::path program = find_(name);
    const std::string text(name);
    // An empty path means the program was not found; the message then lists both the executable's
    // directory and the share folder.
    if (program.empty()) {
        const std::filesystem::path beside = platform::ExecutableDirectory();
        prompt.Message(res::Format(res::kExternalDownloaderMissing, text.c_str(),
                                   (beside.string() + " and " PORTELLE_SHARE_DIR).c_str()),
                       res::Icon::Warning);
        return kFailed;
    }
    // A start failure instead names the folder where the program was found.
    if (!spawn_(program, arguments)) {
        prompt.Message(res::Format(res::kExternalDownloaderMissing, text.c_str(),
                                   program.parent_path().string().c_str()),
                       res::Icon::Warning);
        return kFailed;
    }
    prompt.Message(res::Format(res::kExternalDownloaderStarted, program.string().c_str()),
                   res::Icon::Information);
    // kStartedExternally counts as success even though the program's outcome is never seen.
    return kStartedExternally;
}

int SystemDownloaders::StartQs(const TransferDevice& device, const std::filesystem::path& image,
                               res::UserPrompt& prompt) {
    return Start(kQsDownloader, QsDownloaderArguments(device, image), prompt);
}

int SystemDownloaders::StartZeta(const TransferDevice& device, const std::filesystem::path& image,
                                 ProgressIndicator& progress, res::UserPrompt& prompt) {
    // The device needs time before the program may talk to it: shown as progress with the
    // seconds left; Cancel ends the wait and starts nothing.
    progress.Open();
    // Positions run from 0 to kZetaWaitSeconds-1 and never reach the full range. The status counts
    // down from 85 s to 1 s. Cancel is polled before each one-second sleep and closes the progress
    // without starting anything.
    progress.SetRange(kZetaWaitSeconds);
    for (int second = 0; second < kZetaWaitSeconds; ++second) {
        progress.SetPosition(static_cast<std::uint64_t>(second));
        progress.SetStatus(std::to_string(kZetaWaitSeconds - second) + " s");
        if (progress.PollCancel()) {
            progress.Close();
            return kFailed;
        }
        sleep_(std::chrono::seconds(1));
    }
    progress.Close();
    return Start(kZetaDownloader, ZetaDownloaderArguments(device, image), prompt);
}

} // namespace firmware

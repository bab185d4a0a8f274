#pragma once
// The maker's two external download programs, looked up beside the program and in the installed
// share folder, started with an argument vector (never through a shell) and not waited for.

#include "firmware/Dispatch.h"

#include <functional>
#include <string>
#include <vector>

namespace firmware {

inline constexpr std::string_view kQsDownloader = "qs8402_linux_dl_v2.exe";
inline constexpr std::string_view kZetaDownloader = "hxdl32.exe";
inline constexpr int kZetaWaitSeconds = 85;

// The argument vectors (after the program itself).
std::vector<std::string> QsDownloaderArguments(const TransferDevice& device,
                                               const std::filesystem::path& image);
std::vector<std::string> ZetaDownloaderArguments(const TransferDevice& device,
                                                 const std::filesystem::path& image);

class SystemDownloaders final : public ExternalDownloaders {
public:
    using Spawn = std::function<bool(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments)>;
    using Find = std::function<std::filesystem::path(std::string_view name)>;
    // The ZETA program's wait of 85 s is shown on the device's progress (time left, Cancel ends
    // it); `sleep` waits one step.
    explicit SystemDownloaders(std::function<void(std::chrono::milliseconds)> sleep, Find find = {},
                               Spawn spawn = {});
    int StartQs(const TransferDevice& device, const std::filesystem::path& image,
                res::UserPrompt& prompt) override;
    int StartZeta(const TransferDevice& device, const std::filesystem::path& image,
                  ProgressIndicator& progress, res::UserPrompt& prompt) override;

private:
    int Start(std::string_view name, const std::vector<std::string>& arguments,
              res::UserPrompt& prompt);

    std::function<void(std::chrono::milliseconds)> sleep_;
    Find find_;
    Spawn spawn_;
};

// Starts `program` with `arguments` and does not wait for it; false when it could not start.
bool SpawnDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace firmware

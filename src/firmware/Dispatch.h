#pragma once
// One device's firmware download: the transfer chosen by the device's category (probed when the
// device does not tell it), the confirmation of the QS categories, the ZETA attempts and the
// hand-over to the maker's external download programs.

#include "config/ConfigConnection.h"
#include "config/ModelTable.h"
#include "firmware/FramedTransfer.h"
#include "firmware/HeaderTransfers.h"
#include "firmware/Progress.h"
#include "inventory/DeviceRecord.h"
#include "resources/UserPrompt.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace firmware {

// The two external download programs. A started program counts as success; one that cannot be
// found or started is a failure the user is told about.
class ExternalDownloaders {
public:
    virtual ~ExternalDownloaders() = default;
    // The QS program: image path, then the address.
    virtual int StartQs(const TransferDevice& device, const std::filesystem::path& image,
                        res::UserPrompt& prompt) = 0;
    // The ZETA program: address, image path, user name, password; after the device's wait,
    // shown on `progress`.
    virtual int StartZeta(const TransferDevice& device, const std::filesystem::path& image,
                          ProgressIndicator& progress, res::UserPrompt& prompt) = 0;
};

struct DispatchTiming {
    std::chrono::milliseconds beforeTransfer{250};
    std::chrono::milliseconds zetaSettle{10'000};
    std::chrono::milliseconds betweenAttempts{1'000};
    int zetaAttempts = 10;
    unsigned probeMs = 2000;
    HeaderTiming header;
    config::ConnectionTiming connection;
    // The ports, changed only by tests.
    std::uint16_t framedPort = kFramedPort;
    std::uint16_t sizeHeaderPort = kSizeHeaderPort;
    std::uint16_t credentialNormalPort = kCredentialNormalPort;
    std::uint16_t credentialSpecialPort = kCredentialSpecialPort;
};

struct DispatchContext {
    res::UserPrompt& prompt;
    ProgressIndicator& progress;
    ExternalDownloaders& external;
    const config::ModelTable& models;
    AuthorizeDevice authorize;
    DispatchTiming timing;
    // Sleeps (tests pass one that only counts).
    std::function<void(std::chrono::milliseconds)> sleep;
    // Called once the download is past its confirmation (asked or not), before anything is sent.
    std::function<void()> pastConfirmation{};
    // Set when the image is refused before sending (result kImageUnfit): why.
    std::string refusal{};
};

struct DownloadRequest {
    inventory::DeviceRecord device; // a snapshot
    std::filesystem::path image;
    bool kernelImage = false;
    bool confirm = true; // the QS categories ask before sending
};

TransferDevice TransferDeviceOf(const inventory::DeviceRecord& record);

// The result codes of Progress.h.
int DispatchDownload(DownloadRequest request, DispatchContext& context);

// The message for a result that is not a success; `refusal` is the image check's reason.
std::string FailureMessage(int result, const inventory::DeviceRecord& device,
                           const std::string& refusal = {});

} // namespace firmware

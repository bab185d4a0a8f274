#pragma once
// The two transfers of the QS devices: a size header (1 to 4 bytes) or a fixed credential header
// (36 or 40 bytes), then the image in 512-byte blocks, each acknowledged by a reply that starts
// with 'a'. The credential-header devices then report "S001" (flash erased) and "S002" (done).
// Both run over an open configuration connection; every wait is a number of steps of `stepMs`
// (a second in the product), polling the progress window for cancel after each.

#include "config/ConfigConnection.h"
#include "firmware/FramedTransfer.h"
#include "firmware/Progress.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace firmware {

inline constexpr std::uint16_t kSizeHeaderPort = 55950;
inline constexpr std::uint16_t kCredentialNormalPort = 55955;
inline constexpr std::uint16_t kCredentialSpecialPort = 55950;
inline constexpr std::size_t kHeaderBlock = 512;

struct HeaderTiming {
    unsigned stepMs = 1000;
    // How many steps one block's acknowledgement may take (the devices answer at once; a bound
    // keeps a dead link from hanging the transfer).
    unsigned blockSteps = 30;
    unsigned responseSteps = 300; // the credential header's first answer
    unsigned roundSteps = 60;     // one round of the completion signal
    int rounds = 5;
};

// The image size, least significant byte first, up to its most significant non-zero byte.
std::vector<std::uint8_t> SizeHeader(std::uint64_t size);

enum class CredentialVariant { Normal, Special };
std::vector<std::uint8_t> CredentialHeader(std::uint32_t size, CredentialVariant variant,
                                           bool kernelImage);

int SizeHeaderTransfer(config::ConfigConnection& connection, const TransferDevice& device,
                       const std::filesystem::path& image, ProgressIndicator& progress,
                       const HeaderTiming& timing = {});

struct CredentialOutcome {
    int result = kFailed;
    // The device closed the connection right after the header: the normal variant hands the job
    // to the external download program.
    bool handToExternal = false;
};
CredentialOutcome CredentialHeaderTransfer(config::ConfigConnection& connection,
                                           const TransferDevice& device,
                                           const std::filesystem::path& image,
                                           CredentialVariant variant, bool kernelImage,
                                           ProgressIndicator& progress,
                                           const HeaderTiming& timing = {});

} // namespace firmware

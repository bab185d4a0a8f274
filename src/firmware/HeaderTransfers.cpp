/*
 * Runs the two header-first uploads of the QS devices over an open configuration connection. Each
 * transfer reads the whole image, opens a ProgressSession, sends its header and waits for a first
 * reply that starts with 'a'. It then hands the image to SendBlocks, which needs a reply starting
 * with 'a' after every block. WaitForData is the only waiting step: it polls the connection in
 * steps of timing.stepMs, and the credential transfer also uses it for the completion signals
 * after the last block.
 */
#include "firmware/HeaderTransfers.h"

#include "resources/StringTable.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace firmware {

namespace {

// Fails only when the file cannot be opened; an empty file yields an empty vector, which the
// transfers send as a header with no blocks.
std::optional<std::vector<std::uint8_t>> ReadImage(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

enum class Waited { Data, Silent, Closed, Cancelled };

// Waits up to `steps` steps for data; after each silent step the progress window is polled and
// shows the status with the seconds waited. `steps` 0: no limit.
Waited WaitForData(config::ConfigConnection& connection, ProgressIndicator& progress,
                   const std::string& status, unsigned steps, const HeaderTiming& timing,
                   std::vector<std::uint8_t>& chunk) {
    // With steps 0 the condition is always true, so only data, a closed connection or a cancel
    // ends the wait.
    for (unsigned step = 1; steps == 0 || step <= steps; ++step) {
        const long n = connection.Poll(timing.stepMs, chunk);
        if (n > 0) {
            return Waited::Data;
        }
        if (n < 0) {
            return Waited::Closed;
        }
        if (progress.PollCancel()) {
            return Waited::Cancelled;
        }
        // The counter is the time waited, not the step number: with stepMs 1000, step 3 shows "3",
        // and with stepMs 500 it shows "1".
        progress.SetStatus(status + "      " + std::to_string(step * timing.stepMs / 1000));
    }
    return Waited::Silent;
}

// The image in 512-byte blocks, each answered with a reply that starts with 'a'.
bool SendBlocks(config::ConfigConnection& connection, const std::vector<std::uint8_t>& image,
                ProgressIndicator& progress, const HeaderTiming& timing) {
    std::vector<std::uint8_t> chunk;
    // A 1300-byte image goes out as 512, 512 and 276 bytes, and the progress moves to 1024 and
    // then 1300 after the last two.
    for (std::size_t at = 0; at < image.size(); at += kHeaderBlock) {
        const std::size_t length = std::min(kHeaderBlock, image.size() - at);
        if (!connection.Send(std::span(image.data() + at, length))) {
            return false;
        }
        progress.SetPosition(at + length);
        // Cancel is checked after the block is sent but before its reply is awaited, so a
        // cancelled transfer leaves one block unacknowledged.
        if (progress.PollCancel()) {
            return false;
        }
        chunk.clear();
        if (WaitForData(connection, progress, {}, timing.blockSteps, timing, chunk) !=
                Waited::Data ||
            chunk.empty() || chunk[0] != 'a') {
            return false;
        }
    }
    return true;
}

// Opens the progress window for the image; closes it again on every path out.
class ProgressSession {
public:
    // The range is the image size, matching the byte positions that SendBlocks reports.
    ProgressSession(ProgressIndicator& progress, const std::filesystem::path& image,
                    const TransferDevice& device, std::size_t size)
        : progress_(progress) {
        progress_.Open();
        progress_.SetRange(size);
        progress_.SetCaption(DownloadCaption(image, device));
    }
    // Closing in the destructor covers every early return of the transfers. Copying is deleted so
    // the window is closed exactly once.
    ~ProgressSession() { progress_.Close(); }
    ProgressSession(const ProgressSession&) = delete;
    ProgressSession& operator=(const ProgressSession&) = delete;

private:
    ProgressIndicator& progress_;
};

} // namespace

std::vector<std::uint8_t> SizeHeader(std::uint64_t size) {
    std::vector<std::uint8_t> header;
    // The loop stops at the first shift that leaves nothing, not at the first zero byte, so inner
    // zeros stay: 65536 gives {0x00, 0x00, 0x01}, and a size of 0 gives an empty header.
    for (int i = 0; i < 4 && (size >> (8 * i)) != 0; ++i) {
        header.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    }
    return header;
}

std::vector<std::uint8_t> CredentialHeader(std::uint32_t size, CredentialVariant variant,
                                           bool kernelImage) {
    std::vector<std::uint8_t> header;
    // The three fields are 8, 8 and 16 characters long, 32 bytes in all, so the 4-byte size makes
    // 36 bytes and the Special suffix makes 40.
    for (const std::string_view field : {"vlpm8190", "vtkrmq38", "hnezwdtbl 379539"}) {
        header.insert(header.end(), field.begin(), field.end());
    }
    platform::ByteWriter writer(header);
    writer.Le32(size);
    if (variant == CredentialVariant::Special) {
        writer.U8(kernelImage ? 'l' : 'r').U8(0).U8(0).U8(0);
    }
    return header;
}

int SizeHeaderTransfer(config::ConfigConnection& connection, const TransferDevice& device,
                       const std::filesystem::path& image, ProgressIndicator& progress,
                       const HeaderTiming& timing) {
    const auto bytes = ReadImage(image);
    if (!bytes) {
        return kFailed;
    }
    ProgressSession session(progress, image, device, bytes->size());
    const std::vector<std::uint8_t> header = SizeHeader(bytes->size());
    // An empty image has an empty header, which is not sent at all; the transfer then waits for
    // the erase answer as usual.
    if (!header.empty() && !connection.Send(header)) {
        return kFailed;
    }
    const std::string erasing(res::Text(res::kEraseFlashWaiting));
    progress.SetStatus(erasing);
    std::vector<std::uint8_t> chunk;
    // The erase wait has no step limit; only data, a closed connection or a cancel ends it.
    if (WaitForData(connection, progress, erasing, 0, timing, chunk) != Waited::Data ||
        chunk.empty() || chunk[0] != 'a') {
        return kFailed;
    }
    return SendBlocks(connection, *bytes, progress, timing) ? 1 : kFailed;
}

CredentialOutcome CredentialHeaderTransfer(config::ConfigConnection& connection,
                                           const TransferDevice& device,
                                           const std::filesystem::path& image,
                                           CredentialVariant variant, bool kernelImage,
                                           ProgressIndicator& progress,
                                           const HeaderTiming& timing) {
    const auto bytes = ReadImage(image);
    if (!bytes) {
        return {};
    }
    ProgressSession session(progress, image, device, bytes->size());
    if (!connection.Send(
            CredentialHeader(static_cast<std::uint32_t>(bytes->size()), variant, kernelImage))) {
        return {};
    }
    const std::string waiting(res::Text(res::kWaitingForResponse));
    progress.SetStatus(waiting);
    std::vector<std::uint8_t> chunk;
    switch (WaitForData(connection, progress, waiting, timing.responseSteps, timing, chunk)) {
    case Waited::Closed:
        // A close during the first wait succeeds only for the Normal variant, which reports the
        // hand-over to the external program. For Special it fails like silence or a cancel.
        if (variant == CredentialVariant::Normal) {
            return {1, true};
        }
        return {};
    case Waited::Data:
        if (!chunk.empty() && chunk[0] == 'a') {
            break;
        }
        return {};
    default:
        return {};
    }
    if (!SendBlocks(connection, *bytes, progress, timing)) {
        return {};
    }
    const std::string complete(res::Text(res::kWaitingForComplete));
    progress.SetStatus(complete);
    // The round counter only grows on silence, so "S001" replies can keep the loop going without
    // using up rounds.
    for (int round = 0; round < timing.rounds;) {
        chunk.clear();
        const Waited waited =
            WaitForData(connection, progress, complete, timing.roundSteps, timing, chunk);
        if (waited == Waited::Cancelled) {
            return {};
        }
        if (waited != Waited::Data) {
            ++round; // silence or a closed connection: the round counts
            if (waited == Waited::Closed) {
                return {}; // nothing more can come on a closed connection
            }
            continue;
        }
        // Compares only the first min(chunk, signal) bytes. A reply shorter than four bytes is
        // compared over its own length, so "S0" already counts as "S001", which is tested first.
        const auto same = [&](std::string_view signal) {
            return std::equal(chunk.begin(),
                              chunk.begin() +
                                  static_cast<long>(std::min(chunk.size(), signal.size())),
                              signal.begin());
        };
        if (same("S001")) {
            progress.SetStatus(complete + "\n" + std::string(res::Text(res::kEraseFlashComplete)));
            continue; // this round does not count
        }
        if (same("S002")) {
            progress.SetStatus(complete + "\n" +
                               std::string(res::Text(res::kUpdateFirmwareComplete)));
            return {1, false};
        }
        return {};
    }
    return {};
}

} // namespace firmware

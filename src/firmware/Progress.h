#pragma once
// What a firmware transfer shows while it runs: the "Download Firmware" window in portelle, a
// progress line on the terminal in portelle-cli, a recorder in the tests.

#include <cstdint>
#include <string>

namespace firmware {

// Results of a download: positive success, 0 failure, and the device's refusals.
inline constexpr int kFailed = 0;
inline constexpr int kRejectedForModel = -1;
inline constexpr int kMagicRefused = -2;
inline constexpr int kCredentialsRefused = -3;
inline constexpr int kCommitted = 8;
// The image does not fit the device (form, records or size): refused before anything is sent.
inline constexpr int kImageUnfit = -4;
// Handed to an external download program, which goes on by itself (counted as success).
inline constexpr int kStartedExternally = 2;

class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;
    virtual void Open() = 0;
    virtual void SetRange(std::uint64_t total) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetStatus(const std::string& status) = 0;
    virtual void SetPosition(std::uint64_t position) = 0;
    // True once Cancel (or Esc) was pressed since the window opened or the flag was cleared.
    virtual bool PollCancel() = 0;
    virtual void ClearCancel() = 0;
    virtual void Close() = 0;
};

} // namespace firmware

#pragma once
// The texts of the configuration connection and the serial-port exchanges, by their catalogue
// entries. Message-box texts come first, debug-log lines after.

#include "resources/StringTable.h"

namespace config::text {

// Message boxes of the connect procedure. The first names the whole retry sequence.
inline constexpr const char* kConnectRetryFailed = res::Text(res::kConnectRetryFailed).data();
inline constexpr const char* kSetsockoptError = res::Text(res::kSetsockoptError).data();
inline constexpr const char* kConnectFailed = res::Text(res::kConnectFailed).data();

// Debug log only.
inline constexpr const char* kSocketFailed = res::Text(res::kLogSocketFailed).data();
inline constexpr const char* kSendFailed = res::Text(res::kLogSendFailed).data();
inline constexpr const char* kSendLengthMismatch = res::Text(res::kLogSendLengthMismatch).data();
inline constexpr const char* kConnectionClosed = res::Text(res::kLogConnectionClosed).data();
inline constexpr const char* kReceiveFailed = res::Text(res::kLogReceiveFailed).data();

// The port pages' per-port failure text, used when a write is judged to have failed.
inline constexpr const char* kSetComFailed = res::Text(res::kSetComFailed).data();

} // namespace config::text

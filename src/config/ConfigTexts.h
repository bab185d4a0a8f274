#pragma once
// The texts of the configuration connection and the serial-port exchanges, exactly as users and
// scripts know them (spacing and spelling included: never "fix" one). Message-box texts come
// first, debug-log lines after.

namespace config::text {

// Message boxes of the connect procedure. The first names the whole retry sequence.
inline constexpr char kConnectRetryFailed[] =
    "Connect failed after retry SO_RCVTIMEO from 1 sec to 8 sec";
inline constexpr char kSetsockoptError[] = "Setsockopt error, error code: %d";
inline constexpr char kConnectFailed[] = "Connect Failed, error code: %d";

// Debug log only.
inline constexpr char kSocketFailed[] = "Socket Failed";
inline constexpr char kSendFailed[] = "Send Failed";
inline constexpr char kSendLengthMismatch[] = "Send Length NOT Match!";
inline constexpr char kConnectionClosed[] = "Connection was Closed";
inline constexpr char kReceiveFailed[] = "Received Failed";

// The port pages' per-port failure text, used when a write is judged to have failed.
inline constexpr char kSetComFailed[] =
    "Can not successfully set COM properties to COM%d of the device(%s, %d.%d.%d.%d)!";

} // namespace config::text

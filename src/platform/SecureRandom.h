#pragma once
// Bytes from the operating system's secure random source (getrandom).

#include "platform/Bytes.h"
#include "platform/Result.h"

#include <string>
#include <string_view>

namespace platform {

// Fills `out` entirely; fails only when the system has no random source to offer.
Result<> SecureRandomBytes(MutableByteSpan out);

// `length` characters drawn uniformly from `alphabet` (at most 256 characters) by rejection
// sampling, so no character is likelier than another.
Result<std::string> SecureRandomText(std::size_t length, std::string_view alphabet);

} // namespace platform

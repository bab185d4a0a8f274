/*
 * Fills buffers from getrandom and builds random text from them: SecureRandomText draws 64-byte
 * pools through SecureRandomBytes until enough characters pass the rejection test.
 */
#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace platform {

Result<> SecureRandomBytes(MutableByteSpan out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // getrandom may return fewer bytes than asked and an interrupted call is retried, so the
        // loop continues from where it stopped.
        const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(std::string("getrandom: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::string> SecureRandomText(std::size_t length, std::string_view alphabet) {
    if (alphabet.empty() || alphabet.size() > 256) {
        return Fail("the alphabet must hold 1 to 256 characters");
    }
    // Bytes at or above the largest multiple of the alphabet's size are drawn again.
    const unsigned limit = 256u - 256u % static_cast<unsigned>(alphabet.size());
    std::string text;
    text.reserve(length);
    std::array<std::uint8_t, 64> pool{};
    while (text.size() < length) {
        auto drawn = SecureRandomBytes(pool);
        if (!drawn) {
            return drawn.failure();
        }
        for (const std::uint8_t byte : pool) {
            // With 62 characters the limit is 256 - 8 = 248, so bytes 248 to 255 are dropped; with
            // 256 none are. Pool bytes left once the text is long enough are discarded.
            if (byte < limit && text.size() < length) {
                text.push_back(alphabet[byte % alphabet.size()]);
            }
        }
    }
    return text;
}

} // namespace platform

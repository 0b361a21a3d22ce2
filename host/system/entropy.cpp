/*
 * Reads random bytes from the kernel and turns 18 of them into a Base64 nonce, passing on any
 * failure of the source.
 */
#include "system/entropy.h"

#include <sodium.h>
#include <sys/random.h>

#include <array>
#include <cerrno>

namespace velmo {

bool fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // getrandom may return fewer bytes than asked, so the loop continues behind those already
        // filled.
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> random_nonce() {
    std::array<std::uint8_t, 18> bytes{};
    if (!fill_random(bytes)) {
        return std::nullopt;
    }
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length of 25 includes the terminating NUL; cutting there leaves 24 characters.
    text.resize(text.find('\0'));
    return text;
}

}  // namespace velmo

#include "core/z85.h"

#include <array>

#include "system/entropy.h"

namespace velmo {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Maps a character to its digit value, or -1 for characters outside the alphabet.
constexpr std::array<int, 256> make_decoder() {
    std::array<int, 256> table{};
    for (auto& entry : table) {
        entry = -1;
    }
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    }
    return table;
}

constexpr std::array<int, 256> kDecoder = make_decoder();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) {
        return Error{"Z85 input length must be a multiple of 4 bytes"};
    }
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 4) {
        std::uint32_t value = (std::uint32_t{bytes[offset]} << 24) |
                              (std::uint32_t{bytes[offset + 1]} << 16) |
                              (std::uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
        std::array<char, 5> group{};
        for (std::size_t i = group.size(); i-- > 0;) {
            group[i] = kAlphabet[value % 85];
            value /= 85;
        }
        text.append(group.data(), group.size());
    }
    return text;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0) {
        return Error{"Z85 text length must be a multiple of 5 characters"};
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 5 * 4);
    for (std::size_t offset = 0; offset < text.size(); offset += 5) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            const int digit = kDecoder[static_cast<unsigned char>(text[offset + i])];
            if (digit < 0) {
                return Error{"Z85 text contains a character outside its alphabet"};
            }
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        if (value > 0xFFFFFFFFu) {
            return Error{"Z85 text contains a group larger than 32 bits"};
        }
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
        }
    }
    return bytes;
}

}  // namespace velmo

/*
 * Turns text into a Url and back, following the state machine of the URL standard. The input is
 * first stripped and repaired, then one loop walks it byte by byte: the state decides what a byte
 * means, and a shared buffer collects the current piece until a delimiter ends it. Host text goes
 * through a separate chain that tells IPv6, IPv4, opaque hosts and domains apart and returns one
 * normal spelling. The first failure ends the parse as an Error. The accessors at the end rebuild
 * text from the parsed fields, and origin() parses once more for blob URLs.
 */
#include "core/url.h"

#include <array>
#include <cstddef>

#include "core/ascii.h"
#include "core/percent_decode.h"
#include "core/utf8.h"

namespace velmo {
namespace {

// Bytes are read as unsigned values from 0 to 255, so -1 cannot collide with one. The character
// tests take an int for this reason and answer false for it.
constexpr int kEndOfInput = -1;

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_alphanumeric(int c) {
    return is_alpha(c) || is_digit(c);
}
bool is_hex_digit(int c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that is_hex_digit has accepted: anything else falls through to the last line
// and gives a meaningless number.
int hex_value(int c) {
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c - 'A' + 10;
}

Error invalid(std::string_view reason) {
    return Error{"invalid URL: " + std::string(reason)};
}

// ---- Percent-encoding ----------------------------------------------------------------------

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Controls, DEL and non-ASCII bytes are escaped whatever the set, so the switch has to tell only
// printable ASCII apart. The user-info set builds on the path set, which builds on the query set.
// "%" is in none of them, so escapes already in the input stay as typed and are not encoded twice.
bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) {
        return true;
    }
    const auto query = [c] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
    const auto path = [&] {
        return query() || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    };
    switch (set) {
        case EncodeSet::kC0Control:
            return false;
        case EncodeSet::kFragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::kQuery:
            return query();
        case EncodeSet::kSpecialQuery:
            // The quote is escaped for special schemes alone: "?it's" becomes "?it%27s" in an http
            // URL and stays as it is under an unknown scheme.
            return query() || c == '\'';
        case EncodeSet::kPath:
            return path();
        case EncodeSet::kUserinfo:
            return path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

// Works on single bytes, so a multi-byte UTF-8 character becomes several escapes: 0xC3 0xA9 is
// written "%C3%A9".
void percent_encode_byte(unsigned char c, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

void append_encoded(unsigned char c, EncodeSet set, std::string& out) {
    if (in_encode_set(c, set)) {
        percent_encode_byte(c, out);
    } else {
        out += static_cast<char>(c);
    }
}

// ---- Hosts ---------------------------------------------------------------------------------

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Stricter than for opaque hosts. A domain has been decoded once before this test, so a "%" still
// in it, as "%2541" leaves behind, is refused rather than decoded a second time.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// RFC 3492 decoding, only to tell whether an "xn--" label is valid Punycode.
bool is_valid_punycode(std::string_view input) {
    // Worked example for "mnchen-3ya": the part before the last "-" gives 6 literal characters.
    // The digits 29, 24 and 0 have weights 1, 35 and 1225, so i becomes 29 + 24 * 35 = 869. With
    // the new character the length is 7: n becomes 128 + 869 / 7 = 252, the code point of "ü", and
    // 869 % 7 = 1 is the position where it goes in.
    constexpr std::uint64_t kBase = 36;
    constexpr std::uint64_t kTMin = 1;
    constexpr std::uint64_t kTMax = 26;
    constexpr std::uint64_t kLimit = 0x10FFFF;
    std::uint64_t output_length = 0;
    std::size_t position = 0;
    // Without a "-" there are no literal characters and decoding starts at 0. The literals are
    // only counted, since their number is enough to validate the rest.
    if (const auto delimiter = input.rfind('-'); delimiter != std::string_view::npos) {
        output_length = delimiter;
        position = delimiter + 1;
    }
    std::uint64_t n = 128;
    std::uint64_t i = 0;
    std::uint64_t bias = 72;
    bool first = true;
    while (position < input.size()) {
        const std::uint64_t old_i = i;
        std::uint64_t weight = 1;
        // Reads one variable-length integer, least significant digit first; a digit below its
        // threshold t ends it. Input that stops before such a digit is malformed.
        for (std::uint64_t k = kBase;; k += kBase) {
            if (position >= input.size()) {
                return false;
            }
            const char c = input[position++];
            std::uint64_t digit = 0;
            if (c >= 'a' && c <= 'z') {
                digit = static_cast<std::uint64_t>(c - 'a');
            } else if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint64_t>(c - '0') + 26;
            } else {
                return false;
            }
            i += digit * weight;
            // The caps on i and weight end the decoding early, so with digits of at most 35 the
            // 64-bit arithmetic cannot overflow on a long label.
            if (i > kLimit * 64) {
                return false;
            }
            // The threshold is k - bias held between 1 and 26: with the starting bias of 72 it is
            // 1 at k = 36 and k = 72, and 26 at k = 108.
            const std::uint64_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
            if (digit < t) {
                break;
            }
            weight *= kBase - t;
            if (weight > kLimit * 64) {
                return false;
            }
        }
        // Counted before the divisions below, so they cannot divide by zero.
        ++output_length;
        // Bias adaptation.
        std::uint64_t delta = first ? (i - old_i) / 700 : (i - old_i) / 2;
        first = false;
        delta += delta / output_length;
        std::uint64_t k = 0;
        // Divides delta by 35 until it is at most 455, adding 36 to k per round. Large steps thus
        // raise the bias, and the next integer keeps its low thresholds for more digits.
        while (delta > ((kBase - kTMin) * kTMax) / 2) {
            delta /= kBase - kTMin;
            k += kBase;
        }
        bias = k + (kBase * delta) / (delta + 38);
        // A full turn through the output moves n on by one code point, and the remainder is the
        // insert position.
        n += i / output_length;
        i %= output_length;
        // Surrogates are not characters of their own, so they are refused like values beyond
        // 0x10FFFF.
        if (n > kLimit || (n >= 0xD800 && n <= 0xDFFF)) {
            return false;
        }
        // The next integer counts on from behind the character just inserted.
        ++i;
    }
    return true;
}

bool ends_in_a_number(std::string_view input);
Result<std::uint32_t> parse_ipv4(std::string_view input);

// An IPv4 number in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix); values beyond
// 32 bits are kept as "too large" rather than wrapped.
struct Ipv4Number {
    std::uint64_t value = 0;
    // False for text that is no number at all. A number that is merely too large is valid here and
    // fails later, at the range tests of parse_ipv4.
    bool valid = false;
};

// Picks the radix from the prefix and then accepts digits of that radix alone: "10" is 10, "010"
// is 8 and "0x10" is 16. Empty text, or a digit outside the radix as in "08", is invalid.
Ipv4Number parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return {};
    }
    std::uint64_t radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    // A bare "0x" counts as zero. The octal branch cannot arrive here empty, as it needs two
    // characters and removes one.
    if (input.empty()) {
        return {0, true};
    }
    std::uint64_t value = 0;
    for (const char c : input) {
        std::uint64_t digit = 0;
        if (radix == 16 && is_hex_digit(c)) {
            digit = static_cast<std::uint64_t>(hex_value(c));
        } else if (radix == 10 && is_digit(c)) {
            digit = static_cast<std::uint64_t>(c - '0');
        } else if (radix == 8 && c >= '0' && c <= '7') {
            digit = static_cast<std::uint64_t>(c - '0');
        } else {
            return {};
        }
        value = value * radix + digit;
        // 40 bits are above the largest limit of 2^32, so the range tests still refuse the number,
        // and the next multiplication cannot overflow.
        if (value > 0xFFFFFFFFFFull) {
            value = 0xFFFFFFFFFFull;  // far beyond any valid part; stop growing
        }
    }
    return {value, true};
}

// Keeps empty parts and returns at least one, so back() is valid even for empty input: "a." gives
// "a" and "". The parts are views into `input`, which must outlive them.
std::vector<std::string_view> split(std::string_view input, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = input.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, end - start));
        start = end + 1;
    }
}

// Decides whether a host has to be an IPv4 address. A last part made of digits is enough, even
// when it is no valid number: "a.08" is then handed to parse_ipv4 and refused instead of passing
// as a domain. One trailing dot is ignored.
bool ends_in_a_number(std::string_view input) {
    auto parts = split(input, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    // Past the digit test this matters for hexadecimal, such as "0x1f". An empty part, as left by
    // "a..", is invalid and gives false.
    return parse_ipv4_number(last).valid;
}

// Accepts one to four parts, and the last part fills the bytes that the earlier ones leave. In
// 1.2.3 the limit for the 3 is 2^(8 * (5 - 3)) = 65536, and the result is 1.2.0.3.
Result<std::uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split(input, '.');
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return invalid("IPv4 address with too many parts");
    }
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number.valid) {
            return invalid("IPv4 address with a part that is not a number");
        }
        numbers.push_back(number.value);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return invalid("IPv4 address part out of range");
        }
    }
    // split gives at least one part and no more than four get here, so the shift lies between 8
    // and 32 and fits in 64 bits.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) {
        return invalid("IPv4 address out of range");
    }
    std::uint64_t address = numbers.back();
    // Earlier parts take the top bytes, shifted by 24, 16 and 8. The range checks keep the parts
    // from overlapping, so adding them is enough and the sum fits in 32 bits.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Reads up to eight 16-bit pieces, given without the brackets. `compress` remembers the index
// behind a "::"; the pieces that follow are stored right there at first and moved to the end once
// their number is known. An IPv4 tail fills two pieces.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reading past the end gives kEndOfInput, so the look-ahead below needs no length checks.
    const auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : kEndOfInput;
    };
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') {
            return invalid("IPv6 address starts with a single colon");
        }
        pointer += 2;
        // The "::" takes up an index itself, so it stands for at least one zero piece.
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != kEndOfInput) {
        // Checked before a piece is stored, which keeps the index inside the array.
        if (piece_index == 8) {
            return invalid("IPv6 address with too many pieces");
        }
        // A piece consumes the colon behind it, so a colon found here is the second one of a "::".
        if (at(pointer) == ':') {
            if (compress) {
                return invalid("IPv6 address with more than one \"::\"");
            }
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        while (length < 4 && is_hex_digit(at(pointer))) {
            value = value * 0x10 + static_cast<std::uint32_t>(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0) {
                return invalid("IPv6 address with an empty IPv4 part");
            }
            // These digits were read as hexadecimal but belong to a decimal number, so step back
            // and read them again.
            pointer -= length;
            // The IPv4 part fills two pieces, so it can start at index 6 at the latest.
            if (piece_index > 6) {
                return invalid("IPv6 address with an IPv4 part too late");
            }
            std::size_t numbers_seen = 0;
            while (at(pointer) != kEndOfInput) {
                std::optional<std::uint32_t> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return invalid("IPv6 address with a malformed IPv4 part");
                    }
                }
                if (!is_digit(at(pointer))) {
                    return invalid("IPv6 address with a malformed IPv4 part");
                }
                while (is_digit(at(pointer))) {
                    const auto number = static_cast<std::uint32_t>(at(pointer) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        // The number so far is 0 and another digit follows: "0" passes, "01" does
                        // not.
                        return invalid("IPv6 address with a leading zero in its IPv4 part");
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) {
                        return invalid("IPv6 address with an IPv4 part out of range");
                    }
                    ++pointer;
                }
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece_index;
                }
            }
            if (numbers_seen != 4) {
                return invalid("IPv6 address with a short IPv4 part");
            }
            // The inner loop has used up the input, so an IPv4 part can only be the tail of the
            // address.
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == kEndOfInput) {
                return invalid("IPv6 address ends with a single colon");
            }
        } else if (at(pointer) != kEndOfInput) {
            return invalid("IPv6 address with an unexpected character");
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces behind the "::" to the end, last one first, and the zeros they swap with
    // fill the gap. For "1::2" compress is 2 and piece_index 3, so one swap exchanges address[2]
    // with address[7] and leaves 1, six zeros and 2.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return invalid("IPv6 address with too few pieces");
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is compressed to "::".
    std::optional<std::size_t> compress;
    // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below lets
    // the first of two equal runs win.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) {
            ++end;
        }
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) {
            continue;
        }
        ignore_zero = false;
        if (compress == i) {
            // A piece before the run has already written its own colon, so one more completes the
            // "::"; at index 0 there is none. For 1, six zeros and 2 the output grows as "1:", ":"
            // and "2".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        std::uint16_t value = address[i];
        // Runs at least once, so a zero piece becomes "0" rather than an empty string.
        do {
            piece.insert(piece.begin(), kHex[value & 0xF]);
            value = static_cast<std::uint16_t>(value >> 4);
        } while (value != 0);
        out += piece;
        if (i != 7) {
            out += ':';
        }
    }
    out += ']';
    return out;
}

// A host in its normal spelling together with its kind, so that set_host can store both in the Url
// at once.
struct ParsedHost {
    std::string text;
    HostKind kind = HostKind::kDomain;
};

// A host under a non-special scheme keeps its case and its escapes; what gets encoded is controls
// outside the forbidden list and non-ASCII bytes. "%" is allowed here, unlike in a domain, and an
// empty host is accepted with a kind of its own.
Result<ParsedHost> parse_opaque_host(std::string_view input) {
    for (const char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
            return invalid("forbidden character in host");
        }
    }
    std::string out;
    for (const char c : input) {
        append_encoded(static_cast<unsigned char>(c), EncodeSet::kC0Control, out);
    }
    const HostKind kind = out.empty() ? HostKind::kEmpty : HostKind::kOpaque;
    return ParsedHost{std::move(out), kind};
}

// The order of the steps matters. Brackets are recognised before anything is decoded. A domain is
// decoded and lower-cased before it is checked, so that "%2F" is seen as the "/" it stands for and
// "XN--" as "xn--". The IPv4 test comes last, on text that has passed the character checks.
Result<ParsedHost> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here, as its last character is not "]", so the substr below has two
        // brackets to remove.
        if (input.back() != ']') {
            return invalid("unclosed IPv6 address");
        }
        VELMO_ASSIGN_OR_RETURN(auto address, parse_ipv6(input.substr(1, input.size() - 2)));
        return ParsedHost{serialize_ipv6(address), HostKind::kIpv6};
    }
    if (is_opaque) {
        return parse_opaque_host(input);
    }
    const std::string domain = percent_decode_lenient(input);
    std::string ascii;
    ascii.reserve(domain.size());
    for (const char c : domain) {
        // Decoded bytes count too, so "%C3%A9" is refused just like the typed letter. This message
        // goes out without the prefix that invalid() adds.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return Error{std::string(kInternationalDomainError)};
        }
        ascii += ascii_lower(c);
    }
    if (ascii.empty()) {
        return invalid("empty host");
    }
    for (const auto label : split(ascii, '.')) {
        if (label.size() >= 4 && label.substr(0, 4) == "xn--" &&
            !is_valid_punycode(label.substr(4))) {
            return invalid("malformed Punycode label in host");
        }
    }
    for (const char c : ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return invalid("forbidden character in host");
        }
    }
    if (ends_in_a_number(ascii)) {
        VELMO_ASSIGN_OR_RETURN(auto address, parse_ipv4(ascii));
        return ParsedHost{serialize_ipv4(address), HostKind::kIpv4};
    }
    return ParsedHost{std::move(ascii), HostKind::kDomain};
}

// ---- Paths ---------------------------------------------------------------------------------

bool is_single_dot_segment(std::string_view s) {
    // Path encoding leaves "%" alone, so a dot typed as "%2e" or "%2E" arrives here unchanged and
    // has to be recognised as well.
    return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
           equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Accepts "C:" and "C|"; kPath turns the bar into a colon when this is the first segment of a file
// URL.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The drive must be a whole segment: "C:/x" and "C:?q" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
        return false;
    }
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Drops the last segment, for ".." and for relative references. A file path that consists of a
// drive keeps it, so "C:/.." stays at "C:", and an empty path stays empty, so ".." cannot climb
// above the root.
void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0])) {
        return;
    }
    if (!url.path.empty()) {
        url.path.pop_back();
    }
}

// ---- The state machine ---------------------------------------------------------------------

enum class State {
    // A scheme is tried first; text that turns out to have none is read again from the start by
    // way of kNoScheme.
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    // For URLs such as "mailto:x", whose path is kept as one string and not split into segments.
    kOpaquePath,
    kQuery,
    kFragment,
};

std::string prepare_input(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go, and so does every tab and newline.
    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) {
        --end;
    }
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        // Because these go from the middle too, "ht", a newline and "tps:" still read as "https:",
        // and the states never have to deal with them.
        if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') {
            out += raw[i];
        }
    }
    // Runs on the stripped text, so it judges the bytes as the neighbours they have become.
    return replace_invalid_utf8(out);
}

// Runs the state machine over the prepared text. `base` may be null, in which case a reference
// without a scheme is refused in kNoScheme. kRelative and kRelativeSlash read `base` without a
// test, because the paths leading to them have made one.
Result<Url> run_parser(std::string_view raw, const Url* base) {
    const std::string input = prepare_input(raw);
    const auto length = static_cast<std::ptrdiff_t>(input.size());
    // The index is signed because `pointer` can step back to -1 before the loop increments it.
    const auto at = [&](std::ptrdiff_t i) -> int {
        return i >= 0 && i < length ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)])
                                    : kEndOfInput;
    };
    const auto remaining_starts_with = [&](std::ptrdiff_t pointer, std::string_view prefix) {
        // Looks behind the byte at `pointer`, not at it. `start` may equal `length`, which leaves
        // an empty rest, but substr would throw beyond that.
        const std::ptrdiff_t start = pointer + 1;
        if (start > length) {
            return false;
        }
        return std::string_view(input).substr(static_cast<std::size_t>(start)).starts_with(prefix);
    };
    const auto rest_from = [&](std::ptrdiff_t pointer) {
        return pointer >= length
                   ? std::string_view()
                   : std::string_view(input).substr(static_cast<std::size_t>(pointer));
    };

    Url url;
    State state = State::kSchemeStart;
    // Holds the piece being read. A state empties it before handing over, except where the next
    // one continues it: the first letter of a scheme, and a drive letter that kPath takes over
    // from kFileHost.
    std::string buffer;
    // This flag and password_token_seen outlive a single "@", because the text before the host may
    // contain several.
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;

    const auto set_host = [&url](ParsedHost host) {
        url.host = std::move(host.text);
        url.host_kind = host.kind;
    };
    const auto copy_authority = [&url](const Url& from) {
        url.username = from.username;
        url.password = from.password;
        url.host = from.host;
        url.host_kind = from.host_kind;
        url.port = from.port;
    };

    // A state that has no use for the current byte steps `pointer` back by one, so the increment
    // here offers the same byte to the next state. Without the step back the byte is consumed.
    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        const int c = at(pointer);
        switch (state) {
            case State::kSchemeStart:
                if (is_alpha(c)) {
                    buffer += ascii_lower(static_cast<char>(c));
                    state = State::kScheme;
                } else {
                    state = State::kNoScheme;
                    --pointer;
                }
                break;

            case State::kScheme:
                if (is_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                    buffer += ascii_lower(static_cast<char>(c));
                } else if (c == ':') {
                    url.scheme = std::move(buffer);
                    // A moved-from string has an unspecified value, so it is cleared before it
                    // collects the next piece.
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::kFile;
                    } else if (url.is_special() && base != nullptr && base->scheme == url.scheme) {
                        // With the same special scheme as the base, "https:x" is a path relative
                        // to that base, and two slashes are needed to name a new host.
                        state = State::kSpecialRelativeOrAuthority;
                    } else if (url.is_special()) {
                        state = State::kSpecialAuthoritySlashes;
                    } else if (remaining_starts_with(pointer, "/")) {
                        state = State::kPathOrAuthority;
                        // Skips the first slash; kPathOrAuthority looks at the byte behind it,
                        // where a second slash announces a host.
                        ++pointer;
                    } else {
                        // Must be set before the state is entered, which appends through the
                        // optional. The same goes for query and fragment in the states below.
                        url.opaque_path = "";
                        state = State::kOpaquePath;
                    }
                } else {
                    buffer.clear();
                    state = State::kNoScheme;
                    // The increment makes this 0: what was read is no scheme after all, so
                    // "foo/bar" is read again from its first letter as a relative reference.
                    pointer = -1;
                }
                break;

            case State::kNoScheme:
                // A base with an opaque path has no segments to resolve against, so the one thing
                // it accepts is a new fragment.
                if (base == nullptr || (base->opaque_path && c != '#')) {
                    return invalid("missing scheme");
                }
                if (base->opaque_path && c == '#') {
                    url.scheme = base->scheme;
                    url.opaque_path = base->opaque_path;
                    url.query = base->query;
                    url.fragment = "";
                    state = State::kFragment;
                } else if (base->scheme != "file") {
                    state = State::kRelative;
                    --pointer;
                } else {
                    state = State::kFile;
                    --pointer;
                }
                break;

            case State::kSpecialRelativeOrAuthority:
                if (c == '/' && remaining_starts_with(pointer, "/")) {
                    state = State::kSpecialAuthorityIgnoreSlashes;
                    ++pointer;
                } else {
                    state = State::kRelative;
                    --pointer;
                }
                break;

            case State::kPathOrAuthority:
                if (c == '/') {
                    state = State::kAuthority;
                } else {
                    state = State::kPath;
                    --pointer;
                }
                break;

            case State::kRelative:
                // Comes first, since is_special() on the next line reads the scheme.
                url.scheme = base->scheme;
                if (c == '/' || (url.is_special() && c == '\\')) {
                    state = State::kRelativeSlash;
                } else {
                    copy_authority(*base);
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::kQuery;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::kFragment;
                    } else if (c != kEndOfInput) {
                        // Against a base path of a/b, "c" drops b and the base's query and gives
                        // a/c. An empty reference skips this branch and keeps both path and query.
                        url.query.reset();
                        shorten_path(url);
                        state = State::kPath;
                        --pointer;
                    }
                }
                break;

            case State::kRelativeSlash:
                if (url.is_special() && (c == '/' || c == '\\')) {
                    state = State::kSpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::kAuthority;
                } else {
                    // A reference that starts with one slash keeps the base's host but starts from
                    // an empty path.
                    copy_authority(*base);
                    state = State::kPath;
                    --pointer;
                }
                break;

            // Both branches lead to the same state, so the number of slashes behind a special
            // scheme does not matter: none, one or several all end in kAuthority at the first byte
            // that is not a slash.
            case State::kSpecialAuthoritySlashes:
                if (c == '/' && remaining_starts_with(pointer, "/")) {
                    state = State::kSpecialAuthorityIgnoreSlashes;
                    ++pointer;
                } else {
                    state = State::kSpecialAuthorityIgnoreSlashes;
                    --pointer;
                }
                break;

            case State::kSpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::kAuthority;
                    --pointer;
                }
                break;

            case State::kAuthority:
                if (c == '@') {
                    if (at_sign_seen) {
                        // The "@" read before was not the last one, so it belongs to the
                        // credentials: in "a@b@c" the second round appends "%40b" and the name
                        // becomes "a%40b". The user-info set leaves "%" alone, so the escape is
                        // not encoded again.
                        buffer.insert(0, "%40");
                    }
                    at_sign_seen = true;
                    for (const char b : buffer) {
                        // The first colon separates name and password, and later ones are part of
                        // the password: "a:b:c" gives "a" and "b%3Ac".
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(static_cast<unsigned char>(b), EncodeSet::kUserinfo,
                                       password_token_seen ? url.password : url.username);
                    }
                    buffer.clear();
                } else if (c == kEndOfInput || c == '/' || c == '?' || c == '#' ||
                           (url.is_special() && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) {
                        return invalid("credentials without a host");
                    }
                    // What was collected since the last "@" is the host, so go back and let kHost
                    // read it. For "a@b/" the buffer is "b"; from the "/" two steps back lead to
                    // the "@", and the increment moves on to "b". The buffer holds unencoded
                    // bytes, so its size equals the distance in the input.
                    pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::kHost;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::kHost:
                // Inside brackets a colon belongs to the IPv6 address and does not start a port.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) {
                        return invalid("missing host");
                    }
                    // The macro expands to several statements and declares a variable, so it needs
                    // the braces of this block inside the switch.
                    VELMO_ASSIGN_OR_RETURN(auto host, parse_host(buffer, !url.is_special()));
                    set_host(std::move(host));
                    buffer.clear();
                    state = State::kPort;
                } else if (c == kEndOfInput || c == '/' || c == '?' || c == '#' ||
                           (url.is_special() && c == '\\')) {
                    --pointer;
                    if (url.is_special() && buffer.empty()) {
                        return invalid("missing host");
                    }
                    VELMO_ASSIGN_OR_RETURN(auto host, parse_host(buffer, !url.is_special()));
                    set_host(std::move(host));
                    buffer.clear();
                    state = State::kPathStart;
                } else {
                    if (c == '[') {
                        inside_brackets = true;
                    } else if (c == ']') {
                        inside_brackets = false;
                    }
                    buffer += static_cast<char>(c);
                }
                break;

            case State::kPort:
                if (is_digit(c)) {
                    buffer += static_cast<char>(c);
                } else if (c == kEndOfInput || c == '/' || c == '?' || c == '#' ||
                           (url.is_special() && c == '\\')) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (const char d : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            // Tested after each digit, so a long run of digits cannot overflow the
                            // sum.
                            if (port > 65535) {
                                return invalid("port out of range");
                            }
                        }
                        // A default port is stored as no port, so an https URL with and without
                        // ":443" ends up with the same fields. A scheme without a default never
                        // matches, because default_port then returns nothing. An empty port, a
                        // colon with no digits, leaves the field unset as well.
                        if (default_port(url.scheme) == port) {
                            url.port.reset();
                        } else {
                            url.port = static_cast<std::uint16_t>(port);
                        }
                        buffer.clear();
                    }
                    state = State::kPathStart;
                    --pointer;
                } else {
                    return invalid("port is not a number");
                }
                break;

            case State::kFile:
                url.scheme = "file";
                url.host = "";
                url.host_kind = HostKind::kEmpty;
                if (c == '/' || c == '\\') {
                    state = State::kFileSlash;
                } else if (base != nullptr && base->scheme == "file") {
                    url.host = base->host;
                    url.host_kind = base->host_kind;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::kQuery;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::kFragment;
                    } else if (c != kEndOfInput) {
                        url.query.reset();
                        // A reference that names its own drive replaces the base path as a whole;
                        // otherwise only the last segment goes.
                        if (!starts_with_windows_drive_letter(rest_from(pointer))) {
                            shorten_path(url);
                        } else {
                            url.path.clear();
                        }
                        state = State::kPath;
                        --pointer;
                    }
                } else {
                    state = State::kPath;
                    --pointer;
                }
                break;

            case State::kFileSlash:
                if (c == '/' || c == '\\') {
                    state = State::kFileHost;
                } else {
                    if (base != nullptr && base->scheme == "file") {
                        url.host = base->host;
                        url.host_kind = base->host_kind;
                        // A path from the root stays on the base's drive: against C:/a, "/b" gives
                        // C:/b. A drive in the reference itself wins.
                        if (!starts_with_windows_drive_letter(rest_from(pointer)) &&
                            !base->path.empty() &&
                            is_normalized_windows_drive_letter(base->path[0])) {
                            url.path.push_back(base->path[0]);
                        }
                    }
                    state = State::kPath;
                    --pointer;
                }
                break;

            case State::kFileHost:
                if (c == kEndOfInput || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer;
                    // The buffer is not cleared in this branch: kPath reads the delimiter again
                    // and stores the drive as a segment.
                    if (is_windows_drive_letter(buffer)) {
                        // Not a host but the first path segment ("file://C:/").
                        state = State::kPath;
                    } else if (buffer.empty()) {
                        url.host = "";
                        url.host_kind = HostKind::kEmpty;
                        state = State::kPathStart;
                    } else {
                        VELMO_ASSIGN_OR_RETURN(auto host, parse_host(buffer, false));
                        // parse_host has lower-cased the name, so this comparison also catches
                        // "LOCALHOST". For a file URL it is stored like a missing host.
                        if (host.text == "localhost") {
                            url.host = "";
                            url.host_kind = HostKind::kEmpty;
                        } else {
                            set_host(std::move(host));
                        }
                        buffer.clear();
                        state = State::kPathStart;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::kPathStart:
                // A special URL enters kPath even at the end of the input, where kPath stores one
                // empty segment, so its pathname is "/". Any other URL without a path keeps no
                // segments and a pathname of "". A slash is consumed here, since it separates
                // segments and is not part of one.
                if (url.is_special()) {
                    state = State::kPath;
                    if (c != '/' && c != '\\') {
                        --pointer;
                    }
                } else if (c == '?') {
                    url.query = "";
                    state = State::kQuery;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::kFragment;
                } else if (c != kEndOfInput) {
                    state = State::kPath;
                    if (c != '/') {
                        --pointer;
                    }
                }
                break;

            case State::kPath: {
                const bool slash = c == '/' || (url.is_special() && c == '\\');
                if (c == kEndOfInput || slash || c == '?' || c == '#') {
                    // The buffer holds one encoded segment, and dot segments are resolved as they
                    // complete: "/a/../b" stores a, removes it at the second slash and ends with
                    // b.
                    if (is_double_dot_segment(buffer)) {
                        shorten_path(url);
                        if (!slash) {
                            // Without this the result would lose its final slash: "/a/b/.." has to
                            // give "/a/", not "/a".
                            url.path.emplace_back();
                        }
                    } else if (is_single_dot_segment(buffer) && !slash) {
                        // Likewise "/a/." gives "/a/"; with a slash behind it, "." adds nothing.
                        url.path.emplace_back();
                    } else if (!is_single_dot_segment(buffer)) {
                        if (url.scheme == "file" && url.path.empty() &&
                            is_windows_drive_letter(buffer)) {
                            // Just the first segment of a file path can be a drive. Storing "C|"
                            // as "C:" is what lets shorten_path and kFileSlash recognise it later.
                            buffer[1] = ':';
                        }
                        url.path.push_back(buffer);
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query = "";
                        state = State::kQuery;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::kFragment;
                    }
                } else {
                    append_encoded(static_cast<unsigned char>(c), EncodeSet::kPath, buffer);
                }
                break;
            }

            case State::kOpaquePath:
                if (c == '?') {
                    url.query = "";
                    state = State::kQuery;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::kFragment;
                } else if (c == ' ') {
                    // A space that a query or fragment follows would be lost when the URL is
                    // serialised and parsed again, so it is encoded.
                    if (remaining_starts_with(pointer, "?") ||
                        remaining_starts_with(pointer, "#")) {
                        *url.opaque_path += "%20";
                    } else {
                        *url.opaque_path += ' ';
                    }
                } else if (c != kEndOfInput) {
                    append_encoded(static_cast<unsigned char>(c), EncodeSet::kC0Control,
                                   *url.opaque_path);
                }
                break;

            case State::kQuery:
                if (c == kEndOfInput || c == '#') {
                    const EncodeSet set =
                        url.is_special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
                    for (const char b : buffer) {
                        append_encoded(static_cast<unsigned char>(b), set, *url.query);
                    }
                    buffer.clear();
                    if (c == '#') {
                        url.fragment = "";
                        state = State::kFragment;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::kFragment:
                if (c != kEndOfInput) {
                    append_encoded(static_cast<unsigned char>(c), EncodeSet::kFragment,
                                   *url.fragment);
                }
                break;
        }
        // The end of the input is a step of its own, in which states store what they have
        // collected. A state that stepped back is below `length` here, so the loop goes round
        // again and the next state sees the end too.
        if (pointer >= length) {
            break;
        }
    }
    return url;
}

}  // namespace

// Expects lower case, which kScheme has made of the input. In the parser a scheme listed here
// takes "\" as "/" and has its host read as a domain or IP address, not as opaque text.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// "file" is special but has no port, so it gets nothing, like an unknown scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

// Rebuilds the URL from its fields. A query or fragment that is present but empty still writes its
// "?" or "#", unlike in search() and hash(), so parsing the result again keeps the difference.
std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (has_credentials()) {
            out += username;
            if (!password.empty()) {
                out += ":" + password;
            }
            out += "@";
        }
        out += host_and_port();
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        // Keeps "web+demo:/.//not-a-host/" from reading back as a URL with a host.
        out += "/.";
    }
    out += pathname();
    if (query) {
        out += "?" + *query;
    }
    if (fragment) {
        out += "#" + *fragment;
    }
    return out;
}

std::string Url::protocol() const {
    return scheme + ":";
}

std::string Url::host_and_port() const {
    if (!host) {
        return "";
    }
    // run_parser does not store a scheme's default port, so a parsed URL does not show it here.
    return port ? *host + ":" + std::to_string(*port) : *host;
}

// A missing host and an empty one look the same here; the `host` field tells them apart.
std::string Url::hostname() const {
    return host.value_or("");
}

std::string Url::port_text() const {
    return port ? std::to_string(*port) : "";
}

// An opaque path comes back as stored, without a leading slash. Otherwise a segment gets a slash
// in front: "a" and "" give "/a/", and no segments give "".
std::string Url::pathname() const {
    if (opaque_path) {
        return *opaque_path;
    }
    std::string out;
    for (const auto& segment : path) {
        out += "/" + segment;
    }
    return out;
}

// A lone "?" and no query at all both give "".
std::string Url::search() const {
    return query && !query->empty() ? "?" + *query : "";
}

std::string Url::hash() const {
    return fragment && !fragment->empty() ? "#" + *fragment : "";
}

// Gives scheme, host and port for the network schemes, and "null" for the rest, file URLs
// included. A blob URL takes the origin of the URL in its path, or "null" if that does not parse.
std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = parse_url(pathname());
        // Requiring http or https here also means that the inner call cannot meet another blob
        // URL, so the recursion ends after one level.
        if (inner.ok() && (inner.value().scheme == "http" || inner.value().scheme == "https")) {
            return inner.value().origin();
        }
        return "null";
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
        scheme == "ftp") {
        return scheme + "://" + host_and_port();
    }
    return "null";
}

Result<Url> parse_url(std::string_view input) {
    return run_parser(input, nullptr);
}

// `base` has to live no longer than the call, and input with a scheme other than the base's takes
// nothing from it.
Result<Url> parse_url(std::string_view input, const Url& base) {
    return run_parser(input, &base);
}

}  // namespace velmo

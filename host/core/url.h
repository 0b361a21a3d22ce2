#pragma once

// A URL parser that follows the WHATWG URL Standard: the special schemes (http, https, ws, wss,
// ftp, file) with their host, port and path rules, and the other schemes ("mailto:",
// "javascript:", "x-apple.systempreferences:...") with opaque hosts or opaque paths.
//
// Hosts are parsed without IDNA: ASCII domains are lower-cased (as IDNA would map them) and
// labels beginning with "xn--" must be valid Punycode, but a domain with any non-ASCII code point
// (written as is or percent-encoded) is refused with kInternationalDomainError. No allow-listed
// host is an international one, so refusing them costs nothing and removes look-alike tricks.
//
// Anything that acts on a URL after checking it (an HTTP request, opening it in the browser) must
// use href() of the parsed URL, never the caller's original text, so that the checked URL and the
// used URL cannot differ.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velmo {

enum class HostKind {
    kDomain,  // an ASCII domain, lower-cased
    kIpv4,    // serialised as dotted decimal
    kIpv6,    // serialised in brackets, compressed
    kOpaque,  // the host of a non-special URL, percent-encoded
    kEmpty,   // the empty host of "file:///" and of non-special "sc:///"
};

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialised; absent for URLs without authority
    HostKind host_kind = HostKind::kEmpty;
    std::optional<std::uint16_t> port;  // absent when not given or equal to the scheme's default
    std::vector<std::string> path;      // segments, when the path is not opaque
    std::optional<std::string> opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool has_credentials() const { return !username.empty() || !password.empty(); }

    // The serialisations of the URL Standard's API.
    std::string href() const;
    std::string protocol() const;  // "https:"
    std::string host_and_port() const;
    std::string hostname() const;
    std::string port_text() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;
    // "https://host[:port]" for http(s), ws(s) and ftp; the inner URL's for "blob:"; else "null".
    std::string origin() const;
};

// The message of the failure for domains that only IDNA could convert.
inline constexpr std::string_view kInternationalDomainError =
    "invalid URL: international domain names are not supported";

// Parses an absolute URL, or a relative one against `base`.
Result<Url> parse_url(std::string_view input);
Result<Url> parse_url(std::string_view input, const Url& base);

bool is_special_scheme(std::string_view scheme);
// 80, 443, 21 for the special schemes that have one; nothing otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace velmo

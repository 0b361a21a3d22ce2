#include "core/url_pattern.h"

namespace velmo {
namespace {

Error invalid_pattern(std::string_view text, std::string_view reason) {
    return Error{"invalid URL pattern \"" + std::string(text) + "\": " + std::string(reason)};
}

bool is_scheme_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// Characters that mean something in URL Pattern syntax, or that this subset does not take.
bool has_pattern_syntax(std::string_view text) {
    return text.find_first_of("*:(){}?+\\#@ ") != std::string_view::npos;
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return invalid_pattern(text, "no scheme");
    }
    UrlPattern pattern;
    for (const char c : text.substr(0, colon)) {
        if (!is_scheme_character(c)) {
            return invalid_pattern(text, "unsupported scheme pattern");
        }
        pattern.m_scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (pattern.m_scheme.front() < 'a' || pattern.m_scheme.front() > 'z') {
        return invalid_pattern(text, "unsupported scheme pattern");
    }
    const std::string_view rest = text.substr(colon + 1);

    if (!is_special_scheme(pattern.m_scheme) || pattern.m_scheme == "file") {
        // An opaque URL, matched exactly: "x-apple.systempreferences:com.apple...".
        if (rest.empty() || rest.front() == '/' || has_pattern_syntax(rest)) {
            return invalid_pattern(text, "only an exact opaque URL is supported for this scheme");
        }
        const auto url = parse_url(text);
        if (!url.ok() || !url.value().opaque_path || url.value().href() != text) {
            return invalid_pattern(text, "not a URL in canonical form");
        }
        pattern.m_path = *url.value().opaque_path;
        return pattern;
    }

    if (!rest.starts_with("//")) {
        return invalid_pattern(text, "no host");
    }
    const std::string_view after_slashes = rest.substr(2);
    const auto path_start = after_slashes.find('/');
    if (path_start == std::string_view::npos) {
        return invalid_pattern(text, "no path (write \"/*\" for any path)");
    }
    std::string_view authority = after_slashes.substr(0, path_start);
    std::string_view path = after_slashes.substr(path_start);

    // Port: after the host, outside IPv6 brackets.
    const auto closing_bracket = authority.rfind(']');
    const auto port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos &&
        (closing_bracket == std::string_view::npos || port_colon > closing_bracket)) {
        const std::string_view port = authority.substr(port_colon + 1);
        authority = authority.substr(0, port_colon);
        if (port == "*") {
            pattern.m_port_match = PortMatch::kAny;
        } else {
            std::uint32_t value = 0;
            for (const char c : port) {
                value = c >= '0' && c <= '9' ? value * 10 + static_cast<std::uint32_t>(c - '0')
                                             : 0x10000;
                if (value > 65535) {
                    break;
                }
            }
            if (port.empty() || value > 65535) {
                return invalid_pattern(text, "unsupported port pattern");
            }
            const auto number = static_cast<std::uint16_t>(value);
            if (default_port(pattern.m_scheme) != number) {
                pattern.m_port_match = PortMatch::kExact;
                pattern.m_port = number;
            }
        }
    }

    // Host: a literal host, or "*." and a domain for every subdomain of it.
    if (authority.starts_with("*.")) {
        pattern.m_host_match = HostMatch::kSubdomains;
        authority.remove_prefix(2);
    }
    if (authority.empty() || authority.find_first_of("*@") != std::string_view::npos) {
        return invalid_pattern(text, "unsupported host pattern");
    }
    const auto host_url = parse_url(pattern.m_scheme + "://" + std::string(authority) + "/");
    if (!host_url.ok() || host_url.value().hostname() != authority ||
        host_url.value().has_credentials() || host_url.value().port) {
        return invalid_pattern(text, "host is not in canonical form");
    }
    if (pattern.m_host_match == HostMatch::kSubdomains &&
        host_url.value().host_kind != HostKind::kDomain) {
        return invalid_pattern(text, "only a domain has subdomains");
    }
    pattern.m_host = host_url.value().hostname();

    // Path: literal, with an optional final "*".
    if (path.ends_with("*")) {
        pattern.m_path_match = PathMatch::kPrefix;
        path.remove_suffix(1);
    }
    if (has_pattern_syntax(path)) {
        return invalid_pattern(text, "unsupported path pattern");
    }
    const auto path_url = parse_url("https://h" + std::string(path));
    if (!path_url.ok() || path_url.value().pathname() != path) {
        return invalid_pattern(text, "path is not in canonical form");
    }
    pattern.m_path = std::string(path);
    return pattern;
}

bool UrlPattern::matches(const Url& url) const {
    if (url.scheme != m_scheme) {
        return false;
    }
    if (!m_host) {
        return !url.host && url.opaque_path == m_path;
    }
    if (!url.host || url.opaque_path) {
        return false;
    }
    switch (m_host_match) {
        case HostMatch::kExact:
            if (*url.host != *m_host) {
                return false;
            }
            break;
        case HostMatch::kSubdomains: {
            const std::string suffix = "." + *m_host;
            const std::string& host = *url.host;
            if (url.host_kind != HostKind::kDomain || host.size() <= suffix.size() ||
                !host.ends_with(suffix)) {
                return false;
            }
            // "a..ys7.test" and ".ys7.test" name no subdomain.
            const std::string_view prefix(host.data(), host.size() - suffix.size());
            if (prefix.front() == '.' || prefix.back() == '.' ||
                prefix.find("..") != std::string_view::npos) {
                return false;
            }
            break;
        }
    }
    switch (m_port_match) {
        case PortMatch::kDefault:
            if (url.port) {
                return false;
            }
            break;
        case PortMatch::kExact:
            if (url.port != m_port) {
                return false;
            }
            break;
        case PortMatch::kAny:
            break;
    }
    const std::string pathname = url.pathname();
    switch (m_path_match) {
        case PathMatch::kExact:
            return pathname == m_path;
        case PathMatch::kPrefix:
            return pathname.starts_with(m_path);
    }
    return false;
}

bool UrlPattern::matches(std::string_view url_text) const {
    const auto url = parse_url(url_text);
    return url.ok() && matches(url.value());
}

std::string UrlPattern::text() const {
    if (!m_host) {
        return m_scheme + ":" + m_path;
    }
    std::string out = m_scheme + "://";
    if (m_host_match == HostMatch::kSubdomains) {
        out += "*.";
    }
    out += *m_host;
    switch (m_port_match) {
        case PortMatch::kDefault:
            break;
        case PortMatch::kExact:
            out += ":" + std::to_string(m_port);
            break;
        case PortMatch::kAny:
            out += ":*";
            break;
    }
    out += m_path;
    if (m_path_match == PathMatch::kPrefix) {
        out += "*";
    }
    return out;
}

}  // namespace velmo

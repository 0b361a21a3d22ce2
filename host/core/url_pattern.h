#pragma once

// URL patterns for allow-lists, matched the way the URL Pattern standard matches a pattern
// written as a URL string: on the parsed URL's scheme, host, port and path, with the query,
// fragment and credentials unrestricted. The supported pattern texts are
//
//   https://api.velmo.test/app/v1/velmo/*    exact host, default port, path prefix
//   https://*.ys7.test/*                     every subdomain of ys7.test (not ys7.test itself)
//   http://127.0.0.1:4096/app/v1/velmo/*     explicit port ("*" for any port)
//   https://open.ys7.test/api/lapp/v2/live/address/get   exact path
//   x-apple.systempreferences:com.apple.Keyboard-Settings.extension   exact opaque URL
//
// A final "*" in the path matches any remainder; no other pattern syntax (named groups, regular
// expressions, optional parts) is accepted. Matching never looks at the raw URL text: the URL is
// parsed first, so its host is the one a browser would connect to (user-info, backslashes,
// percent-encoded dot segments and upper case are resolved exactly as the URL Standard says).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/url.h"

namespace velmo {

class UrlPattern {
  public:
    enum class HostMatch { kExact, kSubdomains };
    enum class PortMatch { kDefault, kExact, kAny };
    enum class PathMatch { kExact, kPrefix };

    static Result<UrlPattern> parse(std::string_view text);

    bool matches(const Url& url) const;
    // Parses `url_text` first; text that is no URL matches nothing.
    bool matches(std::string_view url_text) const;

    // The pattern written back in its canonical form.
    std::string text() const;

  private:
    UrlPattern() = default;

    std::string m_scheme;
    // For patterns with an authority; absent for an opaque URL such as "x-apple...:...".
    std::optional<std::string> m_host;
    HostMatch m_host_match = HostMatch::kExact;
    PortMatch m_port_match = PortMatch::kDefault;
    std::uint16_t m_port = 0;
    std::string m_path;
    PathMatch m_path_match = PathMatch::kExact;
};

}  // namespace velmo

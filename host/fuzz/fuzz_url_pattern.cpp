// Feeds arbitrary pattern and URL texts to the URL parser and the pattern matcher. The input is
// "pattern\nurl"; the URL alone is also checked against the two allow-lists. Besides crashes and
// sanitizer reports it checks that
//   - a parsed URL serialises to text that parses back to the same URL, and matches the same;
//   - a pattern's canonical text parses back to the same pattern;
//   - whatever an allow-list accepts has one of the allowed schemes and hosts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/allow_lists.h"
#include "core/url.h"
#include "core/url_pattern.h"

namespace {

using velmo::AllowList;
using velmo::Url;

// Aborts instead of using assert, so the check also holds in builds with NDEBUG and the fuzzer
// records the input as a crash.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Fixed origins for both lists. check_allow_lists repeats these hosts in its expectations, so a
// change here has to be made there too.
velmo::AllowListOrigins local_origins() {
    velmo::AllowListOrigins origins;
    origins.app_api_origin = "https://api.velmo.test";
    origins.local_app_api_origin = "http://127.0.0.1:4096";
    origins.cdn_host = "cdn.velmo.test";
    origins.maker_website_origin = "https://www.velmo-group.test";
    origins.brand_website_origin = "https://www.velmo.test";
    origins.sister_brand_website_origin = "https://www.movende.test";
    origins.design_editor_origin = "https://editor.oru-design.test";
    origins.design_xr_viewer_origin = "https://xr.oru-design.test";
    origins.camera_consumer_domains = {"ys7.test", "ezviz.test", "ezvizlife.test"};
    origins.camera_open_api_origin = "https://open.ys7.test";
    return origins;
}

// Built on first use and kept, since the fuzzer calls the entry point many times in one process.
const AllowList& http_client_list() {
    static const AllowList list = velmo::http_client_allow_list(local_origins()).value();
    return list;
}

const AllowList& url_opener_list() {
    static const AllowList list = velmo::url_opener_allow_list(local_origins()).value();
    return list;
}

// Compares the parts and not just the text, so a reparse that divides the same href differently is
// noticed.
bool same_url(const Url& a, const Url& b) {
    return a.scheme == b.scheme && a.username == b.username && a.password == b.password &&
           a.host == b.host && a.port == b.port && a.path == b.path &&
           a.opaque_path == b.opaque_path && a.query == b.query && a.fragment == b.fragment;
}

// True only for a real subdomain with at least one character before the dot. For "ys7.test" (8
// characters) the host must exceed 9: "open.ys7.test" passes, while "ys7.test", ".ys7.test" and
// "notys7.test" do not.
bool ends_with_label(const std::string& host, const std::string& domain) {
    return host.size() > domain.size() + 1 && host.ends_with("." + domain);
}

// Tests one direction only: an accepted URL must fit the expectations, but a refused URL is not
// examined. A list that became too strict would go unnoticed here.
void check_allow_lists(const Url& url) {
    if (http_client_list().allows(url)) {
        static const std::set<std::string> hosts = {"api.velmo.test", "127.0.0.1", "cdn.velmo.test",
                                                    "open.ys7.test"};
        // Aborts when the host is missing, which is what makes the dereference in the next check
        // valid.
        check(url.host && hosts.contains(*url.host));
        check(url.scheme == (*url.host == "127.0.0.1" ? "http" : "https"));
        // Paths are checked apart from hosts, so an allowed path under the wrong allowed host
        // would still pass.
        check(url.pathname().starts_with("/app/v1/velmo/") ||
              url.pathname().starts_with("/velmo/app-content/") ||
              url.pathname().starts_with("/velmo/videos/ai-tutorials/") ||
              url.pathname() == "/api/lapp/v2/live/address/get");
    }
    if (url_opener_list().allows(url)) {
        // The one accepted address outside https is the keyboard settings link, which is matched
        // by prefix and skips the host checks below.
        if (url.scheme != "https") {
            check(url.href().starts_with(velmo::kKeyboardSettingsUrl));
            return;
        }
        static const std::set<std::string> hosts = {
            "cdn.velmo.test",   "www.velmo-group.test",   "www.velmo.test",
            "www.movende.test", "editor.oru-design.test", "xr.oru-design.test"};
        check(url.host && !url.port);
        check(hosts.contains(*url.host) || ends_with_label(*url.host, "ys7.test") ||
              ends_with_label(*url.host, "ezviz.test") ||
              ends_with_label(*url.host, "ezvizlife.test"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view pattern_text =
        newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
    const std::string_view url_text =
        newline == std::string_view::npos ? input : input.substr(newline + 1);

    const auto url = velmo::parse_url(url_text);
    // Filled only when the URL parses, so the later dereference has to stay under url.ok().
    std::optional<Url> reparsed;
    if (url.ok()) {
        const std::string href = url.value().href();
        auto again = velmo::parse_url(href);
        check(again.ok());
        check(again.value().href() == href);
        check(same_url(url.value(), again.value()));
        reparsed = std::move(again).value();
        check_allow_lists(url.value());
        // Both lists must decide the same for the original and its reparsed form; otherwise
        // serialising a URL could change whether it is allowed.
        check(http_client_list().allows(url.value()) == http_client_list().allows(*reparsed));
        check(url_opener_list().allows(url.value()) == url_opener_list().allows(*reparsed));
    }

    const auto pattern = velmo::UrlPattern::parse(pattern_text);
    if (pattern.ok()) {
        const auto again = velmo::UrlPattern::parse(pattern.value().text());
        check(again.ok() && again.value().text() == pattern.value().text());
        if (url.ok()) {
            // The pattern has to give one answer for both forms of the URL, and its own canonical
            // form has to agree on the original.
            check(pattern.value().matches(url.value()) == pattern.value().matches(*reparsed));
            check(pattern.value().matches(url.value()) == again.value().matches(url.value()));
        }
    }
    return 0;
}

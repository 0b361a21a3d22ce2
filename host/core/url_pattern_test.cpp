#include "core/url_pattern.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

UrlPattern pattern(std::string_view text) {
    auto parsed = UrlPattern::parse(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return std::move(parsed).value();
}

TEST(UrlPattern, MatchesOnTheParsedComponents) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        // Path prefix with a final wildcard; the query and fragment are unrestricted.
        {"https://api.velmo.test/app/v1/velmo/*", "https://api.velmo.test/app/v1/velmo/", true},
        {"https://api.velmo.test/app/v1/velmo/*",
         "https://api.velmo.test/app/v1/velmo/auth/login?next=%2F#top", true},
        {"https://api.velmo.test/app/v1/velmo/*", "https://api.velmo.test/app/v1/velmo", false},
        {"https://api.velmo.test/app/v1/velmo/*", "https://api.velmo.test/app/v1/velmox/", false},
        {"https://api.velmo.test/app/v1/velmo/*", "https://api.velmo.test/APP/v1/velmo/", false},
        {"https://api.velmo.test/app/v1/velmo/*", "https://api.velmo.test/app/v1/velmo/../x",
         false},
        // Exact path.
        {"https://open.ys7.test/api/lapp/v2/live/address/get",
         "https://open.ys7.test/api/lapp/v2/live/address/get?accessToken=t", true},
        {"https://open.ys7.test/api/lapp/v2/live/address/get",
         "https://open.ys7.test/api/lapp/v2/live/address/get/", false},
        {"https://open.ys7.test/api/lapp/v2/live/address/get",
         "https://open.ys7.test/api/lapp/v2/live/address/get2", false},
        // Ports: default only, an explicit one, or any.
        {"https://cdn.velmo.test/*", "https://cdn.velmo.test:443/x", true},
        {"https://cdn.velmo.test/*", "https://cdn.velmo.test:8443/x", false},
        {"https://cdn.velmo.test:443/*", "https://cdn.velmo.test/x", true},
        {"http://127.0.0.1:4096/app/*", "http://127.0.0.1:4096/app/x", true},
        {"http://127.0.0.1:4096/app/*", "http://127.0.0.1/app/x", false},
        {"http://127.0.0.1:4096/app/*", "http://127.0.0.1:4097/app/x", false},
        {"http://127.0.0.1:4096/app/*", "http://2130706433:4096/app/x", true},
        {"https://*.ys7.test:*/*", "https://live.ys7.test:9443/x", true},
        {"https://*.ys7.test:*/*", "https://live.ys7.test/x", true},
        // Every subdomain, but not the domain itself nor a look-alike.
        {"https://*.ys7.test/*", "https://a.ys7.test/", true},
        {"https://*.ys7.test/*", "https://a.b.ys7.test/p", true},
        {"https://*.ys7.test/*", "https://ys7.test/", false},
        {"https://*.ys7.test/*", "https://.ys7.test/", false},
        {"https://*.ys7.test/*", "https://a..ys7.test/", false},
        {"https://*.ys7.test/*", "https://evilys7.test/", false},
        {"https://*.ys7.test/*", "https://a.ys7.test.evil.test/", false},
        {"https://*.ys7.test/*", "https://a.ys7.test./", false},
        {"https://*.ys7.test/*", "http://a.ys7.test/", false},
        // Exact host only.
        {"https://www.velmo.test/*", "https://www.velmo.test/", true},
        {"https://www.velmo.test/*", "https://shop.www.velmo.test/", false},
        {"https://www.velmo.test/*", "https://WWW.Velmo.TEST/", true},
        {"https://www.velmo.test/*", "https://www.velmo.test./", false},
        {"https://www.velmo.test/*", "https://www.velmo.test@evil.test/", false},
        {"https://www.velmo.test/*", "https://evil.test\\@www.velmo.test/", false},
        {"https://www.velmo.test/*", "https://www.velmo.test\\@evil.test/", true},
        {"https://www.velmo.test/*", "https://user:pass@www.velmo.test/", true},
        {"https://www.velmo.test/*", "https://www.velmo.test%2eevil.test/", false},
        // Opaque URLs match exactly, apart from a query or fragment.
        {"x-apple.systempreferences:com.apple.Keyboard-Settings.extension",
         "x-apple.systempreferences:com.apple.Keyboard-Settings.extension", true},
        {"x-apple.systempreferences:com.apple.Keyboard-Settings.extension",
         "X-Apple.SystemPreferences:com.apple.Keyboard-Settings.extension", true},
        {"x-apple.systempreferences:com.apple.Keyboard-Settings.extension",
         "x-apple.systempreferences:com.apple.Keyboard-Settings.extension2", false},
        {"x-apple.systempreferences:com.apple.Keyboard-Settings.extension",
         "x-apple.systempreferences://com.apple.Keyboard-Settings.extension", false},
        {"x-apple.systempreferences:com.apple.Keyboard-Settings.extension",
         "x-apple.systempreferences:com.apple.Security", false},
        // Text that is no URL matches nothing.
        {"https://*.ys7.test/*", "https://a.ys7.test:99999/", false},
        {"https://*.ys7.test/*", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pattern(c.pattern).matches(std::string_view(c.url)), c.matches)
            << c.pattern << " vs " << c.url;
    }
}

TEST(UrlPattern, WritesItsCanonicalText) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTPS://api.velmo.test/app/v1/velmo/*", "https://api.velmo.test/app/v1/velmo/*"},
        {"https://cdn.velmo.test:443/*", "https://cdn.velmo.test/*"},
        {"https://*.ys7.test:*/*", "https://*.ys7.test:*/*"},
        {"http://[::1]:4096/x", "http://[::1]:4096/x"},
    };
    for (const auto& [text, canonical] : cases) {
        EXPECT_EQ(pattern(text).text(), canonical) << text;
    }
}

TEST(UrlPattern, RefusesSyntaxItDoesNotSupport) {
    for (const char* text : {
             "api.velmo.test/app/*",                 // no scheme
             "https://api.velmo.test",               // no path
             "https://*/*",                          // any host
             "https://api.*.test/*",                 // wildcard inside the host
             "https://*.127.0.0.1/*",                // subdomains of an address
             "https://API.velmo.test/*",             // host not canonical
             "https://user@api.velmo.test/*",        // credentials
             "https://api.velmo.test:99999/*",       // port out of range
             "https://api.velmo.test:80*/*",         // port pattern
             "https://api.velmo.test/app/*/velmo/",  // wildcard inside the path
             "https://api.velmo.test/:id",           // named group
             "https://api.velmo.test/(a|b)/*",       // regular expression
             "https://api.velmo.test/a/../b",        // path not canonical
             "https://api.velmo.test/a?x=1",         // query
             "https://www.vеlmo.test/*",             // non-ASCII host (Cyrillic e)
             "mailto:*",                             // opaque pattern with a wildcard
             "file:///tmp/*",                        // file URLs
         }) {
        EXPECT_FALSE(UrlPattern::parse(text).ok()) << text;
    }
}

}  // namespace
}  // namespace velmo

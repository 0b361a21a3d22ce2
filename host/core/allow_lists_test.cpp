#include "core/allow_lists.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmo {
namespace {

using nlohmann::json;
using namespace std::string_view_literals;

json read_profile(const std::string& name) {
    std::ifstream file(std::string(VELMO_SOURCE_DIR) + "/config/" + name);
    EXPECT_TRUE(file) << name;
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str());
}

AllowListOrigins profile_origins(const std::string& name) {
    auto origins = allow_list_origins_from_profile(read_profile(name));
    EXPECT_TRUE(origins.ok()) << origins.error();
    return std::move(origins).value();
}

struct Case {
    const char* description;
    std::string_view url;
    bool allowed;
};

void expect_cases(const AllowList& list, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        const auto checked = list.check(c.url);
        EXPECT_EQ(checked.ok(), c.allowed)
            << c.description << ": " << c.url << (checked.ok() ? "" : " -> " + checked.error());
    }
}

TEST(HttpClientAllowList, AllowsTheApiAndContentFoldersOnly) {
    const auto list = http_client_allow_list(profile_origins("local.json"));
    ASSERT_TRUE(list.ok()) << list.error();
    expect_cases(
        list.value(),
        {
            {"the API under its prefix", "https://api.velmo.test/app/v1/velmo/auth/login", true},
            {"the prefix itself", "https://api.velmo.test/app/v1/velmo/", true},
            {"another path of the API origin", "https://api.velmo.test/app/v1/other", false},
            {"the API origin's root", "https://api.velmo.test/", false},
            {"another host", "https://evil.test/app/v1/velmo/auth/login", false},
            {"the API over HTTP", "http://api.velmo.test/app/v1/velmo/auth/login", false},
            {"the local API", "http://127.0.0.1:4096/app/v1/velmo/auth/login", true},
            {"the local API by name", "http://localhost:4096/app/v1/velmo/auth/login", false},
            {"the local API over HTTPS", "https://127.0.0.1:4096/app/v1/velmo/auth/login", false},
            {"content modules", "https://cdn.velmo.test/velmo/app-content/modules/products.json",
             true},
            {"tutorial videos", "https://cdn.velmo.test/velmo/videos/ai-tutorials/intro.mp4", true},
            {"other CDN folders", "https://cdn.velmo.test/velmo/videos/brand/film.mp4", false},
            {"the live-address endpoint with a query",
             "https://open.ys7.test/api/lapp/v2/live/address/get?accessToken=t&source=1", true},
            {"below the live-address endpoint",
             "https://open.ys7.test/api/lapp/v2/live/address/get/x", false},
            {"another camera API", "https://open.ys7.test/api/lapp/device/list", false},
        });
}

TEST(HttpClientAllowList, RefusesTheBypassCorpus) {
    const auto list = http_client_allow_list(profile_origins("local.json"));
    ASSERT_TRUE(list.ok()) << list.error();
    expect_cases(
        list.value(),
        {
            {"allowed host as user-info", "https://api.velmo.test@evil.test/app/v1/velmo/x", false},
            {"allowed host and port as user-info",
             "https://api.velmo.test:443@evil.test/app/v1/velmo/x", false},
            {"encoded separators in user-info",
             "https://api.velmo.test%2Fapp%2Fv1%2Fvelmo%2F@evil.test/", false},
            {"trailing dot", "https://api.velmo.test./app/v1/velmo/x", false},
            {"upper-case scheme and host normalise", "HTTPS://API.VELMO.TEST/app/v1/velmo/x", true},
            {"upper-case path", "https://api.velmo.test/APP/v1/velmo/x", false},
            {"IDN look-alike (Cyrillic a)", "https://\xD0\xB0pi.velmo.test/app/v1/velmo/x", false},
            {"IDN look-alike in Punycode", "https://xn--pi-7kc.velmo.test/app/v1/velmo/x", false},
            {"full-width dot", "https://api.velmo\xE3\x80\x82test/app/v1/velmo/x", false},
            {"percent-encoded dot segments",
             "https://api.velmo.test/app/v1/velmo/%2e%2e/%2e%2e/admin", false},
            {"mixed-case encoded dot segment", "https://api.velmo.test/app/v1/velmo/%2E./x", false},
            {"backslash dot segments", "https://api.velmo.test/app/v1/velmo\\..\\..\\admin", false},
            {"an encoded slash is no separator", "https://api.velmo.test/app/v1/velmo/..%2Fadmin",
             true},
            {"explicit default port", "https://api.velmo.test:443/app/v1/velmo/x", true},
            {"explicit other port", "https://api.velmo.test:8443/app/v1/velmo/x", false},
            {"local API on another port", "http://127.0.0.1:4097/app/v1/velmo/x", false},
            {"local API in hexadecimal", "http://0x7f.0.0.1:4096/app/v1/velmo/x", true},
            {"javascript:", "javascript:fetch('https://api.velmo.test/app/v1/velmo/')", false},
            {"file:", "file:///app/v1/velmo/x", false},
            {"scheme-relative", "//api.velmo.test/app/v1/velmo/x", false},
            {"NUL in host", "https://api.velmo.test\0.evil.test/app/v1/velmo/"sv, false},
            {"allowed host in the fragment",
             "https://evil.test/#https://api.velmo.test/app/v1/velmo/", false},
            {"allowed host in the query", "https://evil.test/?https://api.velmo.test/app/v1/velmo/",
             false},
            {"subdomain of the API", "https://x.api.velmo.test/app/v1/velmo/x", false},
        });
}

TEST(HttpClientAllowList, HandsBackTheNormalisedUrlAndAQuietRefusal) {
    const auto list = http_client_allow_list(profile_origins("local.json"));
    ASSERT_TRUE(list.ok()) << list.error();
    const auto url = list.value().check(" https://API.velmo.test\\app\\v1\\ve\tlmo\\me?x=1 ");
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url.value().href(), "https://api.velmo.test/app/v1/velmo/me?x=1");

    const auto refused = list.value().check("https://user:pw@evil.test/p?token=secret#f");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "URL not allowed by the HTTP client's allow-list: https://evil.test/p");

    const auto invalid = list.value().check("https://api.velmo.test:99999/app/v1/velmo/");
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), "invalid URL: port out of range");
}

TEST(HttpClientAllowList, HasNoLocalApiInTheProductionProfile) {
    const auto list = http_client_allow_list(profile_origins("deployment.example.json"));
    ASSERT_TRUE(list.ok()) << list.error();
    expect_cases(
        list.value(),
        {
            {"the API", "https://api.velmo.example/app/v1/velmo/auth/login", true},
            {"the local API", "http://127.0.0.1:4096/app/v1/velmo/auth/login", false},
            {"the local profile's API", "https://api.velmo.test/app/v1/velmo/auth/login", false},
        });
}

TEST(UrlOpenerAllowList, OpensTheListedSitesOverHttpsOnly) {
    const auto list = url_opener_allow_list(profile_origins("local.json"));
    ASSERT_TRUE(list.ok()) << list.error();
    expect_cases(list.value(),
                 {
                     {"the brand website over HTTPS",
                      "https://www.velmo.test/stores/shanghai?from=app", true},
                     {"the brand website over HTTP", "http://www.velmo.test/", false},
                     {"mailto:", "mailto:service@velmo.test", false},
                     {"tel:", "tel:+864001234567", false},
                     {"the CDN, any path", "https://cdn.velmo.test/velmo/docs/manual.pdf", true},
                     {"the maker's website", "https://www.velmo-group.test/about", true},
                     {"the sister brand", "https://www.movende.test/", true},
                     {"the design editor", "https://editor.oru-design.test/design/123", true},
                     {"the XR viewer", "https://xr.oru-design.test/view?id=9", true},
                     {"the design sign-in page", "https://passport.oru-design.test/login", false},
                     {"the design inspiration site", "https://dreamer.oru-design.test/", false},
                     {"a camera consumer subdomain", "https://m.ys7.test/app", true},
                     {"another consumer domain", "https://www.ezviz.test/", true},
                     {"the third consumer domain", "https://i.ezvizlife.test/x", true},
                     {"a consumer domain itself", "https://ys7.test/", false},
                     {"a streaming-only domain", "https://a.ys7cloud.test/", false},
                     {"a consumer subdomain over HTTP", "http://m.ys7.test/", false},
                     {"the keyboard settings pane",
                      "x-apple.systempreferences:com.apple.Keyboard-Settings.extension", true},
                     {"another settings pane",
                      "x-apple.systempreferences:com.apple.preference.security", false},
                     {"javascript:", "javascript:alert(document.cookie)", false},
                     {"file:", "file:///etc/passwd", false},
                     {"allowed host as a prefix", "https://www.velmo.test.evil.test/", false},
                     {"allowed host as user-info", "https://www.velmo.test@evil.test/", false},
                     {"another port", "https://www.velmo.test:8443/", false},
                     {"trailing dot", "https://www.velmo.test./", false},
                     {"upper case normalises", "HTTPS://WWW.VELMO.TEST/Stores", true},
                 });
}

TEST(AllowListOrigins, MustBeCanonicalOriginsAndDomains) {
    const auto base = profile_origins("local.json");
    struct Mutation {
        const char* description;
        void (*apply)(AllowListOrigins&);
    };
    const Mutation mutations[] = {
        {"API over HTTP", [](AllowListOrigins& o) { o.app_api_origin = "http://api.velmo.test"; }},
        {"API with a path",
         [](AllowListOrigins& o) { o.app_api_origin = "https://api.velmo.test/app"; }},
        {"API with a trailing slash",
         [](AllowListOrigins& o) { o.app_api_origin = "https://api.velmo.test/"; }},
        {"API with credentials",
         [](AllowListOrigins& o) { o.app_api_origin = "https://u:p@api.velmo.test"; }},
        {"API in upper case",
         [](AllowListOrigins& o) { o.app_api_origin = "https://API.velmo.test"; }},
        {"CDN host with a path", [](AllowListOrigins& o) { o.cdn_host = "cdn.velmo.test/velmo"; }},
        {"CDN host empty", [](AllowListOrigins& o) { o.cdn_host = ""; }},
        {"wildcard consumer domain",
         [](AllowListOrigins& o) { o.camera_consumer_domains.push_back("*.ys7.test"); }},
        {"brand website not an origin", [](AllowListOrigins& o) { o.brand_website_origin = "x"; }},
    };
    for (const auto& m : mutations) {
        auto origins = base;
        m.apply(origins);
        const bool http_ok = http_client_allow_list(origins).ok();
        const bool opener_ok = url_opener_allow_list(origins).ok();
        EXPECT_FALSE(http_ok && opener_ok) << m.description;
    }
    EXPECT_FALSE(allow_list_origins_from_profile(json{{"appApiOrigin", "https://a.test"}}).ok());
}

}  // namespace
}  // namespace velmo

/*
 * Builds the URL allow-lists from build profile settings and checks URLs against them. Settings
 * are read from JSON into AllowListOrigins, each origin or domain is verified to be in canonical
 * form, and a path suffix turns it into a pattern. A bad setting makes the whole list fail instead
 * of leaving a pattern out. The finished list parses a URL, compares it with the patterns and
 * hands back the parsed form or a refusal.
 */
#include "core/allow_lists.h"

namespace velmo {
namespace {

using nlohmann::json;

// "https://api.velmo.test" as given, checked to be exactly an origin of the expected scheme.
Result<std::string> checked_origin(std::string_view name, std::string_view origin,
                                   std::string_view scheme) {
    const auto url = parse_url(origin);
    if (!url.ok() || url.value().scheme != scheme || url.value().has_credentials() ||
        url.value().host_kind == HostKind::kEmpty ||
        url.value().href() != std::string(origin) + "/") {
        return Error{std::string(name) + " must be a " + std::string(scheme) +
                     " origin in canonical form, not \"" + std::string(origin) + "\""};
    }
    return url.value().origin();
}

// The domain is parsed as the host of a trial URL and has to come back unchanged. With
// "cdn.velmo.test:8443" the host name lacks the port, so the comparison fails, and an IP address
// fails the host kind test.
Result<std::string> checked_domain(std::string_view name, std::string_view domain) {
    const auto url = parse_url("https://" + std::string(domain) + "/");
    if (!url.ok() || url.value().host_kind != HostKind::kDomain ||
        url.value().hostname() != domain) {
        return Error{std::string(name) + " must be a domain in canonical form, not \"" +
                     std::string(domain) + "\""};
    }
    return std::string(domain);
}

// Adds one pattern; the first failure is kept in `status`.
void add_pattern(std::vector<UrlPattern>& patterns, Status& status, const Result<std::string>& base,
                 std::string_view suffix) {
    // Once a failure is recorded, later calls do nothing. Callers can therefore add their patterns
    // in a row and test `status` once at the end.
    if (!status.ok()) {
        return;
    }
    if (!base.ok()) {
        status = Error{base.error()};
        return;
    }
    auto pattern = UrlPattern::parse(base.value() + std::string(suffix));
    if (!pattern.ok()) {
        status = Error{pattern.error()};
        return;
    }
    patterns.push_back(std::move(pattern).value());
}

// Walks nested objects by key and collects the dotted name for messages. If "designService" itself
// is missing, the error names "designService" and not the setting below it.
Result<std::string> string_at(const json& profile, const std::vector<std::string>& path) {
    const json* node = &profile;
    std::string name;
    for (const auto& key : path) {
        name += name.empty() ? key : std::string(".") + key;
        if (!node->is_object() || !node->contains(key)) {
            return Error{"the build profile has no setting \"" + name + "\""};
        }
        // The const operator[] requires an existing key, so the contains() test above has to come
        // first.
        node = &(*node)[key];
    }
    if (!node->is_string()) {
        return Error{"the build profile's setting \"" + name + "\" is not a string"};
    }
    return node->get<std::string>();
}

// What a refusal says about the URL: no credentials, query or fragment, which may be secret.
std::string describe(const Url& url) {
    // A URL without a host is reduced to its scheme, so the rest of its text stays out of the
    // message.
    if (!url.host) {
        return url.scheme + ":";
    }
    return url.scheme + "://" + url.host_and_port() + url.pathname();
}

}  // namespace

Result<AllowListOrigins> allow_list_origins_from_profile(const json& profile) {
    AllowListOrigins origins;
    // Each key path is paired with the field it fills. A required string setting needs just one
    // more row here, and the first one that fails ends the function.
    const std::pair<std::vector<std::string>, std::string*> strings[] = {
        {{"appApiOrigin"}, &origins.app_api_origin},
        {{"cdnHost"}, &origins.cdn_host},
        {{"makerWebsiteOrigin"}, &origins.maker_website_origin},
        {{"brandWebsiteOrigin"}, &origins.brand_website_origin},
        {{"sisterBrandWebsiteOrigin"}, &origins.sister_brand_website_origin},
        {{"designService", "editorOrigin"}, &origins.design_editor_origin},
        {{"designService", "xrViewerOrigin"}, &origins.design_xr_viewer_origin},
        {{"cameraCloud", "openApiOrigin"}, &origins.camera_open_api_origin},
    };
    for (const auto& [path, target] : strings) {
        VELMO_ASSIGN_OR_RETURN(auto value, string_at(profile, path));
        *target = std::move(value);
    }
    // The local API may be absent, which leaves the field empty and later adds no pattern. If the
    // key is present, its value has to be a string.
    if (profile.is_object() && profile.contains("localAppApiOrigin")) {
        VELMO_ASSIGN_OR_RETURN(auto value, string_at(profile, {"localAppApiOrigin"}));
        origins.local_app_api_origin = std::move(value);
    }
    const json* domains = nullptr;
    // Each level is tested before it is indexed, so a profile of the wrong shape ends in the error
    // below. An empty array is accepted and yields no consumer domains.
    if (profile.is_object() && profile.contains("cameraCloud") &&
        profile["cameraCloud"].is_object() && profile["cameraCloud"].contains("consumerDomains")) {
        domains = &profile["cameraCloud"]["consumerDomains"];
    }
    if (domains == nullptr || !domains->is_array()) {
        return Error{"the build profile has no list \"cameraCloud.consumerDomains\""};
    }
    for (const auto& domain : *domains) {
        if (!domain.is_string()) {
            return Error{"the build profile's \"cameraCloud.consumerDomains\" holds a non-string"};
        }
        origins.camera_consumer_domains.push_back(domain.get<std::string>());
    }
    return origins;
}

// One matching pattern is enough, and a list without patterns refuses each URL.
bool AllowList::allows(const Url& url) const {
    for (const auto& pattern : m_patterns) {
        if (pattern.matches(url)) {
            return true;
        }
    }
    return false;
}

// Text that does not parse returns the parser's error. A parsed URL that matches nothing gets this
// list's own refusal prefix followed by the shortened URL.
Result<Url> AllowList::check(std::string_view url_text) const {
    VELMO_ASSIGN_OR_RETURN(auto url, parse_url(url_text));
    if (!allows(url)) {
        return Error{m_refusal + describe(url)};
    }
    return url;
}

Result<AllowList> http_client_allow_list(const AllowListOrigins& origins) {
    std::vector<UrlPattern> patterns;
    Status status;
    const auto cdn = checked_domain("cdnHost", origins.cdn_host);
    // A failed domain check travels on as an error Result, so `add_pattern` records it like any
    // other bad base. The CDN origin is kept in a variable because two patterns use it.
    const Result<std::string> cdn_origin = cdn.ok() ? Result<std::string>("https://" + cdn.value())
                                                    : Result<std::string>(Error{cdn.error()});
    // Failures are reported in the order of these calls. If both "appApiOrigin" and "cdnHost" are
    // bad, the message names "appApiOrigin", although the CDN was checked earlier.
    add_pattern(patterns, status, checked_origin("appApiOrigin", origins.app_api_origin, "https"),
                "/app/v1/velmo/*");
    // The local API is checked against plain http, unlike the other origins, and gets the same
    // path prefix as the remote one.
    if (origins.local_app_api_origin) {
        add_pattern(patterns, status,
                    checked_origin("localAppApiOrigin", *origins.local_app_api_origin, "http"),
                    "/app/v1/velmo/*");
    }
    add_pattern(patterns, status, cdn_origin, "/velmo/app-content/*");
    add_pattern(patterns, status, cdn_origin, "/velmo/videos/ai-tutorials/*");
    // This suffix has no wildcard, so the pattern names one endpoint and not a folder.
    add_pattern(
        patterns, status,
        checked_origin("cameraCloud.openApiOrigin", origins.camera_open_api_origin, "https"),
        "/api/lapp/v2/live/address/get");
    // This has to come before the list is built, since after a failure `patterns` holds just the
    // entries added so far.
    VELMO_RETURN_IF_ERROR(status);
    return AllowList("URL not allowed by the HTTP client's allow-list: ", std::move(patterns));
}

Result<AllowList> url_opener_allow_list(const AllowListOrigins& origins) {
    std::vector<UrlPattern> patterns;
    Status status;
    const auto cdn = checked_domain("cdnHost", origins.cdn_host);
    add_pattern(patterns, status,
                cdn.ok() ? Result<std::string>("https://" + cdn.value())
                         : Result<std::string>(Error{cdn.error()}),
                "/*");
    const std::pair<const char*, const std::string*> websites[] = {
        {"makerWebsiteOrigin", &origins.maker_website_origin},
        {"brandWebsiteOrigin", &origins.brand_website_origin},
        {"sisterBrandWebsiteOrigin", &origins.sister_brand_website_origin},
        {"designService.editorOrigin", &origins.design_editor_origin},
        {"designService.xrViewerOrigin", &origins.design_xr_viewer_origin},
    };
    // The dotted names serve the error messages alone. The values come through the pointers into
    // `origins`.
    for (const auto& [name, origin] : websites) {
        add_pattern(patterns, status, checked_origin(name, *origin, "https"), "/*");
    }
    for (const auto& domain : origins.camera_consumer_domains) {
        const auto checked = checked_domain("cameraCloud.consumerDomains", domain);
        add_pattern(patterns, status,
                    checked.ok() ? Result<std::string>("https://*." + checked.value())
                                 : Result<std::string>(Error{checked.error()}),
                    "/*");
    }
    // The settings address is a constant without a host, so it skips the origin check and goes to
    // the pattern parser with no suffix.
    add_pattern(patterns, status, std::string(kKeyboardSettingsUrl), "");
    VELMO_RETURN_IF_ERROR(status);
    return AllowList("URL not allowed by the URL opener's allow-list: ", std::move(patterns));
}

}  // namespace velmo

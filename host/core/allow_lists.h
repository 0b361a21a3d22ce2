#pragma once

// The two URL allow-lists of the host services: A for the HTTP client, B for the URL opener.
// Both are built from the deployment's origins (fixed by the build profile) and match URL
// patterns on the parsed URL; see url_pattern.h for what a pattern compares.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/url.h"
#include "core/url_pattern.h"

namespace velmo {

// The origins the allow-lists are made of. Origins are "scheme://host[:port]"; hosts and domains
// are bare names.
struct AllowListOrigins {
    std::string app_api_origin;  // HTTPS
    // The application API of the development server mode (HTTP on the loopback address); only the
    // local build profile has one.
    std::optional<std::string> local_app_api_origin;
    std::string cdn_host;
    std::string maker_website_origin;
    std::string brand_website_origin;
    std::string sister_brand_website_origin;
    std::string design_editor_origin;
    std::string design_xr_viewer_origin;
    std::vector<std::string> camera_consumer_domains;
    std::string camera_open_api_origin;
};

// Reads the origins from a build profile's settings ("appApiOrigin", "cdnHost",
// "cameraCloud.consumerDomains", ...).
Result<AllowListOrigins> allow_list_origins_from_profile(const nlohmann::json& profile);

class AllowList {
  public:
    AllowList(std::string refusal, std::vector<UrlPattern> patterns)
        : m_refusal(std::move(refusal)), m_patterns(std::move(patterns)) {}

    bool allows(const Url& url) const;

    // Parses and checks `url_text`. On success the parsed URL is what must be used from then on
    // (its href(), never the original text); otherwise the error says why it was refused.
    Result<Url> check(std::string_view url_text) const;

    const std::vector<UrlPattern>& patterns() const { return m_patterns; }

  private:
    std::string m_refusal;
    std::vector<UrlPattern> m_patterns;
};

// Allow-list A: the application API under "/app/v1/velmo/" (and the local one, when the profile
// has it), two content folders of the CDN, and the camera cloud's live-address endpoint.
Result<AllowList> http_client_allow_list(const AllowListOrigins& origins);

// Allow-list B: the CDN, the maker's, brand and sister-brand websites, the design service's
// editor and XR viewer (any path, HTTPS), every HTTPS subdomain of the camera cloud's consumer
// domains, and exactly the macOS keyboard settings pane.
Result<AllowList> url_opener_allow_list(const AllowListOrigins& origins);

// The macOS keyboard settings pane, the one non-HTTPS entry of allow-list B.
inline constexpr std::string_view kKeyboardSettingsUrl =
    "x-apple.systempreferences:com.apple.Keyboard-Settings.extension";

}  // namespace velmo

#pragma once

// What may be opened in a portal window: the portal table and the checks on a request, apart
// from anything that touches a window.

#include <optional>
#include <string>
#include <string_view>

#include "ai_portals/session_scope.h"
#include "core/result.h"

namespace velmo::ai_portals {

inline constexpr std::string_view kDreamerLabel = "ai-dreamer";
inline constexpr std::string_view kOruDesignLabel = "ai-oru-design";
inline constexpr std::string_view kOruDesignTitle = "奥设计";

struct Portal {
    std::string id;
    std::string label;
    std::string title;
    std::string start_url;
};

// The design service's two tool pages, on the origins of this build's profile.
struct PortalOrigins {
    std::string inspiration_origin;
    std::string editor_origin;
};

std::optional<Portal> find_portal(std::string_view id, const PortalOrigins& origins);

// A design-service account for automatic sign-in. A secret: memory only, never logged.
struct OruAutoLoginCredentials {
    std::string username;
    std::string password;
};

Result<OruAutoLoginCredentials> decode_credentials(const nlohmann::json& value);

// Non-empty after trimming, at most 256 (user name) or 512 (password) bytes, no NUL.
bool credentials_acceptable(const OruAutoLoginCredentials& credentials);

struct OpenRequest {
    std::string portal;
    std::optional<OruAutoLoginCredentials> credentials;
    std::optional<OruSessionScope> scope;
};

// Every check of an open request that needs no window, in the order and with the messages the
// command gives. `engine_isolates_stores` answers whether identified data stores are available.
Result<Portal> check_open_request(const OpenRequest& request, const PortalOrigins& origins,
                                  std::string_view api_host, bool engine_isolates_stores);

inline constexpr std::string_view kSignedOutMessage = "已退出登录，设计窗口未打开";
inline constexpr std::string_view kScopeInvalidMessage = "奥设计会话范围无效";
inline constexpr std::string_view kStoresUnsupportedMessage =
    "当前系统版本不支持安全隔离奥设计账号，请升级系统后使用";

}  // namespace velmo::ai_portals

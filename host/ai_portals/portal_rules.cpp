/*
 * Turns an open request into the portal to show, or into the error of the first check that fails.
 * The portal is looked up first, because whether credentials and a scope are allowed depends on
 * which one it is; engine support is asked last. Decoding credentials looks only at their JSON
 * shape, while length and content are judged later, during the request check.
 */
#include "ai_portals/portal_rules.h"

#include "core/command_arguments.h"
#include "core/utf8.h"

namespace velmo::ai_portals {
namespace {

constexpr std::size_t kUsernameLimit = 256;
constexpr std::size_t kPasswordLimit = 512;

// Unicode White_Space, which trimming removes.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// Strips one code point at a time and stops at the first that is not white space. Empty text is
// blank; an invalid UTF-8 sequence is not.
bool blank(std::string_view text) {
    while (!text.empty()) {
        const Utf8Sequence sequence = decode_utf8_sequence(text);
        if (!sequence.valid || !is_white_space(sequence.code_point)) {
            return false;
        }
        text.remove_prefix(sequence.length);
    }
    return true;
}

// The limit counts bytes, not characters, so a three-byte Chinese character uses up three. Testing
// it first also bounds the scans that follow.
bool acceptable_secret(std::string_view text, std::size_t limit) {
    return text.size() <= limit && text.find('\0') == std::string_view::npos && !blank(text);
}

}  // namespace

std::optional<Portal> find_portal(std::string_view id, const PortalOrigins& origins) {
    if (id == "dreamer") {
        return Portal{std::string(id), std::string(kDreamerLabel), "梦享家",
                      origins.inspiration_origin + "/dreamer/"};
    }
    if (id == "oru-design") {
        return Portal{std::string(id), std::string(kOruDesignLabel), std::string(kOruDesignTitle),
                      origins.editor_origin + "/editor/design"};
    }
    return std::nullopt;
}

Result<OruAutoLoginCredentials> decode_credentials(const nlohmann::json& value) {
    if (!value.is_object()) {
        return Error{"invalid type: expected struct OruAutoLoginCredentials"};
    }
    OruAutoLoginCredentials credentials;
    // The pairs hold pointers to the two members, so the loop writes straight into the result.
    // With both fields missing, the error names the user name.
    for (auto [key, field] : {std::pair{"username", &credentials.username},
                              std::pair{"password", &credentials.password}}) {
        const auto found = value.find(key);
        if (found == value.end()) {
            return Error{std::string("missing field `") + key + "`"};
        }
        VELMO_ASSIGN_OR_RETURN(*field, decode_string(*found));
    }
    return credentials;
}

bool credentials_acceptable(const OruAutoLoginCredentials& credentials) {
    return acceptable_secret(credentials.username, kUsernameLimit) &&
           acceptable_secret(credentials.password, kPasswordLimit);
}

Result<Portal> check_open_request(const OpenRequest& request, const PortalOrigins& origins,
                                  std::string_view api_host, bool engine_isolates_stores) {
    auto portal = find_portal(request.portal, origins);
    if (!portal) {
        return Error{"未知的 AI 设计平台"};
    }
    const bool oru_design = portal->label == kOruDesignLabel;
    // Credentials need a scope, but a scope may come without credentials.
    if (request.credentials) {
        if (!credentials_acceptable(*request.credentials)) {
            return Error{"奥设计账号格式无效"};
        }
        if (!oru_design) {
            return Error{"该设计平台不接受奥设计账号"};
        }
        if (!request.scope) {
            return Error{"奥设计自动登录缺少会话范围"};
        }
    } else if (request.scope && !oru_design) {
        return Error{"该设计平台不接受奥设计会话范围"};
    }
    if (request.scope) {
        if (!is_valid(*request.scope, api_host)) {
            return Error{std::string(kScopeInvalidMessage)};
        }
        // Version 0 marks a scope that carries no credentials, so the two together contradict each
        // other.
        if (request.credentials && request.scope->credential_version == 0) {
            return Error{"奥设计自动登录缺少凭据版本"};
        }
        // Asked only when a scope is present; a request without one opens on an engine that cannot
        // isolate stores.
        if (!engine_isolates_stores) {
            return Error{std::string(kStoresUnsupportedMessage)};
        }
    }
    return std::move(*portal);
}

}  // namespace velmo::ai_portals

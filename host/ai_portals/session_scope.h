#pragma once

// The account a 奥设计 window belongs to, and the web data store that account gets.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velmo::ai_portals {

struct OruSessionScope {
    std::int64_t tenant_id = 0;
    std::int64_t dealer_id = 0;
    std::int64_t user_id = 0;
    std::uint32_t credential_version = 0;  // 0: no automatic sign-in credentials go with it
    std::string api_origin;

    friend bool operator==(const OruSessionScope&, const OruSessionScope&) = default;
};

// Reads {tenantId, dealerId, userId, credentialVersion, apiOrigin} or the same five as an
// array in that order; the message is the decoder's.
Result<OruSessionScope> decode_session_scope(const nlohmann::json& value);

// Ids in 1..2^32-1; apiOrigin exactly the canonical "https://<api_host>" origin (no trailing
// slash, no upper case, no explicit port).
bool is_valid(const OruSessionScope& scope, std::string_view api_host);

// The same signed-in account, whatever its credential version.
bool same_account(const OruSessionScope& a, const OruSessionScope& b);

// FNV-1a 128 over apiOrigin's bytes, the three ids (8 bytes big-endian each) and the credential
// version (4 bytes big-endian); the result most significant byte first. Another account, API
// origin or credential version gives another store.
std::array<std::uint8_t, 16> data_store_identifier(const OruSessionScope& scope);

}  // namespace velmo::ai_portals

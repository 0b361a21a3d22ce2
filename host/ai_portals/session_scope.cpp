/*
 * Reads an account scope from JSON, checks it and derives the 16-byte identifier of its data
 * store. Both accepted JSON forms are first reduced to five pointers in one fixed order, then
 * converted by the same code. Decoding checks types only, so a decoded scope still has to pass the
 * validity check. The identifier hashes the raw bytes of the API origin, and accepting a single
 * spelling of it keeps one account from getting two stores.
 */
#include "ai_portals/session_scope.h"

#include <array>
#include <type_traits>

#include "core/command_arguments.h"
#include "core/url.h"

namespace velmo::ai_portals {
namespace {

constexpr std::int64_t kLargestId = 4'294'967'295;
// The order must match the indexes in decode_fields and the order of the array form.
constexpr std::array<const char*, 5> kFields = {"tenantId", "dealerId", "userId",
                                                "credentialVersion", "apiOrigin"};

bool valid_id(std::int64_t id) {
    return id >= 1 && id <= kLargestId;
}

// Takes non-null pointers in kFields order and stops at the first field that does not convert.
Result<OruSessionScope> decode_fields(const std::array<const nlohmann::json*, 5>& fields) {
    OruSessionScope scope;
    VELMO_ASSIGN_OR_RETURN(scope.tenant_id, decode_i64(*fields[0]));
    VELMO_ASSIGN_OR_RETURN(scope.dealer_id, decode_i64(*fields[1]));
    VELMO_ASSIGN_OR_RETURN(scope.user_id, decode_i64(*fields[2]));
    VELMO_ASSIGN_OR_RETURN(scope.credential_version, decode_u32(*fields[3]));
    VELMO_ASSIGN_OR_RETURN(scope.api_origin, decode_string(*fields[4]));
    return scope;
}

// 128-bit arithmetic over two 64-bit halves, enough for FNV-1a's multiply.
struct U128 {
    std::uint64_t high;
    std::uint64_t low;
};

// The full 128-bit product of two 64-bit numbers, from 32-bit halves.
U128 wide_product(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a_low = a & 0xffffffffU;
    const std::uint64_t a_high = a >> 32;
    const std::uint64_t b_low = b & 0xffffffffU;
    const std::uint64_t b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t low_high = a_low * b_high;
    // Three terms below 2^32 cannot overflow 64 bits, and what exceeds 32 bits is carried into the
    // high half. With both inputs 2^64-1, middle is (2^32-2) + 1 + 1 = 2^32, so the carry is 1 and
    // the result is high 2^64-2, low 1.
    const std::uint64_t middle =
        (low_low >> 32) + (high_low & 0xffffffffU) + (low_high & 0xffffffffU);
    return {a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
            (middle << 32) | (low_low & 0xffffffffU)};
}

// The product modulo 2^128.
U128 multiply(U128 a, U128 b) {
    const U128 low = wide_product(a.low, b.low);
    // The cross products reach only the high half, where unsigned wrap-around does the reduction.
    // a.high * b.high is left out because it contributes only multiples of 2^128.
    return {low.high + a.high * b.low + a.low * b.high, low.low};
}

class Fnv1a128 {
  public:
    void add(std::uint8_t byte) {
        // FNV-1a mixes the byte in before multiplying. The other order is a different hash and
        // would change the store identifiers.
        m_hash.low ^= byte;
        m_hash = multiply(m_hash, kPrime);
    }
    void add(std::string_view text) {
        for (const char c : text) {
            add(static_cast<std::uint8_t>(c));
        }
    }
    template <typename Integer>
    void add_big_endian(Integer value) {
        // The unsigned type makes shifts bring in zeros. The number of bytes hashed follows the
        // argument's type, so 101 as a 64-bit id adds seven zero bytes and then 0x65; widening a
        // field would change the identifiers.
        const auto bits = static_cast<std::make_unsigned_t<Integer>>(value);
        for (int shift = static_cast<int>(sizeof(Integer) - 1) * 8; shift >= 0; shift -= 8) {
            add(static_cast<std::uint8_t>(bits >> shift));
        }
    }
    std::array<std::uint8_t, 16> digest() const {
        std::array<std::uint8_t, 16> bytes{};
        for (std::size_t i = 0; i < 8; ++i) {
            bytes[i] = static_cast<std::uint8_t>(m_hash.high >> (56 - 8 * i));
            bytes[8 + i] = static_cast<std::uint8_t>(m_hash.low >> (56 - 8 * i));
        }
        return bytes;
    }

  private:
    static constexpr U128 kOffsetBasis{0x6c62272e07bb0142ULL, 0x62b821756295c58dULL};
    static constexpr U128 kPrime{0x0000000001000000ULL, 0x000000000000013bULL};
    U128 m_hash = kOffsetBasis;
};

}  // namespace

Result<OruSessionScope> decode_session_scope(const nlohmann::json& value) {
    // These point into `value` and are used only before this function returns.
    std::array<const nlohmann::json*, 5> fields{};
    if (value.is_array()) {
        if (value.size() != fields.size()) {
            return Error{"invalid length " + std::to_string(value.size()) +
                         ", expected struct OruSessionScope with 5 elements"};
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            fields[i] = &value[i];
        }
        return decode_fields(fields);
    }
    if (!value.is_object()) {
        return Error{"invalid type: expected struct OruSessionScope"};
    }
    // Reports the first missing field in kFields order and ignores keys it does not know.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto found = value.find(kFields[i]);
        if (found == value.end()) {
            return Error{std::string("missing field `") + kFields[i] + "`"};
        }
        fields[i] = &*found;
    }
    return decode_fields(fields);
}

bool is_valid(const OruSessionScope& scope, std::string_view api_host) {
    if (!valid_id(scope.tenant_id) || !valid_id(scope.dealer_id) || !valid_id(scope.user_id)) {
        return false;
    }
    const auto url = parse_url(scope.api_origin);
    if (!url) {
        return false;
    }
    const Url& origin = url.value();
    // An origin written without a path still parses to "/", so a trailing slash passes this test
    // and is refused by the byte comparison.
    if (origin.has_credentials() || origin.pathname() != "/" || origin.query || origin.fragment) {
        return false;
    }
    // parse_url drops a written default port; the byte comparison below refuses it.
    return origin.origin() == scope.api_origin && origin.scheme == "https" &&
           origin.hostname() == api_host && !origin.port;
}

// Leaves out the credential version, which the store identifier includes, so two scopes of the
// same account can have different stores.
bool same_account(const OruSessionScope& a, const OruSessionScope& b) {
    return a.tenant_id == b.tenant_id && a.dealer_id == b.dealer_id && a.user_id == b.user_id &&
           a.api_origin == b.api_origin;
}

std::array<std::uint8_t, 16> data_store_identifier(const OruSessionScope& scope) {
    Fnv1a128 hash;
    // The text needs no length or separator, because exactly 28 bytes follow it: three ids of 8
    // and a version of 4. Different scopes therefore never feed the hash the same bytes.
    hash.add(scope.api_origin);
    hash.add_big_endian(scope.tenant_id);
    hash.add_big_endian(scope.dealer_id);
    hash.add_big_endian(scope.user_id);
    hash.add_big_endian(scope.credential_version);
    return hash.digest();
}

}  // namespace velmo::ai_portals

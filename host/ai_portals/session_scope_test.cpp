/*
 * Tests the scope's validity rule, store identifier, decoding and account comparison. Most inputs
 * are variations on one valid sample scope, so a failure points to the field that was varied. The
 * identifier is held to a fixed vector as well as compared between scopes, and decoding is checked
 * down to the exact error text.
 */
#include "ai_portals/session_scope.h"

#include <gtest/gtest.h>

namespace velmo::ai_portals {
namespace {

constexpr std::string_view kApiHost = "api.velmo.test";

// Values follow the member order: tenant, dealer, user, credential version, origin. Each call
// returns a fresh scope that a test may change freely.
OruSessionScope scope_a() {
    return {101, 2001, 7, 1, "https://api.velmo.test"};
}

struct ValidityCase {
    const char* name;
    OruSessionScope scope;
    bool valid;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure in place
// of the raw bytes of the struct.
void PrintTo(const ValidityCase& validity_case, std::ostream* out) {
    *out << validity_case.name;
}

class ScopeValidity : public testing::TestWithParam<ValidityCase> {};

TEST_P(ScopeValidity, MatchesTheRule) {
    EXPECT_EQ(is_valid(GetParam().scope, kApiHost), GetParam().valid);
}

// Each refused row departs from the canonical scope in one field, so one rule at a time is
// exercised. The id limits are tested on both sides: 4294967295 passes and 4294967296 fails, as do
// 0 and a negative id. The names become test names, which GoogleTest requires to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ScopeValidity,
    testing::Values(
        ValidityCase{"canonical", scope_a(), true},
        ValidityCase{
            "largest_ids", {4294967295, 4294967295, 4294967295, 0, "https://api.velmo.test"}, true},
        ValidityCase{"trailing_slash", {101, 2001, 7, 1, "https://api.velmo.test/"}, false},
        ValidityCase{"upper_case", {101, 2001, 7, 1, "https://API.velmo.test"}, false},
        ValidityCase{"explicit_443", {101, 2001, 7, 1, "https://api.velmo.test:443"}, false},
        ValidityCase{"other_port", {101, 2001, 7, 1, "https://api.velmo.test:8443"}, false},
        ValidityCase{"http", {101, 2001, 7, 1, "http://api.velmo.test"}, false},
        ValidityCase{"other_host", {101, 2001, 7, 1, "https://cdn.velmo.test"}, false},
        ValidityCase{"user_info", {101, 2001, 7, 1, "https://u@api.velmo.test"}, false},
        ValidityCase{"query", {101, 2001, 7, 1, "https://api.velmo.test?x"}, false},
        ValidityCase{"not_a_url", {101, 2001, 7, 1, "api.velmo.test"}, false},
        ValidityCase{"tenant_zero", {0, 2001, 7, 1, "https://api.velmo.test"}, false},
        ValidityCase{"tenant_2_32", {4294967296, 2001, 7, 1, "https://api.velmo.test"}, false},
        ValidityCase{"dealer_zero", {101, 0, 7, 1, "https://api.velmo.test"}, false},
        ValidityCase{"user_2_32", {101, 2001, 4294967296, 1, "https://api.velmo.test"}, false},
        ValidityCase{"negative_user", {101, 2001, -7, 1, "https://api.velmo.test"}, false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Comparing scopes with each other cannot notice a change of byte order or field order, since the
// results would still differ. A fixed result does, and such a change would move accounts to other
// stores.
TEST(DataStoreIdentifier, WorkedVector) {
    // FNV-1a 128 over "https://api.velmo.test", 101, 2001, 7 (8 bytes big-endian each) and 1
    // (4 bytes), computed independently of this code.
    const std::array<std::uint8_t, 16> expected = {0xcc, 0x0f, 0x99, 0xb9, 0x2e, 0xea, 0x47, 0x3a,
                                                   0xed, 0xfb, 0x1a, 0xe3, 0xf2, 0xbf, 0xbb, 0xaa};
    EXPECT_EQ(data_store_identifier(scope_a()), expected);
}

TEST(DataStoreIdentifier, EveryFieldChangesTheStore) {
    const auto base = data_store_identifier(scope_a());
    auto other_user = scope_a();
    other_user.user_id = 8;
    auto other_version = scope_a();
    other_version.credential_version = 2;
    auto other_dealer = scope_a();
    other_dealer.dealer_id = 2002;
    auto other_origin = scope_a();
    other_origin.api_origin = "https://api2.velmo.test";
    for (const auto& changed : {other_user, other_version, other_dealer, other_origin}) {
        EXPECT_NE(data_store_identifier(changed), base);
    }
    // Hashing the same scope again gives the same bytes, so an account finds its store again.
    EXPECT_EQ(data_store_identifier(scope_a()), base);
}

TEST(DecodeSessionScope, ObjectAndArrayGiveTheSameScope) {
    const auto object = decode_session_scope(nlohmann::json::parse(
        R"({"tenantId":101,"dealerId":2001,"userId":7,"credentialVersion":1,"apiOrigin":"https://api.velmo.test"})"));
    const auto array =
        decode_session_scope(nlohmann::json::parse(R"([101,2001,7,1,"https://api.velmo.test"])"));
    // ASSERT ends the test here on a decoding error, before value() is called on a result that has
    // none.
    ASSERT_TRUE(object.ok()) << object.error();
    ASSERT_TRUE(array.ok()) << array.error();
    EXPECT_EQ(object.value(), scope_a());
    EXPECT_EQ(array.value(), scope_a());
}

// Each input has one decoding fault. Origins such as "x" are no second fault, because decoding
// asks only for a string. A version of -1 is an integer outside the u32 range and gives "invalid
// value", while a quoted "101" has the wrong JSON type and gives "invalid type".
TEST(DecodeSessionScope, ReportsTheFaultyField) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"tenantId":101,"dealerId":2001,"userId":7,"apiOrigin":"https://a"})",
         "missing field `credentialVersion`"},
        {R"({"tenantId":101,"dealerId":2001,"userId":7,"credentialVersion":-1,"apiOrigin":"x"})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"tenantId":"101","dealerId":2001,"userId":7,"credentialVersion":1,"apiOrigin":"x"})",
         "invalid type: string \"101\", expected i64"},
        {R"([101,2001,7,1])", "invalid length 4, expected struct OruSessionScope with 5 elements"},
    };
    for (const auto& [text, message] : cases) {
        const auto decoded = decode_session_scope(nlohmann::json::parse(text));
        // The streamed JSON text tells which row failed.
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error(), message);
    }
}

TEST(SameAccount, IgnoresOnlyTheCredentialVersion) {
    auto newer = scope_a();
    // Version 0, which stands for no credentials, gets no special treatment in the comparison.
    newer.credential_version = 0;
    EXPECT_TRUE(same_account(scope_a(), newer));
    auto other = scope_a();
    other.user_id = 8;
    EXPECT_FALSE(same_account(scope_a(), other));
}

}  // namespace
}  // namespace velmo::ai_portals

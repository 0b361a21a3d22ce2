#include "bridge/secret_wipe.h"

#include <gtest/gtest.h>

namespace velmo::bridge {
namespace {

using nlohmann::json;

TEST(WipeStrings, ZeroesEveryStringInPlace) {
    json value = {{"token", "secret-token-of-forty-bytes-0123456789ab"},
                  {"list", {"another-long-secret-string-000000000000", 7}}};
    const std::string& token = value["token"].get_ref<const std::string&>();
    const char* bytes = token.data();
    const std::size_t capacity = token.capacity();
    wipe_strings(value);
    EXPECT_EQ(value, (json{{"token", ""}, {"list", {"", 7}}}));
    for (std::size_t i = 0; i < capacity; ++i) {
        EXPECT_EQ(bytes[i], '\0') << i;
    }
}

}  // namespace
}  // namespace velmo::bridge

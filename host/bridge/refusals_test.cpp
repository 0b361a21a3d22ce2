#include "bridge/refusals.h"

#include <gtest/gtest.h>

namespace velmo::bridge {
namespace {

TEST(BridgeMessages, UseTheExactTexts) {
    EXPECT_EQ(command_not_found_message("complete_startuP"), "Command complete_startuP not found");
    EXPECT_EQ(command_not_allowed_message("secure_refresh_token_get"),
              "Command secure_refresh_token_get not allowed by ACL");
    EXPECT_EQ(plugin_not_found_message("shell"), "plugin shell not found");
}

}  // namespace
}  // namespace velmo::bridge

#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

namespace velmo::bridge {
namespace {

TEST(PageScripts, InsertValuesAsJsonLiterals) {
    const std::string marker = page_marker_script("a\"b</script>\n");
    EXPECT_NE(marker.find("installPageMarker(\"a\\\"b</script>\\n\");"), std::string::npos);
    const std::string world = bridge_world_script("K3y+K3y+K3y+K3y+K3y+");
    EXPECT_NE(world.find("installBridgeWorld(\"K3y+K3y+K3y+K3y+K3y+\", \"velmo://localhost\");"),
              std::string::npos);
    // Each file's function stays inside the script's own scope.
    EXPECT_TRUE(world.starts_with("(() => {\n"));
    EXPECT_TRUE(world.ends_with("})();\n"));
}

TEST(PageScripts, OnlyTheBridgeWorldHoldsTheKey) {
    constexpr std::string_view kKey = "K3y+K3y+K3y+K3y+K3y+";
    std::vector<platform::PageScript> scripts;
    add_bridge_scripts(scripts, "main", kKey);
    ASSERT_EQ(scripts.size(), 4u);
    // The marker comes first: the link and dialog scripts take it when they start.
    EXPECT_NE(scripts[0].source.find("installPageMarker(\"main\")"), std::string::npos);
    for (const auto& script : scripts) {
        const bool holds_key = script.source.find(kKey) != std::string::npos;
        EXPECT_EQ(holds_key, script.world == kBridgeWorld) << script.source.substr(0, 80);
        EXPECT_EQ(script.allowed_urls, std::vector<std::string>{"velmo://localhost/*"});
    }
}

}  // namespace
}  // namespace velmo::bridge

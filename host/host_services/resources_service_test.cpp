/*
 * Checks the handle table both directly and through the close command. A counter tied to each
 * resource's lifetime shows when the resource is really destroyed, which the table's answers alone
 * could not show.
 */
#include "host_services/resources_service.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmo::host_services {
namespace {

// Counts how many of its kind are alive.
struct Tracked final : Resource {
    explicit Tracked(int& alive) : m_alive(alive) { ++m_alive; }
    ~Tracked() override { --m_alive; }
    // Refers to the test's own counter, which therefore has to be declared before whatever holds
    // the resource.
    int& m_alive;
};

// Builds a fresh registry for each call, while the table passed in carries the state from one call
// to the next. Tasks run inline, so the answer is set by the time dispatch returns.
bridge::CommandResult close_call(ResourceTable& table, const std::string& window,
                                 nlohmann::json arguments) {
    bridge::CommandRegistry registry([](std::function<void()> task) { task(); });
    register_resources_service(registry, table);
    auto parsed = CommandArguments::from_json("plugin:resources|close", std::move(arguments));
    EXPECT_TRUE(parsed.ok());
    std::optional<bridge::CommandResult> answer;
    registry.dispatch({.window_label = window, .arguments = std::move(parsed).value(), .body = {}},
                      [&](bridge::CommandResult result) { answer = std::move(result); });
    return std::move(*answer);
}

TEST(ResourceTable, CloseReleasesTheResourceOnceAndOnlyForItsOwner) {
    ResourceTable table;
    int alive = 0;
    const auto id = table.add("main", std::make_shared<Tracked>(alive));
    ASSERT_EQ(alive, 1);

    // A foreign window is refused with the text an unknown number would give, and the resource
    // stays alive.
    auto foreign = close_call(table, "probe-window", {{"rid", id}});
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error(), "resource id " + std::to_string(id) + " is invalid");
    EXPECT_EQ(alive, 1);

    auto closed = close_call(table, "main", {{"rid", id}});
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(closed.value(), nullptr);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(table.size(), 0u);

    // The entry went with the first close, so the owner itself now gets the invalid-handle error.
    auto again = close_call(table, "main", {{"rid", id}});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "resource id " + std::to_string(id) + " is invalid");
}

// Closing drops one of two references: the table's goes, while the one inside `held` remains.
TEST(ResourceTable, AResourceInUseOutlivesItsHandle) {
    ResourceTable table;
    int alive = 0;
    const auto id = table.add("main", std::make_shared<Tracked>(alive));
    auto held = table.get("main", id);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(table.close("main", id).ok());
    EXPECT_EQ(alive, 1);  // the service still using it keeps it
    // Overwriting the result with an error drops the last reference, so the destructor runs on
    // this line.
    held = Error{"dropped"};
    EXPECT_EQ(alive, 0);
}

// The first handle is closed before the second is added, so a table that handed out the lowest
// free number would fail here.
TEST(ResourceTable, HandlesAreNeverReused) {
    ResourceTable table;
    int alive = 0;
    const auto first = table.add("main", std::make_shared<Tracked>(alive));
    ASSERT_TRUE(table.close("main", first).ok());
    const auto second = table.add("main", std::make_shared<Tracked>(alive));
    EXPECT_NE(first, second);
    EXPECT_NE(first, 0u);
    EXPECT_FALSE(table.get("main", first).ok());
}

// Covers a missing, a negative and a text handle. An empty expected message means that only the
// start of the error is compared, which leaves the wording of the type errors open.
TEST(ResourcesService, TheHandleArgumentIsChecked) {
    ResourceTable table;
    for (const auto& [arguments, message] : std::vector<std::pair<nlohmann::json, std::string>>{
             {nlohmann::json::object(),
              "invalid args `rid` for command `plugin:resources|close`: command "
              "plugin:resources|close missing required key rid"},
             {{{"rid", -1}}, ""},
             {{{"rid", "7"}}, ""},
         }) {
        auto result = close_call(table, "main", arguments);
        ASSERT_FALSE(result.ok()) << arguments.dump();
        if (!message.empty()) {
            EXPECT_EQ(result.error(), message);
        } else {
            EXPECT_TRUE(result.error().starts_with("invalid args `rid`")) << result.error();
        }
    }
}

}  // namespace
}  // namespace velmo::host_services

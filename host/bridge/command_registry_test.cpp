#include "bridge/command_registry.h"

#include <gtest/gtest.h>

namespace velmo::bridge {
namespace {

// Long work (a download) runs where it was registered to run, never on the shared runtime.
TEST(CommandRegistry, AnAsynchronousCommandRunsOnItsOwnSpawnerWhenItHasOne) {
    std::vector<std::string> ran;
    auto spawner = [&ran](std::string name) {
        return [&ran, name](std::function<void()> task) {
            ran.push_back(name);
            task();
        };
    };
    CommandRegistry registry(spawner("runtime"));
    const CommandFunction answer = [](const CommandCall&) { return CommandResult(nullptr); };
    registry.add_asynchronous("pooled", answer);
    registry.add_asynchronous("long", answer, spawner("own thread"));
    int answers = 0;
    for (const char* name : {"long", "pooled"}) {
        auto arguments = CommandArguments::from_json(name, nullptr);
        ASSERT_TRUE(arguments.ok());
        EXPECT_TRUE(registry.dispatch({"main", std::move(arguments).value(), {}},
                                      [&answers](CommandResult) { ++answers; }));
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"own thread", "runtime"}));
    EXPECT_EQ(answers, 2);
}

}  // namespace
}  // namespace velmo::bridge

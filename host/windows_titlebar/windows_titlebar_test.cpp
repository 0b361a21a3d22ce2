/*
 * Runs the caption-bar commands through a real registry, one table row per test. Each row gives a
 * window label, a command name and a JSON body, together with the exact error text expected or
 * nothing for success. The shared test body parses the arguments, dispatches the call and compares
 * the captured answer with the row.
 */
#include "windows_titlebar/windows_titlebar.h"

#include <gtest/gtest.h>

namespace velmo::windows_titlebar {
namespace {

struct Case {
    const char* name;
    const char* window;
    const char* command;
    const char* arguments;
    std::optional<std::string> error;  // nothing: success with null
};

class TitlebarCommand : public ::testing::TestWithParam<Case> {};

TEST_P(TitlebarCommand, ChecksCallerAndArguments) {
    // The registry gets a runner that executes a task immediately on the calling thread, so no
    // work is left pending when the answer is read.
    bridge::CommandRegistry registry([](auto task) { task(); });
    register_commands(registry);
    const Case& c = GetParam();
    auto arguments = CommandArguments::from_body(c.command, c.arguments);
    // The body must parse as arguments before dispatch; a missing or misshapen value inside it is
    // left for the handler to report.
    ASSERT_TRUE(arguments.ok());
    // Stays empty until the callback runs, which separates "never answered" from an answer holding
    // an error.
    std::optional<bridge::CommandResult> answer;
    ASSERT_TRUE(
        registry.dispatch({c.window, std::move(arguments).value()},
                          [&](bridge::CommandResult result) { answer = std::move(result); }));
    // Must stay an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(answer.has_value());
    if (c.error) {
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->error(), *c.error);
    } else {
        ASSERT_TRUE(answer->ok()) << answer->error();
        EXPECT_TRUE(answer->value().is_null());
    }
}

// Error texts are compared in full, so rewording a message in a handler means changing its row
// here. Rows from other windows carry arguments the command accepts, which leaves the caller check
// as the only reason to fail. The row name becomes part of the test name, so it must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, TitlebarCommand,
    ::testing::Values(
        Case{"rect_object", "main", "windows_titlebar_set_snap_rect",
             R"({"rect":{"x":10,"y":20,"width":46,"height":36}})", std::nullopt},
        Case{"rect_array", "main", "windows_titlebar_set_snap_rect", R"({"rect":[10,20,30,40]})",
             std::nullopt},
        Case{"rect_short_array", "main", "windows_titlebar_set_snap_rect", R"({"rect":[10,20,30]})",
             "invalid args `rect` for command `windows_titlebar_set_snap_rect`: invalid length 3, "
             "expected struct PhysicalRect with 4 elements"},
        Case{"zero_width", "main", "windows_titlebar_set_snap_rect",
             R"({"rect":{"x":0,"y":0,"width":0,"height":36}})",
             "the snap-layout rectangle must have a positive size"},
        Case{"huge_width", "main", "windows_titlebar_set_snap_rect",
             R"({"rect":{"x":0,"y":0,"width":4294967295,"height":36}})",
             "the snap-layout rectangle is outside the Win32 coordinate range"},
        Case{"missing_rect", "main", "windows_titlebar_set_snap_rect", "{}",
             "invalid args `rect` for command `windows_titlebar_set_snap_rect`: command "
             "windows_titlebar_set_snap_rect missing required key rect"},
        Case{"snap_from_portal", "ai-oru-design", "windows_titlebar_set_snap_rect",
             R"({"rect":[1,1,1,1]})",
             "the snap-layout bridge is only available to the main window"},
        Case{"clear", "main", "windows_titlebar_clear_snap_rect", "{}", std::nullopt},
        Case{"clear_from_portal", "ai-dreamer", "windows_titlebar_clear_snap_rect", "{}",
             "the snap-layout bridge is only available to the main window"},
        Case{"menu", "main", "windows_titlebar_show_system_menu", R"({"position":[-5,7]})",
             std::nullopt},
        Case{"menu_from_portal", "splashscreen", "windows_titlebar_show_system_menu",
             R"({"position":{"x":1,"y":2}})",
             "the system menu bridge is only available to the main window"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace velmo::windows_titlebar

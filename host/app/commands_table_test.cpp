/*
 * Holds the command table in docs/commands.md against the commands the host really registers. One
 * helper parses the Markdown rows, the other runs the real registration on fake platform objects,
 * and the test compares the two maps in both directions. Adding, removing or renaming a command
 * without editing the table makes it fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/commands.h"
#include "host_services/host_services.h"
#include "testing/fake_platform.h"
#include "testing/fake_secret_store.h"

namespace velmo {
namespace {

// One row of docs/commands.md's table: | `name` | kind | arguments | result | file | window |
struct Row {
    // Taken from the second, fifth and sixth cells. The file cell keeps its backquotes until the
    // test strips them.
    std::string kind;
    std::string file;
    std::string window;
};

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    // Text of spaces alone has no first position; without this case substr would throw. Tabs are
    // kept.
    return first == std::string_view::npos ? std::string()
                                           : std::string(text.substr(first, last - first + 1));
}

// The cells of a table row; "\|" inside a cell stands for '|'.
std::vector<std::string> cells(std::string_view line) {
    std::vector<std::string> found;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {  // past the leading '|'
        // Looks one character ahead, so "| a\|b | c |" gives the cells "a|b" and "c". A backslash
        // before any other character is kept as it stands.
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (line[i] == '|') {
            found.push_back(trimmed(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    // Text after the last bar is dropped, so a row needs its closing bar to keep the sixth cell.
    return found;
}

// The rows whose first cell is a command name in backquotes.
std::map<std::string, Row> documented_commands() {
    std::ifstream file(std::filesystem::path(VELMO_SOURCE_DIR) / "docs" / "commands.md");
    // EXPECT is used because GoogleTest's ASSERT macros need a function returning void.
    EXPECT_TRUE(file) << "docs/commands.md is missing";
    std::map<std::string, Row> rows;
    for (std::string line; std::getline(file, line);) {
        // Skips prose, the heading and the separator row, none of which opens with a backquoted
        // cell.
        if (!line.starts_with("| `")) {
            continue;
        }
        const auto row = cells(line);
        EXPECT_EQ(row.size(), 6u) << line;
        // EXPECT does not stop the loop, so a malformed row must be skipped before its cells are
        // indexed. Three characters are the least that hold a name between two backquotes.
        if (row.size() != 6 || row[0].size() < 3) {
            continue;
        }
        const std::string name = row[0].substr(1, row[0].size() - 2);
        // emplace refuses a key that is already there, which exposes a command documented twice.
        EXPECT_TRUE(rows.emplace(name, Row{row[1], row[4], row[5]}).second) << "twice: " << name;
    }
    return rows;
}

std::map<std::string, bool> registered_commands() {
    testing::FakeApplication app;
    startup::StartupState startup_state;
    const auto profile = config::built_in_profile();
    EXPECT_TRUE(profile.ok()) << profile.error();
    // The spawner drops its task, which is enough for a registry that is only listed.
    bridge::CommandRegistry registry([](std::function<void()>) {});
    const auto portal_windows = make_portal_windows(app, profile.value());
    // The thread runner, save dialog and rename hook are left out and so start empty; no command
    // is run here that would call them.
    register_commands(registry, {
                                    .app = app,
                                    .profile = profile.value(),
                                    .data_folder = std::filesystem::temp_directory_path(),
                                    .startup_state = startup_state,
                                    .diagnostics = [](std::string_view) {},
                                    .secret_store = std::make_shared<testing::FakeSecretStore>(),
                                    .portal_windows = *portal_windows,
                                });
    // Names and flags are copied out because the registry and the fakes end with this function.
    std::map<std::string, bool> commands;
    for (const auto& command : registry.list()) {
        commands[command.name] = command.asynchronous;
    }
    return commands;
}

TEST(CommandsTable, HasOneTrueRowForEveryRegisteredCommand) {
    const auto documented = documented_commands();
    const auto registered = registered_commands();
    const auto permissions = host_services::service_permissions();
    for (const auto& [name, asynchronous] : registered) {
        const auto row = documented.find(name);
        if (row == documented.end()) {
            ADD_FAILURE() << name << " is registered but has no row in docs/commands.md";
            // Goes on to the next command, so one run reports every missing row.
            continue;
        }
        EXPECT_EQ(row->second.kind, asynchronous ? "asynchronous" : "synchronous") << name;
        // A refused operation is still registered, so it needs a row too, with a window cell that
        // says so.
        const bool refused = permissions.denied_operations.contains(name);
        EXPECT_EQ(row->second.window, refused ? "none (refused)" : "main") << name;
        // Drops the surrounding backquotes, then looks for the path under the source folder, which
        // catches a row left behind when a file is moved.
        const std::string file = row->second.file.substr(1, row->second.file.size() - 2);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(VELMO_SOURCE_DIR) / file))
            << name << ": " << row->second.file;
    }
    // The opposite direction finds rows whose command no longer exists.
    for (const auto& [name, row] : documented) {
        EXPECT_TRUE(registered.contains(name)) << name << " has a row but is not registered";
    }
}

}  // namespace
}  // namespace velmo

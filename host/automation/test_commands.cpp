/*
 * Lets a test stand in for the user and the file system. The host's hooks and the registered
 * commands meet in one shared state: a save dialog is queued by its hook and answered later by a
 * command, while a command sets the rename refusals that the rename hook reads. What a test must
 * notice is written to standard error as lines starting with "velmo-automation:". The benchmark
 * commands use the same state to keep payloads made ahead of time.
 */
#include "automation/test_commands.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>

namespace velmo::automation {

namespace {

// Large enough for every benchmark payload, small enough that a typo cannot exhaust memory.
constexpr std::uint32_t kLargestSend = 256u << 20;

using download_pipeline::RenameStep;

// Dialogs and refusals are touched on the main thread (dialogs, commands) and on download threads
// (refusals).
struct Scripted {
    // Guards the three containers below; hold it for every access to them.
    std::mutex mutex;
    std::deque<platform::SaveDialogAnswer> open_dialogs;
    std::set<RenameStep> refused_steps;
    // Each buffer stays in memory until a send of exactly its length takes it.
    std::vector<std::vector<std::uint8_t>> prepared_sends;
};

// Constructed on first use; the language makes that initialisation safe when several threads
// arrive at once.
Scripted& scripted() {
    static Scripted state;
    return state;
}

// Both sending commands check the length here before they allocate anything. The limit itself is
// accepted: 268435456 bytes pass, one more fails.
Result<std::uint32_t> checked_length(const bridge::CommandCall& call) {
    VELMO_ASSIGN_OR_RETURN(auto length, call.arguments.required<std::uint32_t>("length"));
    if (length > kLargestSend) {
        return Error{"automation_send sends at most 256 MiB"};
    }
    return length;
}

// The sequence starts 7, 38, 69; at index 8 the sum 255 passes the modulus and gives 4.
std::vector<std::uint8_t> pattern_bytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = pattern_byte(i);
    }
    return bytes;
}

// Removes the oldest buffer of that length, so one preparation serves one send. With nullopt the
// caller has to make the bytes itself.
std::optional<std::vector<std::uint8_t>> take_prepared(std::size_t length) {
    const std::lock_guard lock(scripted().mutex);
    auto& prepared = scripted().prepared_sends;
    const auto found = std::ranges::find_if(
        prepared, [length](const auto& bytes) { return bytes.size() == length; });
    if (found == prepared.end()) {
        return std::nullopt;
    }
    // Moved out before the erase, which destroys the element and invalidates `found`.
    auto bytes = std::move(*found);
    prepared.erase(found);
    return bytes;
}

std::optional<RenameStep> rename_step(std::string_view name) {
    if (name == "commit") {
        return RenameStep::Commit;
    }
    if (name == "move-aside") {
        return RenameStep::MoveAside;
    }
    if (name == "restore") {
        return RenameStep::Restore;
    }
    return std::nullopt;
}

bridge::CommandResult answer_save_dialog(const bridge::CommandCall& call) {
    VELMO_ASSIGN_OR_RETURN(auto path, call.arguments.optional<std::string>("path"));
    platform::SaveDialogAnswer answer;
    {
        // The lock covers only the removal from the queue. The answer is called after it is
        // released, because a callback that led to another dialog would otherwise wait on a mutex
        // its own thread holds.
        const std::lock_guard lock(scripted().mutex);
        if (scripted().open_dialogs.empty()) {
            return Error{"no save dialog is open"};
        }
        answer = std::move(scripted().open_dialogs.front());
        scripted().open_dialogs.pop_front();
    }
    // Without a path the dialog's owner receives nullopt, which stands for a cancelled dialog.
    answer(path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
    return nlohmann::json(nullptr);
}

// Builds the whole set before touching the shared one, so an unknown name leaves the earlier
// refusals in force. A valid list replaces them rather than adding to them, and duplicates
// collapse in the set.
bridge::CommandResult refuse_renames(const bridge::CommandCall& call) {
    VELMO_ASSIGN_OR_RETURN(auto names, call.arguments.required<nlohmann::json>("steps"));
    std::set<RenameStep> steps;
    for (const auto& name : names) {
        // The type is tested first because get<std::string>() throws on a JSON value that is not a
        // string.
        const auto step = name.is_string() ? rename_step(name.get<std::string>()) : std::nullopt;
        if (!step) {
            return Error{"unknown rename step " + name.dump()};
        }
        steps.insert(*step);
    }
    const std::lock_guard lock(scripted().mutex);
    scripted().refused_steps = std::move(steps);
    return nlohmann::json(nullptr);
}

}  // namespace

void show_scripted_save_dialog(const platform::SaveDialogSpec& spec,
                               platform::SaveDialogAnswer answer) {
    nlohmann::json filters = nlohmann::json::array();
    for (const auto& filter : spec.filters) {
        filters.push_back({{"name", filter.name}, {"patterns", filter.patterns}});
    }
    const nlohmann::json shown = {{"parent", spec.parent_label},
                                  {"title", spec.title},
                                  {"suggestedName", spec.suggested_name},
                                  {"filters", filters}};
    {
        // Queued before the line is printed: a test that reacts to the line at once must find the
        // dialog waiting, or its answer would fail with "no save dialog is open".
        const std::lock_guard lock(scripted().mutex);
        scripted().open_dialogs.push_back(std::move(answer));
    }
    std::fprintf(stderr, "velmo-automation: save-dialog %s\n", shown.dump().c_str());
    std::fflush(stderr);
}

// A returned text is the error the rename should report; nullopt lets it go ahead. The refusal
// stays in place after use, so repeated renames of that step keep failing.
std::optional<std::string> refused_rename(RenameStep step) {
    const std::lock_guard lock(scripted().mutex);
    if (scripted().refused_steps.contains(step)) {
        return std::string("Permission denied");
    }
    return std::nullopt;
}

void register_test_commands(bridge::CommandRegistry& registry) {
    registry.add_synchronous("automation_receive", [](const bridge::CommandCall& call) {
        return bridge::CommandResult(nlohmann::json(call.body.size()));
    });
    registry.add_synchronous("automation_prepare_send",
                             [](const bridge::CommandCall& call) -> bridge::CommandResult {
                                 VELMO_ASSIGN_OR_RETURN(auto length, checked_length(call));
                                 // Made before the lock is taken, so that filling up to 256 MiB
                                 // does not hold up a download thread asking about a rename.
                                 auto bytes = pattern_bytes(length);
                                 const std::lock_guard lock(scripted().mutex);
                                 scripted().prepared_sends.push_back(std::move(bytes));
                                 return nlohmann::json(nullptr);
                             });
    registry.add_synchronous(
        "automation_send", [](const bridge::CommandCall& call) -> bridge::CommandResult {
            VELMO_ASSIGN_OR_RETURN(auto length, checked_length(call));
            auto prepared = take_prepared(length);
            // Moves a prepared buffer into the answer without copying it; the pattern is computed
            // here only when none was prepared.
            return nlohmann::json::binary(prepared ? std::move(*prepared) : pattern_bytes(length));
        });
    registry.add_synchronous("automation_answer_save_dialog", answer_save_dialog);
    registry.add_synchronous("automation_refuse_renames", refuse_renames);
}

// Reports success so that the caller carries on as if a browser had opened the URL.
Status record_opened_url(const std::string& url) {
    std::fprintf(stderr, "velmo-automation: open %s\n", url.c_str());
    std::fflush(stderr);
    return Status::success();
}

}  // namespace velmo::automation

#pragma once

#include "bridge/command_registry.h"
#include "download_pipeline/download_command.h"

namespace velmo::automation {

// Commands of the test-only host, for benchmarks of the bridge itself:
//   "automation_receive" takes a binary body and answers its length (page to host);
//   "automation_send" {length} answers that many bytes, byte i being (i * 31 + 7) % 251
//   (host to page); bytes made beforehand by "automation_prepare_send" {length} when there are
//   some of that length, so that a benchmark times the transfer, not the making.
//   "automation_answer_save_dialog" {path: text or null} answers the oldest open save dialog
//   with that path (null: cancelled);
//   "automation_refuse_renames" {steps: ["commit", "move-aside", "restore"]} makes every later
//   rename of those commit steps fail with "Permission denied" (an empty list ends it).
void register_test_commands(bridge::CommandRegistry& registry);

// The save dialog of the test-only host: writes "velmo-automation: save-dialog <spec as JSON>" to
// standard error and waits for "automation_answer_save_dialog".
void show_scripted_save_dialog(const platform::SaveDialogSpec& spec,
                               platform::SaveDialogAnswer answer);

// The refusals "automation_refuse_renames" asked for.
std::optional<std::string> refused_rename(download_pipeline::RenameStep step);

// The byte "automation_send" puts at position `index`.
constexpr unsigned char pattern_byte(std::size_t index) {
    return static_cast<unsigned char>((index * 31 + 7) % 251);
}

// The URL opener of the test-only host: instead of starting a browser, it writes "velmo-automation:
// open <url>" to standard error, where tests read what would have been opened.
Status record_opened_url(const std::string& url);

}  // namespace velmo::automation

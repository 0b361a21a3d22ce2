#pragma once

#include "bridge/command_registry.h"

namespace velmo::automation {

// Commands of the test-only host, for benchmarks of the bridge itself:
//   "automation_receive" takes a binary body and answers its length (page to host);
//   "automation_send" {length} answers that many bytes, byte i being (i * 31 + 7) % 251
//   (host to page).
void register_test_commands(bridge::CommandRegistry& registry);

// The byte "automation_send" puts at position `index`.
constexpr unsigned char pattern_byte(std::size_t index) {
    return static_cast<unsigned char>((index * 31 + 7) % 251);
}

// The URL opener of the test-only host: instead of starting a browser, it writes "velmo-automation:
// open <url>" to standard error, where tests read what would have been opened.
Status record_opened_url(const std::string& url);

}  // namespace velmo::automation

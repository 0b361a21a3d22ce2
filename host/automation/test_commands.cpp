#include "automation/test_commands.h"

#include <cstdio>

namespace velmo::automation {

namespace {

// Large enough for every benchmark payload, small enough that a typo cannot exhaust memory.
constexpr std::uint32_t kLargestSend = 256u << 20;

}  // namespace

void register_test_commands(bridge::CommandRegistry& registry) {
    registry.add_synchronous("automation_receive", [](const bridge::CommandCall& call) {
        return bridge::CommandResult(nlohmann::json(call.body.size()));
    });
    registry.add_synchronous(
        "automation_send", [](const bridge::CommandCall& call) -> bridge::CommandResult {
            VELMO_ASSIGN_OR_RETURN(auto length, call.arguments.required<std::uint32_t>("length"));
            if (length > kLargestSend) {
                return Error{"automation_send sends at most 256 MiB"};
            }
            std::vector<std::uint8_t> bytes(length);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = pattern_byte(i);
            }
            return nlohmann::json::binary(std::move(bytes));
        });
}

Status record_opened_url(const std::string& url) {
    std::fprintf(stderr, "velmo-automation: open %s\n", url.c_str());
    std::fflush(stderr);
    return Status::success();
}

}  // namespace velmo::automation

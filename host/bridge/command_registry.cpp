#include "bridge/command_registry.h"

namespace velmo::bridge {

void CommandRegistry::add_synchronous(std::string name, CommandFunction command) {
    m_commands.insert_or_assign(std::move(name), Entry{std::move(command), false});
}

void CommandRegistry::add_asynchronous(std::string name, CommandFunction command) {
    m_commands.insert_or_assign(std::move(name), Entry{std::move(command), true});
}

bool CommandRegistry::contains(std::string_view name) const {
    return m_commands.find(name) != m_commands.end();
}

std::vector<CommandRegistry::Listing> CommandRegistry::list() const {
    std::vector<Listing> listing;
    listing.reserve(m_commands.size());
    for (const auto& [name, entry] : m_commands) {
        listing.push_back({name, entry.asynchronous});
    }
    return listing;
}

bool CommandRegistry::dispatch(CommandCall call, const CommandReply& reply) const {
    const auto it = m_commands.find(call.arguments.command());
    if (it == m_commands.end()) {
        return false;
    }
    const Entry& entry = it->second;
    if (!entry.asynchronous) {
        reply(entry.run(call));
        return true;
    }
    m_spawn([run = entry.run, call = std::move(call), reply] { reply(run(call)); });
    return true;
}

}  // namespace velmo::bridge

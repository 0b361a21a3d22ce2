#include "bridge/command_registry.h"

#include "bridge/secret_wipe.h"

namespace velmo::bridge {

void CommandRegistry::add_synchronous(std::string name, CommandFunction command) {
    m_commands.insert_or_assign(std::move(name), Entry{std::move(command), false, {}});
}

void CommandRegistry::add_asynchronous(std::string name, CommandFunction command) {
    m_commands.insert_or_assign(std::move(name), Entry{std::move(command), true, {}});
}

void CommandRegistry::add_asynchronous(std::string name, CommandFunction command, Spawn spawn) {
    m_commands.insert_or_assign(std::move(name), Entry{std::move(command), true, std::move(spawn)});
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

void CommandRegistry::mark_holds_secret(std::string_view name) {
    m_secret_holders.emplace(name);
}

bool CommandRegistry::holds_secret(std::string_view name) const {
    return m_secret_holders.contains(name);
}

bool CommandRegistry::dispatch(CommandCall call, const CommandReply& reply) const {
    const auto it = m_commands.find(call.arguments.command());
    if (it == m_commands.end()) {
        return false;
    }
    const Entry& entry = it->second;
    call.received = ++m_received;
    const bool secret = holds_secret(it->first);
    const auto run_and_reply = [secret, reply](const CommandFunction& run, CommandCall& running) {
        auto result = run(running);
        if (secret) {
            wipe_strings(running.arguments.mutable_values());
            wipe(running.body);
        }
        reply(std::move(result));
    };
    if (!entry.asynchronous) {
        run_and_reply(entry.run, call);
        return true;
    }
    const Spawn& spawn = entry.spawn ? entry.spawn : m_spawn;
    spawn([run = entry.run, queued = std::move(call), run_and_reply]() mutable {
        run_and_reply(run, queued);
    });
    return true;
}

}  // namespace velmo::bridge

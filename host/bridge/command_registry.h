#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_arguments.h"
#include "core/result.h"

namespace velmo::bridge {

// One call of a host command, after the bridge has checked who made it.
struct CommandCall {
    std::string window_label;
    CommandArguments arguments;
    std::string body;  // raw bytes sent along with the arguments (binary calls only)
    // The order in which the registry received the call (from 1): asynchronous commands can tell
    // what the page asked for before and after them.
    std::uint64_t received = 0;
};

// A command's answer: a JSON value (a JSON binary value travels as raw bytes), or its failure
// as one plain string.
using CommandResult = Result<nlohmann::json>;
using CommandReply = std::function<void(CommandResult)>;
using CommandFunction = std::function<CommandResult(const CommandCall&)>;
using Spawn = std::function<void(std::function<void()>)>;

// The host's own commands by exact, case-sensitive name. Synchronous commands run on the
// calling (main) thread and answer before dispatch returns; asynchronous ones run as a task on
// the asynchronous runtime (or on the spawner they were registered with) and answer once, when
// they complete.
class CommandRegistry {
  public:
    explicit CommandRegistry(Spawn spawn) : m_spawn(std::move(spawn)) {}

    void add_synchronous(std::string name, CommandFunction command);
    void add_asynchronous(std::string name, CommandFunction command);
    // An asynchronous command whose calls `spawn` runs: long work that must not hold a thread of
    // the shared runtime.
    void add_asynchronous(std::string name, CommandFunction command, Spawn spawn);

    bool contains(std::string_view name) const;

    struct Listing {
        std::string name;
        bool asynchronous;
    };
    // Every command by name, in name order.
    std::vector<Listing> list() const;

    // A command whose arguments or answer carry a secret: the bridge zeroes every buffer of the
    // call that held them once the answer has left.
    void mark_holds_secret(std::string_view name);
    bool holds_secret(std::string_view name) const;

    // False, without answering, when no command has that name.
    bool dispatch(CommandCall call, const CommandReply& reply) const;

  private:
    struct Entry {
        CommandFunction run;
        bool asynchronous;
        Spawn spawn;  // empty: the registry's own
    };
    Spawn m_spawn;
    mutable std::atomic<std::uint64_t> m_received{0};
    std::map<std::string, Entry, std::less<>> m_commands;
    std::set<std::string, std::less<>> m_secret_holders;
};

}  // namespace velmo::bridge

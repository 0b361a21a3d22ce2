/*
 * Exposes key-value stores to pages as a set of commands sharing one KeyValueStores object. A
 * store has to be loaded by path first; the commands that work on its contents then find it by the
 * same path and fail if it is not loaded. Arguments are checked in layers: on_store handles
 * "path", with_key handles "key", and the innermost function does the work. Load, reload and save
 * are registered as asynchronous, the others as synchronous.
 */
#include "host_services/store_service.h"

#include "system/key_value_store.h"

namespace velmo::host_services {
namespace {

using bridge::CommandCall;
using bridge::CommandResult;
using nlohmann::json;

using StoreOperation = std::function<CommandResult(KeyValueStore&, const CommandCall&)>;

// Wraps an operation on an already loaded store named by the "path" argument.
bridge::CommandFunction on_store(std::shared_ptr<KeyValueStores> stores, StoreOperation operation) {
    // Each command's closure holds its own shared pointer, so the stores live as long as any of
    // the commands.
    return [stores, operation = std::move(operation)](const CommandCall& call) -> CommandResult {
        VELMO_ASSIGN_OR_RETURN(auto path, call.arguments.required<std::string>("path"));
        // The store is looked up anew on each call and before the operation reads its own
        // arguments. A call with neither a loaded store nor a key therefore reports the store.
        const auto store = stores->get(path);
        if (!store) {
            return Error{"store " + path + " is not loaded"};
        }
        return operation(*store, call);
    };
}

// Reads the "key" argument and runs `operation` before returning. That is why the callers may pass
// lambdas that capture their locals by reference.
CommandResult with_key(const CommandCall& call,
                       const std::function<CommandResult(const std::string&)>& operation) {
    VELMO_ASSIGN_OR_RETURN(auto key, call.arguments.required<std::string>("key"));
    return operation(key);
}

// Turns a bare status into a command's answer: null on success, otherwise the status's error.
CommandResult status_result(const Status& status) {
    VELMO_RETURN_IF_ERROR(status);
    return json(nullptr);
}

}  // namespace

void register_store_service(bridge::CommandRegistry& registry,
                            const std::filesystem::path& data_folder) {
    // Shared by the commands below and not returned, so the registry's closures are its only
    // owners once this function ends.
    auto stores = std::make_shared<KeyValueStores>(data_folder);

    registry.add_asynchronous(
        "plugin:store|load", [stores](const CommandCall& call) -> CommandResult {
            VELMO_ASSIGN_OR_RETURN(auto path, call.arguments.required<std::string>("path"));
            VELMO_ASSIGN_OR_RETURN(auto defaults, call.arguments.optional<json>("defaults"));
            // Without "defaults" the store is loaded with an empty object as its defaults.
            VELMO_RETURN_IF_ERROR(stores->load(path, defaults.value_or(json::object())));
            return json(nullptr);
        });
    registry.add_synchronous(
        "plugin:store|get_store", [stores](const CommandCall& call) -> CommandResult {
            VELMO_ASSIGN_OR_RETURN(auto path, call.arguments.required<std::string>("path"));
            // Only reports whether the store is loaded, as true or false. A path that is not
            // loaded is a normal answer here, not the error that on_store would give.
            return json(stores->get(path) != nullptr);
        });
    registry.add_synchronous(
        "plugin:store|get", on_store(stores, [](KeyValueStore& store, const CommandCall& call) {
            return with_key(call, [&](const std::string& key) -> CommandResult {
                const auto value = store.get(key);
                // "exists" tells a stored null from a missing key: a key holding null gives
                // {"value": null, "exists": true}, a missing one {"value": null, "exists": false}.
                return json{{"value", value.value_or(nullptr)}, {"exists", value.has_value()}};
            });
        }));
    registry.add_synchronous(
        "plugin:store|set", on_store(stores, [](KeyValueStore& store, const CommandCall& call) {
            return with_key(call, [&](const std::string& key) -> CommandResult {
                VELMO_ASSIGN_OR_RETURN(auto value, call.arguments.optional<json>("value"));
                // A call without "value" stores null under the key instead of failing; removing a
                // key takes "delete".
                store.set(key, value.value_or(nullptr));
                return json(nullptr);
            });
        }));
    registry.add_synchronous(
        "plugin:store|has", on_store(stores, [](KeyValueStore& store, const CommandCall& call) {
            return with_key(call, [&](const std::string& key) -> CommandResult {
                return json(store.has(key));
            });
        }));
    registry.add_synchronous(
        "plugin:store|delete", on_store(stores, [](KeyValueStore& store, const CommandCall& call) {
            return with_key(call, [&](const std::string& key) -> CommandResult {
                // The page receives what erase returns, and a key that is not there is not turned
                // into an error here.
                return json(store.erase(key));
            });
        }));
    registry.add_synchronous("plugin:store|clear",
                             on_store(stores, [](KeyValueStore& store, const CommandCall&) {
                                 store.clear();
                                 return CommandResult(json(nullptr));
                             }));
    registry.add_synchronous("plugin:store|reset",
                             on_store(stores, [](KeyValueStore& store, const CommandCall&) {
                                 store.reset();
                                 return CommandResult(json(nullptr));
                             }));
    registry.add_synchronous("plugin:store|keys",
                             on_store(stores, [](KeyValueStore& store, const CommandCall&) {
                                 return CommandResult(json(store.keys()));
                             }));
    registry.add_synchronous("plugin:store|values",
                             on_store(stores, [](KeyValueStore& store, const CommandCall&) {
                                 return CommandResult(json(store.values()));
                             }));
    registry.add_synchronous("plugin:store|entries",
                             on_store(stores, [](KeyValueStore& store, const CommandCall&) {
                                 // Starts as an explicit array so that an empty store answers []
                                 // and not null. Each entry becomes a two-element array: a store
                                 // with "a" = 1 and "b" = 2 gives the pairs ["a", 1] and ["b", 2].
                                 json entries = json::array();
                                 for (auto& [key, value] : store.entries()) {
                                     entries.push_back(json::array({key, value}));
                                 }
                                 return CommandResult(entries);
                             }));
    registry.add_synchronous("plugin:store|length",
                             on_store(stores, [](KeyValueStore& store, const CommandCall&) {
                                 return CommandResult(json(store.length()));
                             }));
    registry.add_asynchronous("plugin:store|reload",
                              on_store(stores, [](KeyValueStore& store, const CommandCall&) {
                                  // Unlike clear and reset, reload and save can fail, and their
                                  // error goes to the page.
                                  return status_result(store.reload());
                              }));
    registry.add_asynchronous("plugin:store|save",
                              on_store(stores, [](KeyValueStore& store, const CommandCall&) {
                                  return status_result(store.save());
                              }));
}

}  // namespace velmo::host_services

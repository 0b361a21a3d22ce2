/*
 * Implements the get, set and delete commands for a single refresh-token item. Each handler passes
 * an operation to one shared SecretStoreQueue and blocks until the answer comes or the bound
 * passes. On the queue's thread the operation opens the item through entry(), then reads, writes
 * or removes it. Store failures become error texts whose prefix depends on the operation and the
 * kind of failure; success is a JSON value, either the token text or null.
 */
#include "secure_session/secure_session.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "config/identity.h"
#include "core/utf8.h"
#include "secure_session/refresh_token_rules.h"
#include "secure_session/secret_store_queue.h"

namespace velmo::secure_session {
namespace {

using platform::SecretStoreFailure;
using platform::SecretStoreFailureKind;

Error message(std::string_view prefix, std::string_view detail) {
    std::string text(prefix);
    text.append(detail);
    return Error{std::move(text)};
}

// A failure inside an operation is worded for that operation, unless the store turned out to
// be out of reach, which every command words the same way.
Error operation_failure(std::string_view operation_prefix, const SecretStoreFailure& failure) {
    switch (failure.kind) {
        case SecretStoreFailureKind::Unreachable:
            return message(kAccessFailurePrefix, failure.detail);
        case SecretStoreFailureKind::OperationFailed:
            return message(operation_prefix, failure.detail);
    }
    // Reached only if kind holds a value outside the two cases above. With no default label in the
    // switch, a compiler can warn when an enumerator is added and not handled.
    return message(operation_prefix, failure.detail);
}

Result<nlohmann::json> write_outcome(std::string_view prefix,
                                     const platform::SecretWriteOutcome& outcome) {
    if (const auto* failure = std::get_if<SecretStoreFailure>(&outcome)) {
        return operation_failure(prefix, *failure);
    }
    // Null marks success without a value; failures travel as Error, so the two cannot be confused.
    return nlohmann::json(nullptr);
}

}  // namespace

platform::SecretItemId refresh_token_item_id() {
    return {std::string(kService), std::string(kAccount),
            std::string(config::kProductName) + " 刷新凭据"};
}

Result<std::unique_ptr<platform::SecretItem>> entry(platform::SecretStore& store) {
    auto opened = store.open(refresh_token_item_id());
    if (auto* failure = std::get_if<SecretStoreFailure>(&opened)) {
        // The failure's kind is not looked at here: whatever stopped the item from opening is
        // worded as an access failure.
        return message(kAccessFailurePrefix, failure->detail);
    }
    return std::move(std::get<std::unique_ptr<platform::SecretItem>>(opened));
}

Result<nlohmann::json> get_refresh_token(platform::SecretStore& store) {
    VELMO_ASSIGN_OR_RETURN(auto item, entry(store));
    auto outcome = item->read();
    return std::visit(
        [](auto& read) -> Result<nlohmann::json> {
            using Read = std::decay_t<decltype(read)>;
            if constexpr (std::is_same_v<Read, platform::SecretBytes>) {
                // The bytes come from outside this program's control and may not be text. The JSON
                // library throws when it serialises a string that is not valid UTF-8, so such a
                // secret is turned into a read failure first.
                if (!is_valid_utf8(read.view())) {
                    return message(kReadFailurePrefix, "the stored secret is not valid UTF-8");
                }
                return nlohmann::json(std::string(read.view()));
            } else if constexpr (std::is_same_v<Read, platform::SecretAbsent>) {
                // No stored token is a normal answer, not an error.
                return nlohmann::json(nullptr);
            } else {
                // What remains is a SecretStoreFailure. A new alternative in the outcome type
                // would also land here, and would fail to compile unless it converts to that type.
                return operation_failure(kReadFailurePrefix, read);
            }
        },
        outcome);
}

Result<nlohmann::json> set_refresh_token(platform::SecretStore& store, std::string_view token) {
    // accepted is a view into token, so token must stay alive until the write below has returned.
    const std::string_view accepted = acceptable_refresh_token(token);
    if (accepted.empty()) {
        return Error{std::string(kInvalidTokenMessage)};
    }
    // Opened only after the token has passed its checks, so a refused token causes no store call
    // and leaves the earlier one in place.
    VELMO_ASSIGN_OR_RETURN(auto item, entry(store));
    return write_outcome(kWriteFailurePrefix, item->write(accepted));
}

Result<nlohmann::json> delete_refresh_token(platform::SecretStore& store) {
    VELMO_ASSIGN_OR_RETURN(auto item, entry(store));
    return write_outcome(kDeleteFailurePrefix, item->remove());
}

void register_commands(bridge::CommandRegistry& registry,
                       std::shared_ptr<platform::SecretStore> store,
                       std::chrono::milliseconds answer_bound) {
    // The store's calls leave the main thread; the commands wait for them on the runtime.
    auto queue = std::make_shared<SecretStoreQueue>(std::move(store), answer_bound);
    registry.add_asynchronous(std::string(kGetCommand), [queue](const bridge::CommandCall&) {
        return queue->run(
            [](platform::SecretStore& secrets) { return get_refresh_token(secrets); });
    });
    registry.add_asynchronous(std::string(kSetCommand),
                              [queue](const bridge::CommandCall& call) -> bridge::CommandResult {
                                  auto argument = call.arguments.required<std::string>("token");
                                  if (!argument) {
                                      return Error{argument.error()};
                                  }
                                  // One copy for the store's thread, wiped when the last holder
                                  // lets go of it.
                                  auto token =
                                      std::make_shared<platform::SecretBytes>(argument.value());
                                  // The argument's own buffer is cleared before the wait, which
                                  // can last up to the whole bound.
                                  platform::SecretBytes::wipe(argument.value());
                                  // token is captured by value because the operation can outlive
                                  // this handler: when the bound passes during a store call, the
                                  // command returns while the store's thread still reads the
                                  // token.
                                  return queue->run([token](platform::SecretStore& secrets) {
                                      return set_refresh_token(secrets, token->view());
                                  });
                              });
    // Get answers with the token and set receives it. Delete is left unmarked, as it takes no
    // token and answers null on success.
    registry.mark_holds_secret(kGetCommand);
    registry.mark_holds_secret(kSetCommand);
    registry.add_asynchronous(std::string(kDeleteCommand), [queue](const bridge::CommandCall&) {
        return queue->run(
            [](platform::SecretStore& secrets) { return delete_refresh_token(secrets); });
    });
}

}  // namespace velmo::secure_session

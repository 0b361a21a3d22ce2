#include "secure_session/secure_session.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "config/identity.h"
#include "core/utf8.h"
#include "secure_session/refresh_token_rules.h"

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
    return message(operation_prefix, failure.detail);
}

Result<nlohmann::json> write_outcome(std::string_view prefix,
                                     const platform::SecretWriteOutcome& outcome) {
    if (const auto* failure = std::get_if<SecretStoreFailure>(&outcome)) {
        return operation_failure(prefix, *failure);
    }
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
                if (!is_valid_utf8(read.view())) {
                    return message(kReadFailurePrefix, "the stored secret is not valid UTF-8");
                }
                return nlohmann::json(std::string(read.view()));
            } else if constexpr (std::is_same_v<Read, platform::SecretAbsent>) {
                return nlohmann::json(nullptr);
            } else {
                return operation_failure(kReadFailurePrefix, read);
            }
        },
        outcome);
}

Result<nlohmann::json> set_refresh_token(platform::SecretStore& store, std::string_view token) {
    const std::string_view accepted = acceptable_refresh_token(token);
    if (accepted.empty()) {
        return Error{std::string(kInvalidTokenMessage)};
    }
    VELMO_ASSIGN_OR_RETURN(auto item, entry(store));
    return write_outcome(kWriteFailurePrefix, item->write(accepted));
}

Result<nlohmann::json> delete_refresh_token(platform::SecretStore& store) {
    VELMO_ASSIGN_OR_RETURN(auto item, entry(store));
    return write_outcome(kDeleteFailurePrefix, item->remove());
}

void register_commands(bridge::CommandRegistry& registry,
                       std::shared_ptr<platform::SecretStore> store) {
    registry.add_synchronous(std::string(kGetCommand), [store](const bridge::CommandCall&) {
        return get_refresh_token(*store);
    });
    registry.add_synchronous(std::string(kSetCommand),
                             [store](const bridge::CommandCall& call) -> bridge::CommandResult {
                                 // The token stays in its Result, which is wiped below.
                                 auto token = call.arguments.required<std::string>("token");
                                 if (!token) {
                                     return Error{token.error()};
                                 }
                                 auto answer = set_refresh_token(*store, token.value());
                                 platform::SecretBytes::wipe(token.value());
                                 return answer;
                             });
    registry.add_synchronous(std::string(kDeleteCommand), [store](const bridge::CommandCall&) {
        return delete_refresh_token(*store);
    });
}

}  // namespace velmo::secure_session

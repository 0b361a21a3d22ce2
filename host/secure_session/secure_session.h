#pragma once

// The signed-in dealer's refresh token in the system's credential store: one secret item owned
// by the application, and the three commands through which the interface reads,
// writes and deletes it. The host keeps no copy of the token between commands.

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/command_registry.h"
#include "config/identity.h"
#include "core/result.h"
#include "platform/secret_store.h"
#include "secure_session/secret_store_queue.h"

namespace velmo::secure_session {

// The service is the bundle identifier, "cn.velmo.showroom.desktop".
inline constexpr std::string_view kService = config::kBundleIdentifier;
inline constexpr std::string_view kAccount = "app-refresh-token-v1";

inline constexpr std::string_view kGetCommand = "secure_refresh_token_get";
inline constexpr std::string_view kSetCommand = "secure_refresh_token_set";
inline constexpr std::string_view kDeleteCommand = "secure_refresh_token_delete";

// Failure texts; where a prefix ends in "：" the store's own error text follows it.
inline constexpr std::string_view kAccessFailurePrefix = "无法访问系统安全凭据存储：";
inline constexpr std::string_view kReadFailurePrefix = "无法读取系统安全凭据：";
inline constexpr std::string_view kWriteFailurePrefix = "无法写入系统安全凭据：";
inline constexpr std::string_view kDeleteFailurePrefix = "无法删除系统安全凭据：";
inline constexpr std::string_view kInvalidTokenMessage = "刷新凭据格式无效";

// The item's identity in the store: service, account and the label the system's tools show.
platform::SecretItemId refresh_token_item_id();

// Opens the refresh-token item, or fails with the access message.
Result<std::unique_ptr<platform::SecretItem>> entry(platform::SecretStore& store);

// The commands' behaviour. get answers the token text or null; set and delete answer null.
Result<nlohmann::json> get_refresh_token(platform::SecretStore& store);
Result<nlohmann::json> set_refresh_token(platform::SecretStore& store, std::string_view token);
Result<nlohmann::json> delete_refresh_token(platform::SecretStore& store);

// Registers secure_refresh_token_get, _set and _delete on `store`. They run on the runtime and
// reach the store through one SecretStoreQueue, waiting at most `answer_bound` for it.
void register_commands(bridge::CommandRegistry& registry,
                       std::shared_ptr<platform::SecretStore> store,
                       std::chrono::milliseconds answer_bound = kStoreAnswerBound);

}  // namespace velmo::secure_session

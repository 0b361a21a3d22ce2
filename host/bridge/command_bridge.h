#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "bridge/command_registry.h"
#include "platform/platform.h"

namespace velmo::bridge {

inline constexpr std::string_view kBridgeScheme = "ipc";
inline constexpr std::string_view kBridgeKeyHeader = "x-velmo-bridge-key";
// The answer that says a large binary result travels as shared memory: {"bulk": id}.
inline constexpr std::string_view kBulkContentType = "application/vnd.velmo.bulk+json";

// Which host-service operations exist and which of them the main window may call. Operations
// are named "plugin:<service>|<operation>".
struct ServicePermissions {
    std::set<std::string, std::less<>> services;
    std::set<std::string, std::less<>> denied_operations;
};

// The command bridge: every ipc://localhost/<command> request. A call runs only when it comes
// from the main window's page, from the interface's own origin, carrying this launch's key;
// anything else is refused before a command or service is looked at.
class CommandBridge {
  public:
    // Hands a large binary answer to the calling window's page by another way than the scheme
    // response (shared memory); false when it cannot.
    using BulkSender = std::function<bool(const std::string& window_label, const std::string& id,
                                          std::span<const std::uint8_t> bytes)>;
    static constexpr std::size_t kBulkThreshold = 64u << 10;

    CommandBridge(std::string key, std::string page_origin, const CommandRegistry& registry,
                  ServicePermissions permissions, BulkSender send_bulk = {});

    void handle(platform::SchemeRequest request, const platform::SchemeResponder& respond) const;

  private:
    std::optional<std::string> refusal(const platform::SchemeRequest& request,
                                       std::string_view command) const;

    std::string m_key;
    std::string m_page_origin;
    const CommandRegistry& m_registry;
    ServicePermissions m_permissions;
    BulkSender m_send_bulk;
};

// The command name of a bridge request path ("/plugin%3Ahttp%7Cfetch" -> "plugin:http|fetch").
std::optional<std::string> command_from_path(std::string_view path);

}  // namespace velmo::bridge

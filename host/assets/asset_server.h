#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.h"
#include "config/content_security_policy.h"
#include "platform/platform.h"

namespace velmo::assets {

inline constexpr std::string_view kStyleNoncePlaceholder = "__VELMO_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__VELMO_SCRIPT_NONCE__";

// The table path a request path resolves to: the path itself, then with ".html", then with
// "/index.html", then "/index.html" (so unknown routes of the interface receive the interface).
// Nothing when the path is not validly percent-encoded.
std::optional<std::string> resolve_asset_path(const AssetTable& table,
                                              std::string_view request_path);

// Serves the page origin: every HTML response carries the policy with fresh nonces. Other
// answers lend their bytes (from the table or the decoded-asset cache) instead of copying them.
class AssetServer {
  public:
    using NonceSource = std::function<std::optional<std::string>()>;
    // Runs a task on another thread.
    using Offload = std::function<void(std::function<void()>)>;

    AssetServer(const AssetTable& table, config::ContentSecurityPolicy policy, NonceSource nonces);

    platform::SchemeResponse serve(std::string_view request_path) const;

    // Answers through `respond`: at once when the answer is ready or cheap, else (a large entry
    // to decode) from a task given to `offload`, so that the caller's thread never decodes it.
    void serve(std::string_view request_path, platform::SchemeResponder respond,
               const Offload& offload) const;

    // Entries at least this large are decoded through the offload.
    static constexpr std::size_t kOffloadedDecodeBytes = 64u << 10;

  private:
    const AssetIndexEntry* lookup(std::string_view request_path) const;
    platform::SchemeResponse answer(const AssetIndexEntry& entry) const;
    platform::SchemeResponse serve_html(std::string page) const;
    Result<platform::SharedBytes> decoded(const AssetIndexEntry& entry) const;
    std::optional<platform::SharedBytes> cached_bytes(const AssetIndexEntry& entry) const;

    const AssetTable& m_table;
    config::ContentSecurityPolicy m_policy;
    NonceSource m_nonces;

    // Recently served assets, decoded, so that a page that asks again (a worker, a vendored
    // library) skips the decoding. Bounded by kDecodedCacheBytes, least recent first out.
    static constexpr std::size_t kDecodedCacheBytes = 24u << 20;
    mutable std::mutex m_cache_mutex;
    mutable std::list<std::pair<const AssetIndexEntry*, platform::SharedBytes>> m_decoded;
    mutable std::size_t m_decoded_bytes = 0;
};

}  // namespace velmo::assets

/*
 * Answers page-origin requests from the asset table. A request path is resolved to a table entry;
 * HTML is then read afresh, given new nonces and sent with its policy, while other entries lend
 * their bytes, decoded ones through a small cache shared by threads under a mutex. The responder
 * overload sends large decodes to the offload and answers the rest on the calling thread. Cache
 * keys are entry addresses, so the table must stay in place and outlive the server and its
 * offloaded tasks.
 */
#include "assets/asset_server.h"

#include <algorithm>

#include "assets/mime.h"
#include "core/percent_decode.h"

namespace velmo::assets {
namespace {

// The search resumes behind the inserted value, so a value that itself contained the placeholder
// would not be replaced again and again.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

platform::SchemeResponse not_found() {
    return {.status = 404,
            .content_type = "text/plain; charset=utf-8",
            .headers = {},
            .body = "Not Found"};
}

}  // namespace

std::optional<std::string> resolve_asset_path(const AssetTable& table,
                                              std::string_view request_path) {
    // Removes one trailing slash at most: "/docs//" becomes "/docs/", which matches neither
    // "/docs" nor "/docs.html".
    if (request_path.ends_with('/')) {
        request_path.remove_suffix(1);
    }
    const auto decoded = percent_decode(request_path);
    if (!decoded) {
        return std::nullopt;
    }
    std::string path = *decoded;
    if (path.empty()) {
        return std::string("/index.html");
    }
    if (!path.starts_with('/')) {
        path.insert(0, 1, '/');
    }
    for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
        if (table.find(candidate) != nullptr) {
            return candidate;
        }
    }
    // Returned without a look at the table; if the table lacks this page too, lookup finds no
    // entry and the answer is a 404.
    return std::string("/index.html");
}

AssetServer::AssetServer(const AssetTable& table, config::ContentSecurityPolicy policy,
                         NonceSource nonces)
    : m_table(table), m_policy(std::move(policy)), m_nonces(std::move(nonces)) {}

platform::SchemeResponse AssetServer::serve(std::string_view request_path) const {
    const AssetIndexEntry* entry = lookup(request_path);
    return entry != nullptr ? answer(*entry) : not_found();
}

void AssetServer::serve(std::string_view request_path, platform::SchemeResponder respond,
                        const Offload& offload) const {
    const AssetIndexEntry* entry = lookup(request_path);
    if (entry == nullptr) {
        respond(not_found());
        return;
    }
    // Stored entries need no decoding, cached ones are ready, and HTML is answered on the calling
    // thread whatever its size. The cache is asked last, so the lock is taken just for large
    // compressed entries.
    if (entry->storage != AssetStorage::Stored && entry->size >= kOffloadedDecodeBytes &&
        !entry->path.ends_with(".html") && !cached_bytes(*entry)) {
        // The task keeps this and the entry pointer, not copies, so the server and the table must
        // still exist when it runs.
        offload([this, entry, respond = std::move(respond)] { respond(answer(*entry)); });
        return;
    }
    respond(answer(*entry));
}

const AssetIndexEntry* AssetServer::lookup(std::string_view request_path) const {
    const auto path = resolve_asset_path(m_table, request_path);
    return path ? m_table.find(*path) : nullptr;
}

platform::SchemeResponse AssetServer::answer(const AssetIndexEntry& entry) const {
    if (entry.path.ends_with(".html")) {
        // Pages bypass the cache, since each answer changes its own copy of the text.
        auto page = m_table.read(entry);
        if (!page) {
            return {
                .status = 500, .content_type = "text/plain; charset=utf-8", .body = page.error()};
        }
        return serve_html(std::move(page).value());
    }
    auto bytes = decoded(entry);
    if (!bytes) {
        return {.status = 500, .content_type = "text/plain; charset=utf-8", .body = bytes.error()};
    }
    const std::string_view content = bytes.value().bytes;
    return {.status = 200,
            .content_type = mime_type_for(entry.path, content),
            .shared_body = std::move(bytes).value()};
}

std::optional<platform::SharedBytes> AssetServer::cached_bytes(const AssetIndexEntry& entry) const {
    const std::lock_guard lock(m_cache_mutex);
    const auto it =
        std::ranges::find_if(m_decoded, [&](const auto& item) { return item.first == &entry; });
    if (it == m_decoded.end()) {
        return std::nullopt;
    }
    // Moves the hit to the front, which marks it as most recently used. splice relinks the node
    // without invalidating the iterator, so it can still be read below.
    m_decoded.splice(m_decoded.begin(), m_decoded, it);
    return it->second;
}

Result<platform::SharedBytes> AssetServer::decoded(const AssetIndexEntry& entry) const {
    if (entry.storage == AssetStorage::Stored) {
        return m_table.bytes(entry);
    }
    if (auto cached = cached_bytes(entry)) {
        return *std::move(cached);
    }
    // Decodes without holding the lock, so other requests are not held up; the price is that two
    // threads may decode the same entry at once.
    VELMO_ASSIGN_OR_RETURN(auto bytes, m_table.bytes(entry));
    // Anything over a quarter of the 24 MiB budget, that is 6 MiB, is not cached, so one big asset
    // can't push out most of the others.
    if (bytes.bytes.size() > kDecodedCacheBytes / 4) {
        return bytes;
    }
    const std::lock_guard lock(m_cache_mutex);
    // Another thread may have decoded the same entry meanwhile: keep one copy.
    if (std::ranges::any_of(m_decoded, [&](const auto& item) { return item.first == &entry; })) {
        return bytes;
    }
    m_decoded.emplace_front(&entry, bytes);
    m_decoded_bytes += bytes.bytes.size();
    // Drops entries from the back until the total fits: 23 MiB plus a new 3 MiB makes 26, so the
    // oldest go until 24 or less remain. The new entry is at the front and at most 6 MiB, so it
    // survives.
    while (m_decoded_bytes > kDecodedCacheBytes) {
        m_decoded_bytes -= m_decoded.back().second.bytes.size();
        m_decoded.pop_back();
    }
    return bytes;
}

platform::SchemeResponse AssetServer::serve_html(std::string page) const {
    // A copy, because the nonces added below belong to this answer alone and must not pile up in
    // the shared policy.
    config::ContentSecurityPolicy policy = m_policy;
    const auto add_nonce = [&](std::string_view placeholder, std::string_view directive) -> bool {
        // A page without the placeholder needs no nonce, so none is drawn and the directive stays
        // as it was.
        if (page.find(placeholder) == std::string::npos) {
            return true;
        }
        const auto nonce = m_nonces();
        if (!nonce) {
            return false;
        }
        replace_all(page, placeholder, *nonce);
        policy.add(directive, "'nonce-" + *nonce + "'");
        return true;
    };
    if (!add_nonce(kStyleNoncePlaceholder, "style-src") ||
        !add_nonce(kScriptNoncePlaceholder, "script-src")) {
        return {.status = 500,
                .content_type = "text/plain; charset=utf-8",
                .headers = {},
                .body = "no entropy for a page nonce"};
    }
    // The hashes cover the whole table, so each page's policy also lists those of the other pages.
    for (const auto hash : m_table.script_hashes()) {
        policy.add("script-src", std::string(hash));
    }
    for (const auto hash : m_table.style_hashes()) {
        policy.add("style-src", std::string(hash));
    }
    return {.status = 200,
            .content_type = "text/html; charset=utf-8",
            .headers = {{"Content-Security-Policy", policy.render()}},
            .body = std::move(page)};
}

}  // namespace velmo::assets

// The content service of the application API: the manifest and the ten modules in the
// public and member scopes (member documents differ per dealer), revisions with ETags and
// 304, protected assets behind short-lived download tickets, and the run-time controls
// (withdraw, deny, publish, publish a given payload) that tests use.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "auth_service.h"
#include "http_util.h"

namespace velmo::devstack {

inline constexpr std::array<const char*, 10> kContentModuleKeys = {
    "products",           "case-gallery", "case-videos", "videos", "ai-learning",
    "factory-recordings", "legacy-cases", "documents",   "brand",  "showroom"};

enum class Scope { public_scope = 0, member_scope = 1 };

class ContentService {
  public:
    using LogLine = std::function<void(const std::string&)>;
    // Gives the application API origin a request came in on (https://api... or the plain port).
    using OriginOf = std::function<std::string(const httplib::Request&)>;
    using Clock = std::function<int64_t()>;

    ContentService(const std::filesystem::path& data_dir, AuthService& auth, OriginOf origin_of,
                   Clock clock, LogLine log);

    void register_routes(Router& api, Router& control);
    void reset();

  private:
    struct Document {
        std::string body;  // the serialised module document
        std::string revision;
        std::string etag;
        size_t item_count = 0;
    };
    struct Ticket {
        std::string asset_id;
        int64_t dealer_id = 0;
        int64_t expires_at = 0;
    };

    void manifest(const httplib::Request& req, httplib::Response& res);
    void module(const httplib::Request& req, httplib::Response& res, const RouteParams& params);
    void authorize(const httplib::Request& req, httplib::Response& res, const RouteParams& params);
    void download(const httplib::Request& req, httplib::Response& res, const RouteParams& params);
    void control_module(const httplib::Request& req, httplib::Response& res,
                        const std::string& action);
    void control_authorization_answer(const httplib::Request& req, httplib::Response& res);

    // Resolves scope and caller; answers the error itself and gives false on failure.
    bool resolve_scope(const httplib::Request& req, httplib::Response& res, Scope& scope,
                       std::optional<Caller>& caller);
    const Document& document_locked(const std::string& key, Scope scope,
                                    const std::optional<Caller>& caller);
    nlohmann::json member_documents_locked(const Caller& caller) const;
    std::optional<nlohmann::json> private_asset_locked(const std::string& id,
                                                       const Caller& caller) const;
    std::optional<nlohmann::json> private_asset_for_dealer_locked(const std::string& id,
                                                                  int64_t dealer_id,
                                                                  const nlohmann::json& user) const;

    AuthService& m_auth;
    OriginOf m_origin_of;
    Clock m_clock;
    LogLine m_log;
    int64_t m_published_at = 0;
    std::map<std::string, nlohmann::json> m_data;  // public data per module key
    nlohmann::json m_member_documents;
    nlohmann::json m_private_assets;
    std::map<int64_t, nlohmann::json> m_dealer_users;  // one user record per dealer seen

    std::mutex m_mutex;
    std::map<std::string, int> m_publications;  // extra revisions per module key
    std::array<std::set<std::string>, 2> m_withdrawn;
    std::array<std::set<std::string>, 2> m_denied;
    std::map<std::string, Document> m_documents;  // cache: scope/dealer/key/publication
    std::map<std::string, Ticket> m_tickets;      // by ticket digest
    // Test controls: declared sizes in the manifest, documents claiming another revision, and
    // the next authorisation answers' download addresses ("other-origin", "no-ticket").
    std::array<std::map<std::string, int64_t>, 2> m_byte_sizes;
    std::array<std::set<std::string>, 2> m_revision_mismatch;
    // Payloads published by tests in place of the generated data, per scope and module.
    std::array<std::map<std::string, nlohmann::json>, 2> m_payloads;
    std::vector<std::string> m_authorization_answers;
};

// A lower-case version-4 UUID (8-4-4-4-12, third group 4xxx, fourth 8/9/a/b).
bool is_asset_id(std::string_view text);

}  // namespace velmo::devstack

/*
 * Serves versioned content modules and private files over HTTP, with control routes that change
 * the answers at run time. The constructor loads the JSON data once; manifest and module both take
 * their documents from document_locked, so the revision and ETag listed by one match those sent by
 * the other. Private files need two steps: authorize gives a signed-in caller a ticket, and
 * download accepts that ticket without a sign-in. Control requests write per-scope override tables
 * that the content handlers consult. One mutex guards those tables, the document cache and the
 * tickets.
 */
#include "content_service.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "demo_content.h"

namespace velmo::devstack {
namespace fs = std::filesystem;

namespace {

constexpr int64_t kTicketLifetimeMs = 5 * 60 * 1000;
constexpr const char* kApiRoot = "/app/v1/velmo/";

// Throws for a missing file as well as for malformed JSON, so the caller never gets a partial
// value.
nlohmann::json read_json(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string() +
                                 " (build the velmo_devstack_data target)");
    }
    return nlohmann::json::parse(in);
}

// Counts the entries of the one list that stands for the module, such as "items" for case-gallery.
// An unlisted key, or a published payload without that list, counts as 0 instead of failing.
size_t item_count(const std::string& key, const nlohmann::json& data) {
    static const std::map<std::string, std::string> kLists = {
        {"products", "products"},  {"case-gallery", "items"},
        {"case-videos", "videos"}, {"videos", "brandVideos"},
        {"ai-learning", "videos"}, {"factory-recordings", "recordings"},
        {"legacy-cases", "cases"}, {"documents", "documents"},
        {"brand", "chapters"},     {"showroom", "visibleTopCategories"}};
    auto list = kLists.find(key);
    if (list == kLists.end() || !data.contains(list->second)) {
        return 0;
    }
    return data.at(list->second).size();
}

// The search goes on after the inserted text, so a replacement that itself contains the searched
// text is not expanded again. The searched text must not be empty, because that matches at every
// position.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Handlers call this before using a key from a request, because document_locked looks the key up
// with at(), which throws for an unknown one.
bool known_module(const std::string& key) {
    for (const char* known : kContentModuleKeys) {
        if (key == known) {
            return true;
        }
    }
    return false;
}

// The permission a member module needs. A user record without a permissions list (an older
// server) sees every module; an explicit list must hold the module's permission.
const char* member_permission(const std::string& key) {
    if (key == "case-gallery" || key == "case-videos" || key == "showroom" ||
        key == "legacy-cases") {
        return "velmo.showroom.read";
    }
    if (key == "factory-recordings") {
        return "velmo.factory_live.view";
    }
    if (key == "ai-learning") {
        return "velmo.oru.use";
    }
    // Modules not named above, such as products and documents, need only this general permission.
    return "velmo.app.access";
}

// An explicit empty list hides every module, since each one needs some permission. A permissions
// value that is not an array counts as no list.
bool member_may_see(const std::string& key, const nlohmann::json& user) {
    if (!user.contains("permissions") || !user.at("permissions").is_array()) {
        return true;
    }
    const auto& permissions = user.at("permissions");
    return std::find(permissions.begin(), permissions.end(), member_permission(key)) !=
           permissions.end();
}

}  // namespace

// Accepts only the lower-case text form of a version 4 UUID: 36 characters with hyphens at 8, 13,
// 18 and 23. Upper-case hex digits are refused, so one asset has one spelling.
bool is_asset_id(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    // Position 14 holds the version digit, and position 19 the variant, which is 8, 9, a or b.
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

// A missing or malformed file throws out of the constructor, so no service exists with partial
// data.
ContentService::ContentService(const fs::path& data_dir, AuthService& auth, OriginOf origin_of,
                               Clock clock, LogLine log)
    : m_auth(auth),
      m_origin_of(std::move(origin_of)),
      m_clock(std::move(clock)),
      m_log(std::move(log)) {
    m_published_at = read_json(data_dir / "stack-data.json").at("publishedAt").get<int64_t>();
    // Loading every known key here is what lets document_locked use at() once known_module has
    // accepted a key.
    for (const char* key : kContentModuleKeys) {
        m_data[key] = read_json(data_dir / "api" / "modules" / (std::string(key) + ".json"));
    }
    m_member_documents = read_json(data_dir / "api" / "member-documents.json");
    m_private_assets = read_json(data_dir / "api" / "private-assets.json");
}

// Returns to the loaded data by dropping control overrides, published payloads, queued answers and
// tickets. A download address issued earlier gets 403 afterwards.
void ContentService::reset() {
    std::lock_guard lock(m_mutex);
    m_publications.clear();
    for (auto& set : m_withdrawn) {
        set.clear();
    }
    for (auto& set : m_denied) {
        set.clear();
    }
    // The cache must go together with the counters. Its keys hold the publication number but not
    // the data, so after a reset a new publication 1 would otherwise find the body of the old one.
    m_documents.clear();
    m_tickets.clear();
    for (auto& sizes : m_byte_sizes) {
        sizes.clear();
    }
    for (auto& set : m_revision_mismatch) {
        set.clear();
    }
    for (auto& payloads : m_payloads) {
        payloads.clear();
    }
    m_authorization_answers.clear();
}

void ContentService::register_routes(Router& api, Router& control) {
    api.add("GET", "/app/v1/velmo/content/manifest",
            [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                manifest(req, res);
            });
    api.add("GET", "/app/v1/velmo/content/modules/{key}",
            [this](const httplib::Request& req, httplib::Response& res, const RouteParams& params) {
                module(req, res, params);
            });
    api.add("POST", "/app/v1/velmo/content/assets/{id}/authorize",
            [this](const httplib::Request& req, httplib::Response& res, const RouteParams& params) {
                authorize(req, res, params);
            });
    api.add("GET", "/app/v1/velmo/content/assets/{id}/download",
            [this](const httplib::Request& req, httplib::Response& res, const RouteParams& params) {
                download(req, res, params);
            });
    control.add("POST", "/__devstack/v1/content/authorization-answer",
                [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                    control_authorization_answer(req, res);
                });
    // The lambda keeps the pointer beyond this loop, which works because the names are string
    // literals and live as long as the program.
    for (const char* action :
         {"withdraw", "deny", "restore", "publish", "byte-size", "revision-mismatch"}) {
        control.add("POST", std::string("/__devstack/v1/content/") + action,
                    [this, action](const httplib::Request& req, httplib::Response& res,
                                   const RouteParams&) { control_module(req, res, action); });
    }
}

// False means the error response is already written and the handler must return at once. The
// caller is filled in only for the member scope; a request without a scope parameter counts as
// public and is not authenticated.
bool ContentService::resolve_scope(const httplib::Request& req, httplib::Response& res,
                                   Scope& scope, std::optional<Caller>& caller) {
    auto text = req.has_param("scope") ? req.get_param_value("scope") : std::string("public");
    if (text == "public") {
        scope = Scope::public_scope;
        return true;
    }
    if (text != "member") {
        send_error(res, 400, "invalid_scope", "内容范围无效");
        return false;
    }
    scope = Scope::member_scope;
    auto result = m_auth.authenticate(req);
    if (auto* error = std::get_if<ErrorBody>(&result)) {
        send_error(res, *error);
        return false;
    }
    caller = std::get<Caller>(result);
    return true;
}

// Needs the mutex held, as do the other methods ending in _locked. Placeholders are filled in the
// serialised text, which reaches strings at any depth without walking the tree.
nlohmann::json ContentService::member_documents_locked(const Caller& caller) const {
    const auto& user = caller.account.user;
    auto text = m_member_documents.dump();
    text = replace_all(text, "{dealerName}", user.value("dealerName", std::string()));
    text = replace_all(text, "{dealerCode}", user.value("dealerCode", std::string()));
    auto documents = nlohmann::json::parse(text);
    // Each dealer also sees its own monthly report, which no other dealer can open.
    documents["documents"].push_back(
        {{"id", "dealer-report-" + std::to_string(caller.account.dealer_id)},
         {"title", user.value("dealerName", std::string()) + " 经营月报"},
         {"subtitle", "本月进店、签单与交付数据"},
         {"typeLabel", "经营数据"},
         {"pageCount", 2},
         {"kind", "REPORT"},
         {"section", "STORE_OPERATIONS"},
         {"sectionTitle", "门店运营"},
         {"access", "RESTRICTED_ARCHIVE"},
         {"notice", "仅限本经销商查看"},
         {"isListed", true},
         {"source",
          {{"type", "privateAsset"},
           {"assetId", uuid_from_name("report:" + std::to_string(caller.account.dealer_id))},
           {"mimeType", "application/pdf"}}},
         {"imageUrl", nullptr},
         {"thumbnailUrl", nullptr}});
    return documents;
}

// Builds a document on first use and then returns it from the cache. The reference points into
// that cache, which reset clears, so use it only while the mutex is held. For member documents
// without a published payload, the caller must be set.
const ContentService::Document& ContentService::document_locked(
    const std::string& key, Scope scope, const std::optional<Caller>& caller) {
    const auto& payloads = m_payloads[static_cast<size_t>(scope)];
    auto published = payloads.find(key);
    // A published payload replaces the dealer-specific list and is the same for all dealers, so
    // only the unpublished member documents are cached per dealer.
    bool per_dealer =
        published == payloads.end() && scope == Scope::member_scope && key == "documents";
    // The counter belongs to the key, not the scope: publishing to one scope also gives the other
    // a new revision.
    int publication = m_publications[key];
    // For dealer 7 the unpublished member documents are cached as "1/7/documents/0", while public
    // products after two publications use "0/-/products/2". The dealer part keeps one dealer's
    // list from being served to another.
    std::string cache_key = std::to_string(static_cast<int>(scope)) + "/" +
                            (per_dealer ? std::to_string(caller->account.dealer_id) : "-") + "/" +
                            key + "/" + std::to_string(publication);
    auto found = m_documents.find(cache_key);
    if (found != m_documents.end()) {
        return found->second;
    }
    nlohmann::json dealer_data;
    if (per_dealer) {
        dealer_data = member_documents_locked(*caller);
    }
    // Each branch names an existing object, so the reference binds to it without copying a large
    // module.
    const nlohmann::json& data = published != payloads.end() ? published->second
                                 : per_dealer                ? dealer_data
                                                             : m_data.at(key);
    auto data_text = data.dump();
    Document document;
    // Before any publication this gives "r1-" and ten hex digits of the data's digest. The number
    // makes a repeated publication of unchanged data a new revision, and the digest ties the
    // revision to the content.
    document.revision =
        "r" + std::to_string(publication + 1) + "-" + sha256_hex(data_text).substr(0, 10);
    // The inner quotes belong to the value, as HTTP entity tags are quoted strings.
    document.etag = "\"" + key + "-" + document.revision + "\"";
    document.item_count = item_count(key, data);
    // Written by hand around the already serialised data, so a 14 MB gallery is dumped once.
    document.body =
        "{\"schemaVersion\":1,\"module\":" + nlohmann::json(key).dump() +
        ",\"revision\":" + nlohmann::json(document.revision).dump() +
        ",\"publishedAt\":" + std::to_string(m_published_at + publication * int64_t{60000}) +
        ",\"data\":" + data_text + "}";
    return m_documents.emplace(cache_key, std::move(document)).first->second;
}

// Lists the modules the request may see, leaving out withdrawn ones and those the member lacks
// permission for. A module denied by a control request stays listed; the 403 comes only when it is
// fetched.
void ContentService::manifest(const httplib::Request& req, httplib::Response& res) {
    Scope scope = Scope::public_scope;
    std::optional<Caller> caller;
    if (!resolve_scope(req, res, scope, caller)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    auto index = static_cast<size_t>(scope);
    nlohmann::json modules = nlohmann::json::array();
    std::string revisions;
    for (const char* key : kContentModuleKeys) {
        if (m_withdrawn[index].contains(key) ||
            (caller && !member_may_see(key, caller->account.user))) {
            continue;
        }
        const auto& document = document_locked(key, scope, caller);
        // An override changes only the size announced here; the body that module sends keeps its
        // real length.
        auto size = m_byte_sizes[index].find(key);
        modules.push_back({{"key", key},
                           {"revision", document.revision},
                           {"itemCount", document.item_count},
                           {"byteSize", size == m_byte_sizes[index].end()
                                            ? static_cast<int64_t>(document.body.size())
                                            : size->second},
                           {"etag", document.etag}});
        // The manifest revision is a digest of the listed revisions in key order. It therefore
        // changes when a module is published, withdrawn or hidden from the member, but not when
        // only a byte size is overridden.
        revisions += document.revision;
    }
    int64_t published = m_published_at;
    // The newest publication over all keys sets the time, even if that module is not listed. With
    // counts 1 and 3 the result is the base plus 180000 ms.
    for (const auto& [key, count] : m_publications) {
        published = std::max<int64_t>(published, m_published_at + count * int64_t{60000});
    }
    res.set_header("Cache-Control",
                   scope == Scope::member_scope ? "private, no-store" : "no-cache");
    nlohmann::json body = {{"schemaVersion", 1},
                           {"revision", "m-" + sha256_hex(revisions).substr(0, 12)},
                           {"publishedAt", published},
                           {"modules", modules}};
    res.status = 200;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

// The checks run in a fixed order: unknown key, scope and sign-in, withdrawal, permission,
// revision, and last the conditional request. A withdrawn module gets the same answer as an
// unknown one.
void ContentService::module(const httplib::Request& req, httplib::Response& res,
                            const RouteParams& params) {
    const auto& key = params.at("key");
    if (!known_module(key)) {
        send_error(res, 404, "module_not_found", "内容栏目不存在");
        return;
    }
    Scope scope = Scope::public_scope;
    std::optional<Caller> caller;
    if (!resolve_scope(req, res, scope, caller)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    auto index = static_cast<size_t>(scope);
    if (m_withdrawn[index].contains(key)) {
        send_error(res, 404, "module_not_found", "内容栏目不存在");
        return;
    }
    if (m_denied[index].contains(key) || (caller && !member_may_see(key, caller->account.user))) {
        send_error(res, 403, "content_forbidden", "没有查看此内容的权限");
        return;
    }
    const auto& document = document_locked(key, scope, caller);
    // A client that read the manifest before a publication asks for the old revision and gets 404,
    // which tells it to reload the manifest instead of receiving content it did not ask for.
    if (req.has_param("revision") && req.get_param_value("revision") != document.revision) {
        send_error(res, 404, "revision_not_found", "该内容版本已不存在，请刷新内容清单");
        return;
    }
    // Both headers are set before the conditional test, so a 304 carries them as well.
    res.set_header("ETag", document.etag);
    res.set_header("Cache-Control",
                   scope == Scope::member_scope ? "private, no-store" : "no-cache");
    if (if_none_match_hits(req, document.etag)) {
        res.status = 304;
        return;
    }
    res.status = 200;
    if (m_revision_mismatch[index].contains(key)) {
        // The document claims a revision the manifest never listed.
        auto claimed = nlohmann::json(document.revision).dump();
        // Works on a copy, so the cached document keeps its true revision for later requests.
        auto body = document.body;
        // The first match is the revision field, because it is written ahead of the data, so equal
        // text inside the data stays as it is. The ETag header still names the real revision.
        body.replace(body.find(claimed), claimed.size(),
                     nlohmann::json(document.revision + "-other").dump());
        res.set_content(std::move(body), "application/json; charset=utf-8");
        return;
    }
    res.set_content(document.body, "application/json; charset=utf-8");
}

// Takes the dealer and user separately because download knows them only through a ticket and has
// no Caller. Gives nullopt when the id is neither this dealer's report nor a stored asset.
std::optional<nlohmann::json> ContentService::private_asset_for_dealer_locked(
    const std::string& id, int64_t dealer_id, const nlohmann::json& user) const {
    // The id is derived from the same name as in member_documents_locked, so the two must change
    // together. Dealer 7 matches the id made from "report:7"; dealer 8 asking for that id falls
    // through to the stored assets.
    if (id == uuid_from_name("report:" + std::to_string(dealer_id))) {
        return nlohmann::json{
            {"kind", "pdf"},
            {"documentId", "dealer-report-" + std::to_string(dealer_id)},
            {"mimeType", "application/pdf"},
            {"title", "VELMO monthly report " + user.value("dealerCode", std::string())},
            {"pages",
             {"Dealer: " + user.value("dealerCode", std::string()) +
                  "\nVisits 412, orders 57, deliveries 49",
              "Top collections\n1. PMMA gloss\n2. Oak open grain\n3. Slate"}}};
    }
    if (!m_private_assets.contains(id)) {
        return std::nullopt;
    }
    // A copy, so filling in one dealer's code leaves the shared record with its placeholders.
    auto asset = m_private_assets.at(id);
    if (asset.at("kind") == "pdf") {
        auto pages = asset.at("pages");
        for (auto& page : pages) {
            page = replace_all(page.get<std::string>(), "{dealerCode}",
                               user.value("dealerCode", std::string()));
        }
        asset["pages"] = pages;
    }
    return asset;
}

std::optional<nlohmann::json> ContentService::private_asset_locked(const std::string& id,
                                                                   const Caller& caller) const {
    return private_asset_for_dealer_locked(id, caller.account.dealer_id, caller.account.user);
}

// Sign-in is checked before the form of the id, so an unauthenticated request gets the
// authentication error even for a malformed id.
void ContentService::authorize(const httplib::Request& req, httplib::Response& res,
                               const RouteParams& params) {
    const auto& id = params.at("id");
    auto result = m_auth.authenticate(req);
    if (auto* error = std::get_if<ErrorBody>(&result)) {
        send_error(res, *error);
        return;
    }
    if (!is_asset_id(id)) {
        send_error(res, 400, "invalid_asset_id", "资源标识无效");
        return;
    }
    const auto& caller = std::get<Caller>(result);
    std::lock_guard lock(m_mutex);
    // Denying "documents" in the member scope blocks new tickets for all private assets. Denied
    // and missing assets share one answer, so the reply does not reveal which ids exist.
    if (m_denied[static_cast<size_t>(Scope::member_scope)].contains("documents") ||
        !private_asset_locked(id, caller)) {
        send_error(res, 404, "asset_not_found", "资料不存在或无权访问");
        return;
    }
    // The later download carries no sign-in, so the user record is kept here by dealer for filling
    // in the dealer code.
    m_dealer_users[caller.account.dealer_id] = caller.account.user;
    auto ticket = random_token(32);
    auto expires = m_clock() + kTicketLifetimeMs;
    // Only the digest of the ticket is stored; the ticket itself appears just in the address sent
    // to the client. The entry ties it to one asset and one dealer.
    m_tickets[sha256_hex(ticket)] = Ticket{id, caller.account.dealer_id, expires};
    std::string url =
        m_origin_of(req) + kApiRoot + "content/assets/" + id + "/download?ticket=" + ticket;
    // Each successful authorisation uses up one queued answer, oldest first. The ticket above is
    // still created, so with "other-origin" the address carries a real ticket on a different host,
    // while the other answer omits it and download then replies 403.
    if (!m_authorization_answers.empty()) {
        auto canned = m_authorization_answers.front();
        m_authorization_answers.erase(m_authorization_answers.begin());
        url = canned == "other-origin"
                  ? "https://www.velmo.test" + std::string(kApiRoot) + "content/assets/" + id +
                        "/download?ticket=" + ticket
                  : m_origin_of(req) + kApiRoot + "content/assets/" + id + "/download";
        m_log("content: canned authorisation answer " + canned);
    }
    send_json(res, 200, {{"assetId", id}, {"url", url}, {"expiresAt", iso_time(expires)}});
}

// The ticket alone decides access. It is not removed on use, so the same address works repeatedly
// until it expires.
void ContentService::download(const httplib::Request& req, httplib::Response& res,
                              const RouteParams& params) {
    const auto& id = params.at("id");
    auto ticket = req.get_param_value("ticket");
    // The record is copied out under the lock, so that building the PDF or picture does not hold
    // up other requests.
    nlohmann::json asset;
    {
        std::lock_guard lock(m_mutex);
        // A missing parameter reads as an empty string and is treated as not found without a
        // lookup.
        auto found = ticket.empty() ? m_tickets.end() : m_tickets.find(sha256_hex(ticket));
        // The expiry moment itself is already too late: a ticket issued at 1000000 ms works up to
        // 1299999 and fails at 1300000. A valid ticket for another asset is refused as well.
        if (found == m_tickets.end() || found->second.asset_id != id ||
            found->second.expires_at <= m_clock()) {
            send_error(res, 403, "invalid_ticket", "下载凭证无效或已过期");
            return;
        }
        auto record = private_asset_for_dealer_locked(id, found->second.dealer_id,
                                                      m_dealer_users[found->second.dealer_id]);
        if (!record) {
            send_error(res, 404, "asset_not_found", "资料不存在或无权访问");
            return;
        }
        asset = *record;
    }
    std::string bytes;
    if (asset.at("kind") == "pdf") {
        bytes = make_pdf(asset.at("title"), asset.at("pages").get<std::vector<std::string>>());
    } else if (asset.at("kind") == "bytes") {
        bytes = asset.at("text");
    } else {
        // Any kind other than "pdf" and "bytes" is taken as a picture, so its record must have a
        // "picture" object; at() throws without one.
        const auto& picture = asset.at("picture");
        PictureSpec spec;
        spec.seed = picture.at("seed").get<uint64_t>();
        spec.material = material_from_name(picture.at("material").get<std::string>());
        spec.composition = composition_from_name(picture.at("composition").get<std::string>());
        spec.width = picture.at("width");
        spec.height = picture.at("height");
        spec.title = picture.at("title");
        spec.caption = picture.at("caption");
        // This branch always produces JPEG, while the content type comes from the record, so the
        // record's mimeType has to agree.
        bytes = encode_jpeg(render_picture(spec), picture.at("quality"));
    }
    res.set_header("Cache-Control", "private, no-store");
    res.set_header("Content-Disposition", "inline");
    res.status = 200;
    res.set_content(std::move(bytes), asset.at("mimeType").get<std::string>());
}

// Everything is validated before the lock is taken and the first table is written, so a rejected
// request changes nothing, not even for one of two scopes.
void ContentService::control_module(const httplib::Request& req, httplib::Response& res,
                                    const std::string& action) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    auto key = body->value("module", std::string());
    if (!known_module(key)) {
        send_error(res, 400, "invalid_request", "未知的内容栏目");
        return;
    }
    auto scope_text = body->value("scope", std::string("both"));
    std::vector<size_t> scopes;
    if (scope_text == "public" || scope_text == "both") {
        // These indexes must equal the numeric Scope values, because the readers index the same
        // tables with the scope cast to a number.
        scopes.push_back(0);
    }
    if (scope_text == "member" || scope_text == "both") {
        scopes.push_back(1);
    }
    // Text other than "public", "member" or "both" adds no index, so an empty list means an
    // invalid scope.
    if (scopes.empty()) {
        send_error(res, 400, "invalid_request", "内容范围无效");
        return;
    }
    int64_t byte_size = 0;
    if (action == "byte-size") {
        // An absent byteSize becomes JSON null, which is not an integer, so the same test refuses
        // it along with negative and fractional values.
        const auto& value = body->contains("byteSize") ? body->at("byteSize") : nlohmann::json();
        if (!value.is_number_integer() || value.get<int64_t>() < 0) {
            send_error(res, 400, "invalid_request", "byteSize 必须是非负整数");
            return;
        }
        byte_size = value.get<int64_t>();
    }
    // Publishing without data keeps the current content, including an earlier payload, and only
    // raises the number, so clients see a new revision of the same content.
    const bool with_payload = action == "publish" && body->contains("data");
    std::lock_guard lock(m_mutex);
    for (size_t scope : scopes) {
        if (with_payload) {
            m_payloads[scope][key] = body->at("data");
        }
        if (action == "withdraw") {
            m_withdrawn[scope].insert(key);
        } else if (action == "deny") {
            m_denied[scope].insert(key);
        } else if (action == "restore") {
            // Restoring lifts these four overrides only. Published payloads and publication counts
            // stay until a reset.
            m_withdrawn[scope].erase(key);
            m_denied[scope].erase(key);
            m_byte_sizes[scope].erase(key);
            m_revision_mismatch[scope].erase(key);
        } else if (action == "byte-size") {
            m_byte_sizes[scope][key] = byte_size;
        } else if (action == "revision-mismatch") {
            m_revision_mismatch[scope].insert(key);
        }
    }
    if (action == "publish") {
        // Raised once per request, even for both scopes, and under the same lock as the payload.
        // The new number changes the cache key, which is what makes document_locked build the new
        // body.
        ++m_publications[key];
    }
    m_log("control: content " + action + (with_payload ? " with a given payload " : " ") + key +
          " (" + scope_text + ")");
    // For actions other than publish this reports the current count. It may create an entry of
    // zero, which leaves the manifest's time unchanged.
    send_json(res, 200,
              {{"module", key}, {"action", action}, {"publication", m_publications[key]}});
}

// Queues answers for coming authorize calls from any caller; nothing changes for addresses already
// issued.
void ContentService::control_authorization_answer(const httplib::Request& req,
                                                  httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    auto answer = body->value("answer", std::string());
    auto times = body->value("times", int64_t{1});
    // One request may queue between 1 and 100 answers, and the range test also keeps the cast to
    // size_t below from turning a negative number into a huge one.
    if ((answer != "other-origin" && answer != "no-ticket") || times < 1 || times > 100) {
        send_error(res, 400, "invalid_request", "answer 必须是 other-origin 或 no-ticket");
        return;
    }
    std::lock_guard lock(m_mutex);
    // New answers go behind those still waiting: with two left and times set to 3, the reply
    // reports 5 queued.
    m_authorization_answers.insert(m_authorization_answers.end(), static_cast<size_t>(times),
                                   answer);
    m_log("control: content authorization-answer " + answer);
    send_json(res, 200, {{"answer", answer}, {"queued", m_authorization_answers.size()}});
}

}  // namespace velmo::devstack

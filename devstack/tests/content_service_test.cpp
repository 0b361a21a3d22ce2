// The content service: manifest and modules in both scopes, revisions and 304, run-time
// withdrawal, denial and publication, and protected assets behind download tickets.
#include <gtest/gtest.h>

#include <set>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

// Tests the content API from outside, through the shared stack. A typical path signs in, reads a
// manifest, picks a module out of it with entry, and requests that module with the revision or tag
// the manifest gave. Server state is changed through control calls between requests, and the
// fixture resets it before each test. Protected files take two steps: a POST with a session token
// returns an address that carries a ticket, and a plain GET of that address returns the file.
std::string api(const std::string& path) {
    return std::string(kApi) + path;
}

// Builds the whole header line from a sign_in result. A session without an accessToken makes the
// lookup throw, so a failed sign-in does not pass as an anonymous request.
std::string bearer(const nlohmann::json& session) {
    return "Authorization: Bearer " + session.at("accessToken").get<std::string>();
}

HttpResult get_with(const std::string& url, std::vector<std::string> headers) {
    RequestOptions options;
    options.headers = std::move(headers);
    return stack().request(url, options);
}

// Returns a copy of the manifest entry with this key, or null when the module is not listed.
// Callers use is_null to test for presence; calling at on the null result throws, which fails a
// test that expected the module.
nlohmann::json entry(const nlohmann::json& manifest, const std::string& key) {
    for (const auto& module : manifest.at("modules")) {
        if (module.at("key") == key) {
            return module;
        }
    }
    return nullptr;
}

class ContentService : public ::testing::Test {
  protected:
    // Tests here withdraw modules, publish revisions and revoke sessions, all of which outlive a
    // request. The reset runs before each test and not after it, so a test that stops halfway does
    // not affect the next one in this fixture.
    void SetUp() override { ASSERT_EQ(stack().control("reset").status, 200); }
};

TEST_F(ContentService, PublicManifestListsTheTenModulesWithMatchingSizesAndTags) {
    auto result = stack().get(api("content/manifest?scope=public"));
    ASSERT_EQ(result.status, 200);
    auto manifest = result.json();
    EXPECT_EQ(manifest.at("schemaVersion"), 1);
    EXPECT_TRUE(manifest.at("revision").is_string());
    std::set<std::string> keys;
    for (const auto& module : manifest.at("modules")) {
        keys.insert(module.at("key"));
    }
    // The extra parentheses keep the macro from splitting the braced list at its commas. Comparing
    // whole sets catches an unexpected module as well as a missing one.
    EXPECT_EQ(keys, (std::set<std::string>{"products", "case-gallery", "case-videos", "videos",
                                           "ai-learning", "factory-recordings", "legacy-cases",
                                           "documents", "brand", "showroom"}));
    for (const char* key : {"products", "videos", "showroom", "documents"}) {
        auto module = entry(manifest, key);
        // Asks for exactly the revision the manifest named, so the size, tag and revision compared
        // below belong to the same document.
        auto document =
            stack().get(api(std::string("content/modules/") + key +
                            "?scope=public&revision=" + module.at("revision").get<std::string>()));
        ASSERT_EQ(document.status, 200) << key;
        // The declared byteSize must equal the length of the body as received, so it counts bytes
        // of the serialised JSON and not characters or items.
        EXPECT_EQ(document.body.size(), module.at("byteSize").get<size_t>()) << key;
        EXPECT_EQ(document.header("etag"), module.at("etag")) << key;
        auto body = document.json();
        EXPECT_EQ(body.at("schemaVersion"), 1);
        EXPECT_EQ(body.at("module"), key);
        EXPECT_EQ(body.at("revision"), module.at("revision"));
        EXPECT_TRUE(body.at("data").is_object());
    }
}

TEST_F(ContentService, BrandModuleCarriesTheLineageAndMaterialsChaptersAndDatedLogos) {
    auto brand = stack().get(api("content/modules/brand")).json().at("data");
    std::set<std::string> chapters;
    for (const auto& chapter : brand.at("chapters")) {
        chapters.insert(chapter.at("id"));
    }
    EXPECT_TRUE(chapters.contains("company-lineage"));
    EXPECT_TRUE(chapters.contains("company-materials"));
    EXPECT_FALSE(brand.at("milestones").empty());
    // The interface carries the same five suppliers with logos in this folder.
    std::set<std::string> partners;
    for (const auto& partner : brand.at("materialPartners")) {
        auto id = partner.at("id").get<std::string>();
        partners.insert(id);
        auto logo = partner.at("logoUrl").get<std::string>();
        // The address follows from the partner's id: "alvero" must point to alvero.png in the
        // dated folder. Renaming an id therefore means renaming its picture too.
        EXPECT_EQ(logo, std::string(kCdn) + "/velmo/brand-partners/2026-07-30-v1/" + id + ".png");
        auto picture = stack().get(logo);
        EXPECT_EQ(picture.status, 200) << logo;
        EXPECT_EQ(picture.header("content-type"), "image/png") << logo;
        EXPECT_TRUE(picture.body.starts_with("\x89PNG")) << logo;
    }
    EXPECT_EQ(partners,
              (std::set<std::string>{"alvero", "nordhaven", "kastell", "maresca", "hestral"}));
}

TEST_F(ContentService, ModuleAnswers304OnAMatchingTagAndRefusesBadRequests) {
    auto module = entry(stack().get(api("content/manifest")).json(), "brand");
    auto tag = module.at("etag").get<std::string>();
    // The tag comes from the manifest and not from an earlier module response, so a client can
    // revalidate a stored module with the manifest alone.
    EXPECT_EQ(get_with(api("content/modules/brand"), {"If-None-Match: " + tag}).status, 304);
    EXPECT_EQ(get_with(api("content/modules/brand"), {"If-None-Match: \"stale\""}).status, 200);
    struct Case {
        std::string path;
        long status;
        std::string code;
    };
    // The error code is checked along with the status because two rows share 404 and two share
    // 401. An unknown module and an unknown revision can only be told apart by their codes. The
    // member rows send no token.
    for (const auto& item :
         std::vector<Case>{{"content/modules/unknown", 404, "module_not_found"},
                           {"content/modules/brand?scope=everyone", 400, "invalid_scope"},
                           {"content/modules/brand?revision=r0-old", 404, "revision_not_found"},
                           {"content/modules/brand?scope=member", 401, "unauthorized"},
                           {"content/manifest?scope=member", 401, "unauthorized"}}) {
        auto result = stack().get(api(item.path));
        EXPECT_EQ(result.status, item.status) << item.path;
        EXPECT_EQ(result.json().at("code"), item.code) << item.path;
    }
}

TEST_F(ContentService, MemberDocumentsDifferPerDealer) {
    auto first = stack().sign_in("13800000001");
    auto second = stack().sign_in("13800000004");
    auto public_count =
        entry(stack().get(api("content/manifest")).json(), "documents").at("itemCount");
    auto a = get_with(api("content/modules/documents?scope=member"), {bearer(first)});
    auto b = get_with(api("content/modules/documents?scope=member"), {bearer(second)});
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    auto docs_a = a.json().at("data").at("documents");
    auto docs_b = b.json().at("data").at("documents");
    // The member list has to be longer than the public one; the exact number is left open so that
    // adding documents does not break the test.
    EXPECT_GT(docs_a.size(), public_count.get<size_t>());
    EXPECT_NE(a.json().at("revision"), b.json().at("revision"));
    // The id of a dealer's report is derived from the session: a dealerId of 12 gives
    // "dealer-report-12". The first dealer must see it and the second must not, although both use
    // the same address.
    auto report = "dealer-report-" + std::to_string(first.at("user").at("dealerId").get<int>());
    auto has = [&](const nlohmann::json& docs, const std::string& id) {
        return std::any_of(docs.begin(), docs.end(),
                           [&](const auto& doc) { return doc.at("id") == id; });
    };
    EXPECT_TRUE(has(docs_a, report));
    EXPECT_FALSE(has(docs_b, report));
    for (const auto& doc : docs_a) {
        if (doc.at("access") != "PUBLIC_PRESENTATION") {
            // Passes when localUrl is absent or null, so a document that is not public must not
            // reveal a direct address. The contains test comes first because at would throw on a
            // missing key.
            EXPECT_FALSE(doc.at("source").contains("localUrl") &&
                         !doc.at("source").at("localUrl").is_null())
                << doc.at("id");
        }
    }
}

TEST_F(ContentService, WithdrawDenyPublishAndRestore) {
    ASSERT_EQ(
        stack().control("content/withdraw", {{"module", "videos"}, {"scope", "public"}}).status,
        200);
    // A withdrawn module disappears from the manifest of the scope named in the call. The member
    // manifest read next must still list it.
    EXPECT_TRUE(entry(stack().get(api("content/manifest")).json(), "videos").is_null());
    auto session = stack().sign_in("13800000001");
    EXPECT_FALSE(
        entry(get_with(api("content/manifest?scope=member"), {bearer(session)}).json(), "videos")
            .is_null());

    // Denial differs from withdrawal: the module stays in the manifest, but fetching it gives 403.
    // A client therefore learns of the refusal only when it asks for the content.
    ASSERT_EQ(stack().control("content/deny", {{"module", "legacy-cases"}}).status, 200);
    EXPECT_FALSE(entry(stack().get(api("content/manifest")).json(), "legacy-cases").is_null());
    auto denied = stack().get(api("content/modules/legacy-cases"));
    EXPECT_EQ(denied.status, 403);
    EXPECT_EQ(denied.json().at("code"), "content_forbidden");

    auto before = entry(stack().get(api("content/manifest")).json(), "products");
    // Publishing without a payload still produces a new revision. The old one is then gone, and
    // the old tag no longer matches, so the conditional request below gets 200 with the full
    // document instead of 304.
    ASSERT_EQ(stack().control("content/publish", {{"module", "products"}}).status, 200);
    auto after = entry(stack().get(api("content/manifest")).json(), "products");
    EXPECT_NE(before.at("revision"), after.at("revision"));
    EXPECT_EQ(stack()
                  .get(api("content/modules/products?revision=" +
                           before.at("revision").get<std::string>()))
                  .status,
              404);
    EXPECT_EQ(get_with(api("content/modules/products"),
                       {"If-None-Match: " + before.at("etag").get<std::string>()})
                  .status,
              200);

    // Restore undoes the withdrawal and the denial alike; the manifest shows the first and a fetch
    // of the module the second.
    ASSERT_EQ(stack().control("content/restore", {{"module", "videos"}}).status, 200);
    ASSERT_EQ(stack().control("content/restore", {{"module", "legacy-cases"}}).status, 200);
    EXPECT_FALSE(entry(stack().get(api("content/manifest")).json(), "videos").is_null());
    EXPECT_EQ(stack().get(api("content/modules/legacy-cases")).status, 200);
    EXPECT_EQ(stack().control("content/withdraw", {{"module", "nothing"}}).status, 400);
}

TEST_F(ContentService, PublishesAGivenPayloadAsANewRevisionUntilReset) {
    // The nested braces make visibleTopCategories an array with one object in it, which is why
    // itemCount must come out as 1 below. The empty aliases need an explicit object, since bare
    // braces would produce null.
    const nlohmann::json payload = {
        {"visibleTopCategories", {{{"id", "20322109"}, {"title", "空间"}, {"sourceOrder", 0}}}},
        {"titleAliases", nlohmann::json::object()}};
    // Read before publishing, because it is compared twice: the published revision must differ
    // from it, and the one after the reset must equal it.
    const auto generated = entry(stack().get(api("content/manifest")).json(), "showroom");
    ASSERT_EQ(stack()
                  .control("content/publish",
                           {{"module", "showroom"}, {"scope", "public"}, {"data", payload}})
                  .status,
              200);
    const auto published = entry(stack().get(api("content/manifest")).json(), "showroom");
    EXPECT_NE(published.at("revision"), generated.at("revision"));
    EXPECT_EQ(published.at("itemCount"), 1);
    auto document = stack().get(
        api("content/modules/showroom?revision=" + published.at("revision").get<std::string>()));
    ASSERT_EQ(document.status, 200);
    EXPECT_EQ(document.json().at("data"), payload);
    EXPECT_EQ(document.body.size(), published.at("byteSize").get<size_t>());

    // The member scope keeps the generated data; a plain publish keeps the given payload.
    auto session = stack().sign_in("13800000001");
    auto member = get_with(api("content/modules/showroom?scope=member"), {bearer(session)});
    EXPECT_NE(member.json().at("data"), payload);
    // Leaving out the data does not bring the generated content back: the payload given earlier
    // stays until the reset.
    ASSERT_EQ(stack().control("content/publish", {{"module", "showroom"}}).status, 200);
    EXPECT_EQ(stack().get(api("content/modules/showroom")).json().at("data"), payload);

    ASSERT_EQ(stack().control("reset").status, 200);
    // The reset must lead back to the very same revision and not merely to the same data, so
    // generated revisions have to be reproducible.
    EXPECT_EQ(entry(stack().get(api("content/manifest")).json(), "showroom").at("revision"),
              generated.at("revision"));
}

TEST_F(ContentService, RevokedSessionLosesMemberContent) {
    auto session = stack().sign_in("13800000001");
    // Shows that the token works before the revocation, so the 401 afterwards can only come from
    // the revocation itself.
    ASSERT_EQ(get_with(api("content/manifest?scope=member"), {bearer(session)}).status, 200);
    stack().control("sessions/revoke", {{"mobile", "13800000001"}});
    auto result = get_with(api("content/manifest?scope=member"), {bearer(session)});
    EXPECT_EQ(result.status, 401);
    // The code differs from the "unauthorized" given to a request without a token, which lets a
    // client tell an ended session from a missing one.
    EXPECT_EQ(result.json().at("code"), "session_revoked");
}

// Returns a copy of the first document whose source has this type, or null if there is none.
nlohmann::json find_document(const nlohmann::json& documents, const std::string& type) {
    for (const auto& doc : documents) {
        if (doc.at("source").at("type") == type) {
            return doc;
        }
    }
    return nullptr;
}

// The protected PDF among the caller's member documents.
std::string private_asset_id(const nlohmann::json& session) {
    auto docs = get_with(api("content/modules/documents?scope=member"), {bearer(session)})
                    .json()
                    .at("data")
                    .at("documents");
    // With no protected document in the list, the lookup on the null result throws, so callers do
    // not go on with an empty id.
    return find_document(docs, "privateAsset").at("source").at("assetId").get<std::string>();
}

TEST_F(ContentService, ProtectedAssetsNeedATicketOfTheirOwn) {
    auto session = stack().sign_in("13800000001");
    auto docs = get_with(api("content/modules/documents?scope=member"), {bearer(session)})
                    .json()
                    .at("data")
                    .at("documents");
    auto pdf = find_document(docs, "privateAsset");
    ASSERT_FALSE(pdf.is_null());
    std::string id = pdf.at("source").at("assetId");

    // Uses a valid asset id without a token, while the request after it uses a valid token with a
    // malformed id. Each refusal thus has a single cause.
    auto unauthenticated =
        stack().post_json(api("content/assets/" + id + "/authorize"), nlohmann::json::object());
    EXPECT_EQ(unauthenticated.status, 401);
    auto bad_id = stack().post_json(api("content/assets/NOT-A-UUID/authorize"),
                                    nlohmann::json::object(), {bearer(session)});
    EXPECT_EQ(bad_id.status, 400);
    EXPECT_EQ(bad_id.json().at("code"), "invalid_asset_id");

    auto granted = stack().post_json(api("content/assets/" + id + "/authorize"),
                                     nlohmann::json::object(), {bearer(session)});
    ASSERT_EQ(granted.status, 200);
    auto answer = granted.json();
    EXPECT_EQ(answer.at("assetId"), id);
    std::string url = answer.at("url");
    EXPECT_TRUE(url.starts_with(api("content/assets/" + id + "/download?ticket="))) << url;
    EXPECT_TRUE(answer.at("expiresAt").is_string());

    auto file = stack().get(url);  // no token: the ticket alone opens it
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.header("content-type"), "application/pdf");
    EXPECT_EQ(file.body.substr(0, 5), "%PDF-");

    auto wrong_ticket = stack().get(api("content/assets/" + id + "/download?ticket=forged"));
    EXPECT_EQ(wrong_ticket.status, 403);
    auto other = find_document(docs, "pageBundle");
    std::string other_id;
    for (const auto& doc : docs) {
        // Page bundles carry a pageAssets collection in place of a single assetId; its first value
        // serves as a second protected asset. If several documents have one, the last is used.
        if (doc.at("source").contains("pageAssets")) {
            other_id = doc.at("source").at("pageAssets").begin().value();
        }
    }
    // An empty id would produce a different address, and the refusal below would then prove
    // nothing about tickets.
    ASSERT_FALSE(other_id.empty());
    // Cuts out everything from "ticket=" onwards and attaches it to the other asset. The ticket is
    // genuine and has just worked, so the 403 shows that it is bound to the asset it was issued
    // for.
    auto ticket = url.substr(url.find("ticket="));
    EXPECT_EQ(stack().get(api("content/assets/" + other_id + "/download?" + ticket)).status, 403);

    // The same session may open the page once it asks for a ticket for it, so the refusal above
    // was due to the ticket and not to the member's rights.
    auto page = stack().post_json(api("content/assets/" + other_id + "/authorize"),
                                  nlohmann::json::object(), {bearer(session)});
    ASSERT_EQ(page.status, 200);
    auto picture = stack().get(page.json().at("url"));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.header("content-type"), "image/jpeg");
}

TEST_F(ContentService, AnotherDealersReportIsNotAuthorised) {
    auto first = stack().sign_in("13800000001");
    auto second = stack().sign_in("13800000004");
    auto docs = get_with(api("content/modules/documents?scope=member"), {bearer(first)})
                    .json()
                    .at("data")
                    .at("documents");
    std::string report_id;
    for (const auto& doc : docs) {
        // The report is found through the first dealer's own list, so the id is known to exist
        // when the second dealer asks for it.
        if (doc.at("id").get<std::string>().starts_with("dealer-report-")) {
            report_id = doc.at("source").at("assetId");
        }
    }
    ASSERT_FALSE(report_id.empty());
    auto refused = stack().post_json(api("content/assets/" + report_id + "/authorize"),
                                     nlohmann::json::object(), {bearer(second)});
    // The answer is 404 and not 403, so the second dealer is not told that the report exists.
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.json().at("code"), "asset_not_found");
}

TEST_F(ContentService, PlainApiPortHandsOutTicketsOnItsOwnOrigin) {
    auto session = stack().sign_in("13800000001");
    auto id = private_asset_id(session);
    RequestOptions options;
    options.method = "POST";
    // Goes straight to the API port instead of through the proxy. The download address must then
    // start with that same origin, as a client on this port may not be able to reach the public
    // host name.
    options.via_proxy = false;
    options.body = "{}";
    options.headers = {"Content-Type: application/json", bearer(session)};
    auto granted = stack().request(
        stack().api() + "/app/v1/velmo/content/assets/" + id + "/authorize", options);
    ASSERT_EQ(granted.status, 200);
    std::string url = granted.json().at("url");
    EXPECT_TRUE(
        url.starts_with(stack().api() + "/app/v1/velmo/content/assets/" + id + "/download?ticket="))
        << url;
    // Sends no token, so here too the ticket alone must open the file.
    RequestOptions plain;
    plain.via_proxy = false;
    EXPECT_EQ(stack().request(url, plain).status, 200);
}

TEST_F(ContentService, MemberManifestsFollowThePrincipalsPermissions) {
    auto keys = [](const nlohmann::json& manifest) {
        std::set<std::string> listed;
        for (const auto& module : manifest.at("modules")) {
            listed.insert(module.at("key"));
        }
        return listed;
    };
    auto all = stack().sign_in("13800000004");       // every permission
    auto showroom = stack().sign_in("13800000005");  // access and showroom only
    auto none = stack().sign_in("13800000003");      // an empty list
    auto older = stack().sign_in("13800000002");     // no list: an older server, everything
    auto manifest = [](const nlohmann::json& session) {
        return get_with(api("content/manifest?scope=member"), {bearer(session)}).json();
    };
    EXPECT_EQ(keys(manifest(all)).size(), 10u);
    // A session without a permission list sees all ten modules, while one with an empty list,
    // checked below, sees none. Treating a missing list as an empty one would break the older
    // account.
    EXPECT_EQ(keys(manifest(older)).size(), 10u);
    auto limited = keys(manifest(showroom));
    EXPECT_TRUE(limited.contains("case-gallery"));
    EXPECT_TRUE(limited.contains("documents"));
    EXPECT_FALSE(limited.contains("factory-recordings"));
    EXPECT_FALSE(limited.contains("ai-learning"));
    EXPECT_TRUE(keys(manifest(none)).empty());

    // A module the manifest leaves out must also be refused when requested by name, so hiding it
    // from the list is not the only barrier.
    auto hidden =
        get_with(api("content/modules/factory-recordings?scope=member"), {bearer(showroom)});
    EXPECT_EQ(hidden.status, 403);
    EXPECT_EQ(hidden.json().at("code"), "content_forbidden");
    // The public scope is the same for everyone.
    EXPECT_EQ(keys(stack().get(api("content/manifest?scope=public")).json()).size(), 10u);
}

TEST_F(ContentService, DeclaredSizeAndRevisionMismatchControls) {
    // Changes the size the manifest declares and leaves the document alone, which gives clients a
    // module whose real length disagrees with its entry.
    ASSERT_EQ(stack()
                  .control("content/byte-size",
                           {{"module", "videos"}, {"byteSize", 9000000}, {"scope", "public"}})
                  .status,
              200);
    EXPECT_EQ(stack().control("content/byte-size", {{"module", "videos"}, {"byteSize", -1}}).status,
              400);
    auto videos = entry(stack().get(api("content/manifest")).json(), "videos");
    EXPECT_EQ(videos.at("byteSize"), 9000000);
    auto document = stack().get(
        api("content/modules/videos?revision=" + videos.at("revision").get<std::string>()));
    EXPECT_NE(document.body.size(), 9000000u);  // only the declaration changes

    // The manifest and the request agree on a revision, but the body that comes back names another
    // one. The module name stays correct, so the revision is the only thing that differs.
    ASSERT_EQ(stack().control("content/revision-mismatch", {{"module", "brand"}}).status, 200);
    auto brand = entry(stack().get(api("content/manifest")).json(), "brand");
    auto answer = stack().get(
        api("content/modules/brand?revision=" + brand.at("revision").get<std::string>()));
    ASSERT_EQ(answer.status, 200);
    EXPECT_NE(answer.json().at("revision"), brand.at("revision"));
    EXPECT_EQ(answer.json().at("module"), "brand");

    ASSERT_EQ(stack().control("content/restore", {{"module", "videos"}}).status, 200);
    ASSERT_EQ(stack().control("content/restore", {{"module", "brand"}}).status, 200);
    EXPECT_NE(entry(stack().get(api("content/manifest")).json(), "videos").at("byteSize"), 9000000);
    // Requests the revision remembered from before the restore: the mismatch altered only the
    // answer, so that revision must still be valid and now match its body.
    auto restored = stack().get(
        api("content/modules/brand?revision=" + brand.at("revision").get<std::string>()));
    EXPECT_EQ(restored.json().at("revision"), brand.at("revision"));
}

TEST_F(ContentService, CannedAuthorisationAnswersAreUsedOnceEach) {
    auto session = stack().sign_in("13800000001");
    auto id = private_asset_id(session);
    // Each call makes a full authorisation request and returns only the address, so calling it
    // three times in a row shows how prepared answers are used up.
    auto authorise = [&] {
        return stack()
            .post_json(api("content/assets/" + id + "/authorize"), nlohmann::json::object(),
                       {bearer(session)})
            .json()
            .at("url")
            .get<std::string>();
    };
    // An unknown answer name is refused and must not be queued; the first authorisation below
    // already returns the other-origin answer.
    EXPECT_EQ(stack().control("content/authorization-answer", {{"answer", "elsewhere"}}).status,
              400);
    ASSERT_EQ(stack().control("content/authorization-answer", {{"answer", "other-origin"}}).status,
              200);
    ASSERT_EQ(stack().control("content/authorization-answer", {{"answer", "no-ticket"}}).status,
              200);
    // Prepared answers are used in the order they were set, one per request: first the foreign
    // origin, then the address without a ticket.
    auto other = authorise();
    EXPECT_TRUE(other.starts_with("https://www.velmo.test/app/v1/velmo/content/assets/" + id +
                                  "/download?ticket="))
        << other;
    // Compares the whole address, so any query string left on it would fail. The call after it
    // finds nothing prepared and must be back to a normal address with a ticket.
    EXPECT_EQ(authorise(), api("content/assets/" + id + "/download"));
    EXPECT_TRUE(authorise().starts_with(api("content/assets/" + id + "/download?ticket=")));
}

}  // namespace
}  // namespace velmo::devstack::testing

// The interface's built-in content files, checked independently of the generator's own
// checks: counts, unique ids, CDN addresses, manifests, and that the stack serves what they
// name (with the product-line digests matching the served bytes).
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

// Paths are relative to VELMO_SOURCE_DIR. Binary mode keeps the bytes exactly as stored, which the
// digest checks depend on. A file that can't be opened gives an empty string rather than an error,
// so the failure shows up later, as a parse error in content() or as a digest mismatch.
std::string read_source(const std::string& path) {
    std::ifstream in(std::string(VELMO_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parsing throws on malformed or empty text, which ends the calling test as failed. The result is
// returned by value, so callers keep it in a local before they loop over parts of it.
nlohmann::json content(const std::string& name) {
    return nlohmann::json::parse(read_source("public/content/" + name));
}

// Gives 64 lower-case hex characters, the high half of each byte first: 0xa7 becomes index 10,
// then 7, so "a7". The case matters because the result is compared as text with stored digests and
// file names.
std::string sha256(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : digest) {
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

// A set insert reports false when the id is already there, so the second and later uses of an id
// fail, each with its own message. A row without a string id throws instead.
void expect_unique_ids(const nlohmann::json& rows, const std::string& what) {
    std::set<std::string> ids;
    for (const auto& row : rows) {
        EXPECT_TRUE(ids.insert(row.at("id").get<std::string>()).second)
            << what << ": " << row.at("id");
    }
}

TEST(BuiltInContent, ProductsHaveTheDocumentedCounts) {
    auto products = content("products.json");
    EXPECT_EQ(products.at("schemaVersion"), 1);
    expect_unique_ids(products.at("products"), "products");
    expect_unique_ids(products.at("categories"), "categories");
    expect_unique_ids(products.at("materialCollections"), "collections");
    std::map<std::string, int> per_source;
    std::map<std::string, int> per_category;
    for (const auto& product : products.at("products")) {
        // operator[] starts a missing counter at zero. The same behaviour lets the lookups below
        // read 0 for a category that no product uses, as the soft-furnishing and hardware rows
        // expect.
        ++per_source[product.at("source")];
        ++per_category[product.at("category")];
    }
    EXPECT_EQ(per_source["website"], 94);
    EXPECT_EQ(per_source["material"], 255);
    EXPECT_EQ(per_source["finished-product"], 59);
    EXPECT_EQ(products.at("materialCollections").size(), 15u);
    // The order counts as well as the numbers, since entry i is compared with category i in the
    // file. The seven counts add up to 408, as do the three per-source counts (94 + 255 + 59), and
    // that is the total the summary must state. A change in the number of products therefore has
    // to be made in all three places.
    const std::vector<std::pair<std::string, int>> expected = {
        {"wood-door", 25},      {"cabinet", 116},          {"door-panel", 182}, {"wall-panel", 26},
        {"soft-furnishing", 0}, {"finished-products", 59}, {"hardware", 0}};
    // This has to stop the test, because the loop below indexes the categories by the positions of
    // the expected list.
    ASSERT_EQ(products.at("categories").size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& category = products.at("categories")[i];
        EXPECT_EQ(category.at("id"), expected[i].first);
        // Products are counted under their "category" value, so the lookup uses the category row's
        // own "category" field and not its id. The count made here and the stored itemCount are
        // checked separately, which shows whether the products or the stored figure moved.
        EXPECT_EQ(per_category[category.at("category")], expected[i].second) << expected[i].first;
        EXPECT_EQ(category.at("itemCount"), expected[i].second);
    }
    const auto& summary = products.at("summary");
    EXPECT_EQ(summary.at("totalProductCount"), 408);
    EXPECT_EQ(summary.at("finishedCollectionCount"), 6);
}

TEST(BuiltInContent, EveryMediaAddressIsOnTheCdnOverHttps) {
    std::vector<std::string> urls;
    // The document needs a name: looping over a part of a temporary would leave the loop reading
    // freed data.
    const nlohmann::json products = content("products.json");
    for (const auto& product : products.at("products")) {
        for (const char* key : {"imageUrl", "thumbnailUrl"}) {
            // Either picture address may be null, but the key itself must be present, because at()
            // throws on a missing one.
            if (!product.at(key).is_null()) {
                urls.push_back(product.at(key));
            }
        }
    }
    auto videos = content("videos.json");
    EXPECT_EQ(videos.at("brandVideos").size(), 8u);
    EXPECT_EQ(videos.at("caseCategories").size(), 5u);
    EXPECT_EQ(videos.at("caseFallbackVideos").size(), 15u);
    for (const char* list : {"brandVideos", "caseFallbackVideos"}) {
        for (const auto& video : videos.at(list)) {
            urls.push_back(video.at("videoUrl"));
            // Only the cover may be null. A null videoUrl would throw when converted to a string,
            // so it fails the test.
            if (!video.at("coverUrl").is_null()) {
                urls.push_back(video.at("coverUrl"));
            }
        }
    }
    const nlohmann::json legacy_cases = content("legacy-cases.json");
    for (const auto& item : legacy_cases.at("cases")) {
        urls.push_back(item.at("imageUrl"));
        urls.push_back(item.at("thumbnailUrl"));
    }
    for (const auto& url : urls) {
        EXPECT_TRUE(url.starts_with(std::string(kCdn) + "/velmo/")) << url;
    }
    // And the stack serves them (a spread sample, every kind included).
    for (size_t i = 0; i < urls.size(); i += 37) {
        // HEAD is enough for status and type and avoids downloading whole videos. The step of 37
        // takes entries 0, 37, 74 and so on in the order collected above: products, then videos,
        // then cases.
        auto result = stack().request(urls[i], RequestOptions{"HEAD"});
        EXPECT_EQ(result.status, 200) << urls[i];
        auto type = result.header("content-type");
        EXPECT_TRUE(type.starts_with("image/") || type.starts_with("video/"))
            << urls[i] << " " << type;
    }
}

TEST(BuiltInContent, CarriedDocumentsArePublicAndManifestsMatch) {
    auto documents = content("documents.json");
    EXPECT_EQ(documents.at("sections").size(), 7u);
    EXPECT_EQ(documents.at("documents").size(), 10u);
    EXPECT_EQ(documents.at("summary").at("documentCount"), 27);
    EXPECT_EQ(documents.at("summary").at("listedDocumentCount"), 26);
    std::string base = documents.at("remoteDocumentsBaseUrl");
    int bundles = 0;
    for (const auto& document : documents.at("documents")) {
        EXPECT_EQ(document.at("access"), "PUBLIC_PRESENTATION");
        const auto& source = document.at("source");
        // Only page bundles have a local manifest. Other documents must say so with a null
        // localUrl and take no further part in the loop.
        if (source.at("type") != "pageBundle") {
            EXPECT_TRUE(source.at("localUrl").is_null());
            continue;
        }
        ++bundles;
        auto local = source.at("localUrl").get<std::string>();
        // The path is joined to "public" as it stands, so it must begin with a slash. Stopping
        // here keeps a wrong address from being read as a file.
        ASSERT_TRUE(local.starts_with("/content/documents/"));
        auto manifest = nlohmann::json::parse(read_source("public" + local));
        EXPECT_EQ(manifest.at("singlePageCount"), document.at("pageCount"));
        bool spreads = manifest.at("pageArrangement") == "cover_spreads";
        EXPECT_EQ(spreads, source.at("format") == "PRINT_SPREADS");
        int pictures = manifest.at("spreadCount");
        // With cover_spreads a picture stands for two pages, otherwise for one: 24 pages make 12
        // pictures or 24. The division is on integers, so an odd page count rounds down.
        EXPECT_EQ(pictures, spreads ? manifest.at("singlePageCount").get<int>() / 2
                                    : manifest.at("singlePageCount").get<int>());
        // The last picture exists on the CDN and the one after it does not.
        auto pattern = manifest.at("pagePattern").get<std::string>();
        // Builds the CDN address of picture n. The expression accepts %d, %2d and %02d, and each
        // is replaced by a number of at least two digits, so 7 in "page_%02d.jpg" gives
        // "page_07.jpg".
        auto expand = [&](int n) {
            char number[8];
            std::snprintf(number, sizeof number, "%02d", n);
            return base + "/" + source.at("assetDirectory").get<std::string>() + "/" +
                   std::regex_replace(pattern, std::regex("%0?2?d"), number);
        };
        EXPECT_EQ(stack().request(expand(pictures), RequestOptions{"HEAD"}).status, 200)
            << expand(pictures);
        EXPECT_EQ(stack().request(expand(pictures + 1), RequestOptions{"HEAD"}).status, 404);
    }
    // Without this count, a renamed source type would skip the manifest checks and still pass.
    EXPECT_EQ(bundles, 7);
}

TEST(BuiltInContent, SummaryDigestsAreTheSourceFiles) {
    auto summary = content("generation-summary.json");
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(summary.at("sourceDigests").empty());
    for (const auto& [path, digest] : summary.at("sourceDigests").items()) {
        // The keys are paths from the source root. The digest covers the raw bytes, so any edit to
        // a listed file, even to its line endings, fails here until the summary carries the new
        // digest.
        EXPECT_EQ(sha256(read_source(path)), digest) << path;
    }
    EXPECT_EQ(summary.at("checks").size(), 6u);
}

TEST(ProductLineModule, DigestsNameTheServedBytes) {
    auto module = read_source("src/content/velmoHestralProductCatalog.generated.ts");
    // The groups are the folder, a two-character subfolder and the 64-character digest that names
    // the file. The subfolder must repeat the first two characters of the digest.
    std::regex asset(R"((display|thumbnails)/([0-9a-f]{2})/([0-9a-f]{64})\.webp)");
    // The set counts a picture once however often the module names it. It also sorts the paths, so
    // the sample below is the same on each run for the same module.
    std::set<std::string> paths;
    for (auto it = std::sregex_iterator(module.begin(), module.end(), asset);
         it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[2].str(), (*it)[3].str().substr(0, 2));
        paths.insert((*it)[0].str());
    }
    EXPECT_EQ(paths.size(), 241u * 2);
    size_t index = 0;
    for (const auto& path : paths) {
        // Of 482 paths this fetches 13, at positions 0, 40 and so on up to 480.
        if (index++ % 40 != 0) {
            continue;
        }
        auto result =
            stack().get(std::string(kCdn) + "/velmo/product-catalog/2026-08-14-hestral-v1/" + path);
        ASSERT_EQ(result.status, 200) << path;
        EXPECT_EQ(result.header("content-type"), "image/webp");
        // Takes the 64 characters after the last slash, which leaves out ".webp". The body itself
        // is hashed, hence a full GET here and not a HEAD.
        auto digest = path.substr(path.rfind('/') + 1, 64);
        EXPECT_EQ(sha256(result.body), digest) << path;
    }
    EXPECT_NE(module.find("velmoHestralProductContent"), std::string::npos);
    EXPECT_NE(module.find("VELMO_HESTRAL_PRODUCT_CATALOG_URL"), std::string::npos);
}

}  // namespace
}  // namespace velmo::devstack::testing

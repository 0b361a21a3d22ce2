// The content CDN: release catalogs and their invariants, digests against served bytes,
// conditional requests, picture variants, ranges, and paths that must never be served.
#include "cdn.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>
#include <map>
#include <set>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

// Requests the CDN host of the shared test stack over HTTP and checks statuses, headers and
// bodies. The gallery tests work on one catalog fetched for the whole suite: they check its tree
// and counts against each other, then fetch a sample of the files it lists. The helpers below turn
// a response body into a digest, a format or a size that can be compared with what the catalog
// declares. The replacement test changes what the host serves, so it has to put the original back
// before it ends.
const std::string kRelease = std::string(kCdn) + "/velmo/app-content/2026-08-04-v1/";

// Returns 64 lowercase hex digits, high nibble first, so a byte 0xAF becomes "af". The case
// matters because the result is compared as text with the catalog's sha256 field.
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

// Tells the format from the leading bytes alone and not from the declared content type. The size
// checks come first because compare throws when its start lies past the end of the string. A
// format name other than these three gives false.
bool has_signature(const std::string& bytes, const std::string& format) {
    if (format == "jpg") {
        return bytes.size() > 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
    }
    if (format == "png") {
        return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    }
    if (format == "webp") {
        return bytes.size() > 12 && bytes.compare(0, 4, "RIFF") == 0 &&
               bytes.compare(8, 4, "WEBP") == 0;
    }
    return false;
}

// Width and height from a WebP (VP8, VP8L) or JPEG (SOF0/SOF2) header.
std::pair<int, int> picture_size(const std::string& b) {
    // Goes through unsigned char because plain char may be signed: 0xFF would otherwise become -1
    // and spoil the shifts and comparisons below. The at call throws on a header that ends too
    // early instead of reading past it.
    auto u8 = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(b.at(i))); };
    if (has_signature(b, "webp") && b.compare(12, 4, "VP8 ") == 0) {
        // The sizes are little-endian, and the lower 14 bits hold the pixels while the top two
        // hold a scaling hint, hence the mask. Bytes 0x40 0x01 give 0x0140, a width of 320.
        return {(u8(26) | (u8(27) << 8)) & 0x3fff, (u8(28) | (u8(29) << 8)) & 0x3fff};
    }
    if (has_signature(b, "jpg")) {
        // Walks the JPEG segments, starting after the two-byte start marker. The bound leaves room
        // for the furthest read, at i + 8.
        for (size_t i = 2; i + 9 < b.size();) {
            int marker = u8(i + 1);
            int length = (u8(i + 2) << 8) | u8(i + 3);
            if (marker == 0xC0 || marker == 0xC2) {
                // A frame header stores the height before the width, both big-endian, so the later
                // pair of bytes is returned first to keep the width, height order.
                return {(u8(i + 7) << 8) | u8(i + 8), (u8(i + 5) << 8) | u8(i + 6)};
            }
            // A segment's length counts its own two bytes but not the two marker bytes. A segment
            // at 2 with length 16 therefore puts the next one at 20.
            i += 2 + static_cast<size_t>(length);
        }
    }
    // Also the answer for a body in no recognised format, such as an error document, so comparing
    // it with a real size fails.
    return {0, 0};
}

class GalleryCatalog : public ::testing::Test {
  protected:
    // Runs once before the first gallery test, so the large catalog is fetched and parsed a single
    // time. The tests share the result and must only read it, or they would come to depend on
    // their order. The raw response is kept as well because the header tests need its type, tag
    // and date.
    static void SetUpTestSuite() {
        auto result = stack().get(kRelease + "catalogs/VelmoCaseGalleryCatalog.json");
        ASSERT_EQ(result.status, 200);
        s_response = new HttpResult(result);
        s_catalog = new nlohmann::json(result.json());
    }
    static void TearDownTestSuite() {
        delete s_catalog;
        delete s_response;
    }
    static inline nlohmann::json* s_catalog = nullptr;
    static inline HttpResult* s_response = nullptr;
};

TEST_F(GalleryCatalog, HasTheRootTreeAndFeaturedIndexOfSchemaTwo) {
    const auto& catalog = *s_catalog;
    EXPECT_EQ(s_response->header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(catalog.at("schemaVersion"), 2);
    EXPECT_EQ(catalog.at("rootCategoryId"), "velmo-picture-root");
    std::map<std::string, nlohmann::json> categories;
    for (const auto& category : catalog.at("categories")) {
        // The emplace call reports false for an id that is already present, so duplicates are
        // caught here instead of being silently merged in the map.
        EXPECT_TRUE(categories.emplace(category.at("id"), category).second) << category.at("id");
    }
    const auto& root = categories.at("velmo-picture-root");
    EXPECT_EQ(root.at("title"), "全部图片");
    EXPECT_TRUE(root.at("parentId").is_null());
    std::set<std::string> children;
    int max_depth = 0;
    for (const auto& [id, category] : categories) {
        if (category.at("parentId") == "velmo-picture-root") {
            children.insert(id);
        }
        // Every category reaches the root through existing parents, without cycles.
        std::set<std::string> seen;
        std::string at = id;
        int depth = 0;
        // Climbs from the category to the root, counting steps: the root itself has depth 0 and
        // its direct children depth 1. A repeated id means a cycle and stops the test, as the loop
        // would otherwise never end. A parent that does not exist makes the map lookup throw,
        // which also fails the test.
        while (at != "velmo-picture-root") {
            ASSERT_TRUE(seen.insert(at).second) << "cycle at " << id;
            at = categories.at(at).at("parentId").get<std::string>();
            ++depth;
        }
        EXPECT_EQ(category.at("depth"), depth) << id;
        max_depth = std::max(max_depth, depth);
    }
    EXPECT_GE(max_depth, 4);
    auto featured = catalog.at("featuredCategoryIds").get<std::vector<std::string>>();
    EXPECT_EQ(std::set<std::string>(featured.begin(), featured.end()), children);
    // The set comparison above hides repeats: a featured list a, a, b equals the children a, b as
    // a set. Comparing the sizes, 3 against 2, exposes it.
    EXPECT_EQ(featured.size(), children.size());
}

TEST_F(GalleryCatalog, ItemsAreUniqueCountedAndOnTheGalleryPrefix) {
    const auto& catalog = *s_catalog;
    const auto& items = catalog.at("items");
    EXPECT_GE(items.size(), 20000u);
    EXPECT_EQ(catalog.at("source").at("imageCount"), items.size());
    EXPECT_EQ(catalog.at("source").at("categoryCount"), catalog.at("categories").size());
    std::set<std::string> category_ids;
    std::map<std::string, int> direct;
    for (const auto& category : catalog.at("categories")) {
        category_ids.insert(category.at("id"));
    }
    std::set<std::string> ids;
    const std::string prefix = std::string(kCdn) + "/velmo/picture-gallery/";
    for (const auto& item : items) {
        // Fatal checks are used inside this loop so that a systematic error stops at the first
        // item instead of printing one failure for each of the 20000 or more.
        ASSERT_TRUE(ids.insert(item.at("id")).second) << item.at("id");
        ASSERT_TRUE(category_ids.contains(item.at("categoryId")));
        ++direct[item.at("categoryId")];
        for (const char* key : {"thumbnailUrl", "displayUrl", "originalUrl"}) {
            ASSERT_TRUE(item.at(key).get<std::string>().starts_with(prefix)) << item.at(key);
        }
        ASSERT_EQ(item.at("sha256").get<std::string>().size(), 64u);
    }
    for (const auto& category : catalog.at("categories")) {
        // Indexing the map creates a zero for a category that holds no items itself, so such a
        // category must declare a directCount of 0.
        EXPECT_EQ(category.at("directCount"), direct[category.at("id")]) << category.at("id");
    }
}

TEST_F(GalleryCatalog, HasAnEmptyAndAOnePictureCategoryAndCountsEveryBranch) {
    const auto& catalog = *s_catalog;
    std::map<std::string, int> direct;
    for (const auto& item : catalog.at("items")) {
        ++direct[item.at("categoryId")];
    }
    std::map<std::string, std::string> parents;
    for (const auto& category : catalog.at("categories")) {
        // The root has no parent and so gets no entry here. The climb below uses that absence as
        // its signal to stop.
        if (!category.at("parentId").is_null()) {
            parents[category.at("id")] = category.at("parentId");
        }
    }
    std::map<std::string, int> totals;
    for (const auto& [id, count] : direct) {
        // Adds each direct count to the category and to all its ancestors. Three pictures in a
        // category two levels down add 3 to it, 3 to its parent and 3 to the root. The break is
        // tested before the step to the parent, so the lookup there always finds an entry.
        for (std::string at = id;; at = parents.at(at)) {
            totals[at] += count;
            if (!parents.contains(at)) {
                break;
            }
        }
    }
    int empty_leaves = 0;
    int single_leaves = 0;
    for (const auto& category : catalog.at("categories")) {
        const std::string id = category.at("id");
        EXPECT_EQ(category.at("totalCount"), totals[id]) << id;
        if (category.at("isLeaf").get<bool>()) {
            // Counted on leaves only, since a branch without pictures would consist of empty
            // leaves and be counted on top of them. The two sums must be exactly 1, so adding
            // another empty or single-picture leaf to the catalog breaks this test.
            empty_leaves += totals[id] == 0 ? 1 : 0;
            single_leaves += totals[id] == 1 ? 1 : 0;
        }
    }
    EXPECT_EQ(empty_leaves, 1);
    EXPECT_EQ(single_leaves, 1);
}

TEST_F(GalleryCatalog, OriginalsMatchTheirDigestsAndVariantsMatchTheirSizes) {
    const auto& items = s_catalog->at("items");
    // Samples evenly spread items instead of downloading them all: 20000 items give a step of 2222
    // and ten samples, from 0 to 19998. The integer division needs at least nine items to give a
    // step above zero.
    for (size_t i = 0; i < items.size(); i += items.size() / 9) {
        const auto& item = items[i];
        auto original = stack().get(item.at("originalUrl"));
        ASSERT_EQ(original.status, 200) << item.at("id");
        EXPECT_EQ(original.header("content-type"), "image/jpeg");
        EXPECT_EQ(sha256(original.body), item.at("sha256")) << item.at("id");
        EXPECT_EQ(picture_size(original.body), std::make_pair(item.at("pixelWidth").get<int>(),
                                                              item.at("pixelHeight").get<int>()));
        auto thumbnail = stack().get(item.at("thumbnailUrl"));
        ASSERT_EQ(thumbnail.status, 200);
        EXPECT_EQ(thumbnail.header("content-type"), "image/webp");
        EXPECT_EQ(picture_size(thumbnail.body),
                  std::make_pair(item.at("thumbnailWidth").get<int>(),
                                 item.at("thumbnailHeight").get<int>()));
        auto display = stack().get(item.at("displayUrl"));
        EXPECT_EQ(picture_size(display.body), std::make_pair(item.at("displayWidth").get<int>(),
                                                             item.at("displayHeight").get<int>()));
    }
}

TEST_F(GalleryCatalog, ConditionalRequestsAnswer304) {
    const std::string url = kRelease + "catalogs/VelmoCaseGalleryCatalog.json";
    auto etag = s_response->header("etag");
    auto modified = s_response->header("last-modified");
    // An empty tag or date would turn the requests below into ones without a usable condition, so
    // the test stops here if either is absent.
    ASSERT_FALSE(etag.empty());
    ASSERT_FALSE(modified.empty());
    struct Case {
        std::string header;
        long status;
    };
    // Covers a lone match, a match further along a list, and no match, then the same for dates.
    // Sending back the very date the server gave counts as unmodified, while a date older than the
    // file must bring the full body.
    for (const auto& item :
         std::vector<Case>{{"If-None-Match: " + etag, 304},
                           {"If-None-Match: \"other\", " + etag, 304},
                           {"If-None-Match: \"other\"", 200},
                           {"If-Modified-Since: " + modified, 304},
                           {"If-Modified-Since: Mon, 01 Jan 2024 00:00:00 GMT", 200}}) {
        RequestOptions options;
        options.headers = {item.header};
        auto result = stack().request(url, options);
        EXPECT_EQ(result.status, item.status) << item.header;
        if (item.status == 304) {
            EXPECT_TRUE(result.body.empty());
        }
    }
}

TEST(CaseVideoCatalog, HasFiveHundredPlayableVideosWithOrderTies) {
    auto result = stack().get(kRelease + "catalogs/VelmoCaseVideoCatalog.json");
    ASSERT_EQ(result.status, 200);
    auto catalog = result.json();
    EXPECT_EQ(catalog.at("schemaVersion"), 2);
    const auto& videos = catalog.at("videos");
    EXPECT_GE(videos.size(), 500u);
    std::map<int, int> orders;
    std::set<std::string> categories;
    for (const auto& category : catalog.at("categories")) {
        categories.insert(category.at("id"));
    }
    for (const auto& video : videos) {
        ++orders[video.at("sourceOrder").get<int>()];
        EXPECT_TRUE(categories.contains(video.at("categoryId")));
        EXPECT_TRUE(video.at("videoUrl")
                        .get<std::string>()
                        .starts_with(std::string(kCdn) + "/velmo/videos/cases/"));
    }
    // At least two videos must share a sourceOrder value, so that code sorting by it meets equal
    // keys.
    EXPECT_TRUE(std::any_of(orders.begin(), orders.end(),
                            [](const auto& entry) { return entry.second > 1; }));
    auto file = stack().get(videos[10].at("videoUrl"));
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.header("content-type"), "video/mp4");
    // An MP4 file opens with a box made of a four-byte size and then its type, so the name is
    // found at offset 4 and not at 0.
    EXPECT_EQ(file.body.substr(4, 4), "ftyp");
}

TEST(Videos, RangesAndWebm) {
    const std::string url =
        std::string(kCdn) + "/velmo/videos/brand/velmo-brand-film-2026/master.mp4";
    RequestOptions options;
    // Both ends of a byte range are inclusive, so 0-99 asks for 100 bytes.
    options.headers = {"Range: bytes=0-99"};
    auto part = stack().request(url, options);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body.size(), 100u);
    EXPECT_TRUE(part.header("content-range").starts_with("bytes 0-99/"));
    // Replaces the earlier header instead of adding to it. A start beyond the end of the file
    // cannot be satisfied, which is 416 and not an empty 206.
    options.headers = {"Range: bytes=999999999-"};
    EXPECT_EQ(stack().request(url, options).status, 416);
    auto webm =
        stack().get(std::string(kCdn) + "/velmo/videos/brand/velmo-brand-film-2026/master.webm");
    EXPECT_EQ(webm.status, 200);
    EXPECT_EQ(webm.header("content-type"), "video/webm");
    EXPECT_EQ(webm.body.substr(0, 4), "\x1A\x45\xDF\xA3");
}

TEST(Videos, QuickTimeAndM4vAddressesCarryTheMp4Container) {
    const std::string base = std::string(kCdn) + "/velmo/videos/cases/velmo-case-001/master.";
    const auto mp4 = stack().get(base + "mp4");
    for (const auto& [extension, type] :
         {std::pair{"mov", "video/quicktime"}, std::pair{"m4v", "video/x-m4v"}}) {
        const auto film = stack().get(base + extension);
        EXPECT_EQ(film.status, 200) << extension;
        EXPECT_EQ(film.header("content-type"), type);
        // The same bytes must come back for each extension; only the declared type differs.
        EXPECT_EQ(film.body, mp4.body);
    }
}

// One row of the transform table. A width of 0 means that the width is not checked, and for a row
// with a status other than 200 the format is not read either.
struct ProcessCase {
    const char* description;
    const char* process;
    long status;
    const char* format;
    int width;
};

class PictureVariants : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(PictureVariants, FollowTheTransformGrammar) {
    const auto& param = GetParam();
    std::string url =
        std::string(kCdn) +
        "/velmo/picture-gallery/originals/vp000001.jpg?x-oss-process=" + param.process;
    auto result = stack().get(url);
    ASSERT_EQ(result.status, param.status) << result.body;
    if (param.status != 200) {
        // Refused transforms answer with a JSON error, so the picture checks below would not apply
        // and the test returns early.
        EXPECT_EQ(result.json().at("code"), "invalid_image_process");
        return;
    }
    EXPECT_TRUE(has_signature(result.body, param.format)) << param.process;
    // The Png row has to leave the width at 0, because picture_size does not read PNG headers and
    // would report 0 for any such picture.
    if (param.width > 0) {
        EXPECT_EQ(picture_size(result.body).first, param.width);
    }
}

// Operations are separated by slashes and their arguments by commas. JpegSmaller names no format
// and must stay a JPEG like its source. The refused rows include values just outside the range,
// such as w_0 and q_101. The descriptions become test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Oss, PictureVariants,
    ::testing::Values(
        ProcessCase{"ClientDefaults",
                    "image/auto-orient,1/resize,m_lfit,w_320/quality,q_82/format,webp", 200, "webp",
                    320},
        ProcessCase{"JpegSmaller", "image/resize,w_200/quality,q_50", 200, "jpg", 200},
        ProcessCase{"Png", "image/resize,m_fill,w_64,h_64/format,png", 200, "png", 0},
        ProcessCase{"NeverEnlarges", "image/resize,w_2000/format,webp", 200, "webp", 0},
        ProcessCase{"WidthZero", "image/resize,w_0", 400, "", 0},
        ProcessCase{"QualityTooHigh", "image/quality,q_101", 400, "", 0},
        ProcessCase{"UnknownFormat", "image/format,gif", 400, "", 0},
        ProcessCase{"UnknownOperation", "image/rotate,90", 400, "", 0},
        ProcessCase{"NotAnImageProcess", "video/snapshot,t_0", 400, "", 0}),
    [](const auto& test_case) { return std::string(test_case.param.description); });

struct PathCase {
    const char* description;
    const char* target;
};

class PathSafety : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathSafety, NeverServesOutsideTheRelease) {
    // Sent as is (no client-side normalisation) over a raw tunnel would be ideal; libcurl
    // keeps percent-encoding and, with the path-as-is option off, folds plain dot segments,
    // so the encoded forms are the interesting ones here.
    auto result = stack().get(std::string(kCdn) + GetParam().target);
    EXPECT_TRUE(result.status == 400 || result.status == 404)
        << result.status << " " << GetParam().target;
    // The catalogs contain this key, so finding it would mean that one was served under a
    // malformed address. That matters for the Nul and DoubleSlash rows, which spell out a real
    // catalog's path.
    EXPECT_EQ(result.body.find("schemaVersion"), std::string::npos);
}

// The escapes stand for a dot (%2e), a slash (%2f), a backslash (%5c) and a zero byte (%00). In
// the Nul row a reader that stops at the zero byte sees a .json file, while one that looks at the
// end sees .jpg.
INSTANTIATE_TEST_SUITE_P(
    Cdn, PathSafety,
    ::testing::Values(
        PathCase{"EncodedDots", "/velmo/%2e%2e/%2e%2e/stack-data.json"},
        PathCase{"EncodedDotsUpper", "/velmo/%2E%2E/pictures.json"},
        PathCase{"EncodedSlash",
                 "/velmo/app-content/2026-08-04-v1/catalogs/..%2f..%2f..%2fstack-data.json"},
        PathCase{"EncodedBackslash", "/velmo/..%5c..%5cstack-data.json"},
        PathCase{"Nul",
                 "/velmo/app-content/2026-08-04-v1/catalogs/VelmoCaseVideoCatalog.json%00.jpg"},
        PathCase{"DoubleSlash",
                 "/velmo//app-content/2026-08-04-v1/catalogs/VelmoCaseVideoCatalog.json"},
        PathCase{"DataFolderFile", "/stack-data.json"},
        PathCase{"OutsidePrefix", "/api/member-documents.json"}),
    [](const auto& test_case) { return std::string(test_case.param.description); });

TEST(Cdn, RefusesWritesAndUnknownFiles) {
    RequestOptions options;
    options.method = "POST";
    options.body = "{}";
    // Posts to a file that does exist, so the 405 can only come from the method and not from a
    // missing path.
    auto post = stack().request(kRelease + "catalogs/VelmoCaseGalleryCatalog.json", options);
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.json().at("code"), "method_not_allowed");
    auto missing = stack().get(kRelease + "catalogs/Missing.json");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json().at("code"), "not_found");
}

TEST(Websites, BrandSiteRefusesFramingOthersAllowTheClient) {
    for (const char* page : {"https://www.velmo.test/", "https://www.velmo.test/about/company/"}) {
        auto brand = stack().get(page);
        EXPECT_EQ(brand.status, 200) << page;
        EXPECT_EQ(brand.header("x-frame-options"), "DENY") << page;
        EXPECT_EQ(brand.header("content-security-policy"), "frame-ancestors 'none'") << page;
    }
    for (const char* page : {"https://www.velmo-group.test/", "https://www.movende.test/"}) {
        auto other = stack().get(page);
        EXPECT_EQ(other.status, 200) << page;
        EXPECT_EQ(other.header("x-frame-options"), "") << page;
        EXPECT_NE(other.header("content-security-policy").find("velmo://localhost"),
                  std::string::npos)
            << page;
    }
    // The same page is served above with a trailing slash; without it the address is unknown and
    // is not redirected.
    EXPECT_EQ(stack().get("https://www.velmo.test/about/company").status, 404);
}

TEST(Benchmark, StreamedFileArrivesIntactThroughTheProxyAndIsBounded) {
    // Several times the tunnel's pipe, and an odd length: every byte must match the pattern.
    constexpr size_t kSize = 3 * 1024 * 1024 + 5;
    auto result = stack().get(std::string(kCdn) + "/velmo/app-content/media/public/bench/bytes-" +
                              std::to_string(kSize) + ".bin");
    EXPECT_EQ(result.status, 200);
    ASSERT_EQ(result.body.size(), kSize);
    // Starts at kSize, which no index reaches, to mean that no mismatch was found. Keeping only
    // the first bad offset gives one readable failure instead of millions.
    size_t first_wrong = kSize;
    for (size_t i = 0; i < kSize && first_wrong == kSize; ++i) {
        // The expected bytes start 7, 138, 13, the third being 269 reduced to its low eight bits.
        // The cast is needed because 138 held in a signed char would compare as -118.
        if (static_cast<unsigned char>(result.body[i]) != (((i % 65536) * 131 + 7) & 0xff)) {
            first_wrong = i;
        }
    }
    EXPECT_EQ(first_wrong, kSize);
    // One byte more than 1 GiB (1073741824), so this is the smallest size past that limit.
    auto too_large = stack().get(std::string(kCdn) +
                                 "/velmo/app-content/media/public/bench/bytes-1073741825.bin");
    EXPECT_EQ(too_large.status, 404);
}

TEST(Benchmark, GeneratedFilmsAndPicturesHaveAValidHead) {
    const std::string bench = std::string(kCdn) + "/velmo/app-content/media/public/bench/";
    const auto film = stack().get(bench + "film-4096.mp4");
    EXPECT_EQ(film.header("content-type"), "video/mp4");
    ASSERT_EQ(film.body.size(), 4096u);
    EXPECT_EQ(film.body.substr(4, 4), "ftyp");
    const auto picture = stack().get(bench + "picture-2048.jpg");
    EXPECT_EQ(picture.header("content-type"), "image/jpeg");
    ASSERT_EQ(picture.body.size(), 2048u);
    EXPECT_EQ(picture.body.substr(0, 3), "\xFF\xD8\xFF");
    // Past the host's 8 GiB cap, declared only: the client refuses before the body.
    RequestOptions head;
    // HEAD returns the headers alone, so the declared length of 8 GiB plus one byte can be checked
    // without transferring it. The GET further down asks for 9 GiB plus one byte and must be
    // refused outright.
    head.method = "HEAD";
    EXPECT_EQ(stack().request(bench + "film-8589934593.mp4", head).header("content-length"),
              "8589934593");
    EXPECT_EQ(stack().get(bench + "film-9663676417.mp4").status, 404);
}

TEST(Benchmark, GalleryCatalogOfOneHundredThousandPictures) {
    auto result = stack().get(std::string(kCdn) + kBenchGalleryCatalogPath);
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(result.header("content-type"), "application/json; charset=utf-8");
    auto catalog = nlohmann::json::parse(result.body);
    EXPECT_EQ(catalog.at("schemaVersion"), 2);
    EXPECT_EQ(catalog.at("items").size(), 100000u);
    std::set<std::string> categories;
    std::set<std::string> children_of_root;
    for (const auto& category : catalog.at("categories")) {
        categories.insert(category.at("id").get<std::string>());
        if (category.at("parentId") == "velmo-picture-root") {
            children_of_root.insert(category.at("id").get<std::string>());
        }
    }
    EXPECT_EQ(children_of_root, catalog.at("featuredCategoryIds").get<std::set<std::string>>());
    std::set<std::string> ids;
    for (const auto& item : catalog.at("items")) {
        ids.insert(item.at("id").get<std::string>());
        ASSERT_TRUE(categories.contains(item.at("categoryId").get<std::string>()));
    }
    // The set drops repeated ids, so its size equals the item count only if every id is unique.
    EXPECT_EQ(ids.size(), 100000u);
}

TEST(Cdn, PublicPdfAddressWithAnHtmlBody) {
    auto result = stack().get(std::string(kCdn) + kHtmlPdfPath);
    ASSERT_EQ(result.status, 200);
    // The type says PDF while the body is HTML, so a client that relies on the header alone is
    // misled. The test makes sure that this mismatch stays in place.
    EXPECT_EQ(result.header("content-type"), "application/pdf");
    EXPECT_TRUE(result.body.starts_with("<!doctype html>"));
}

TEST(CdnReplacement, ServesTheGivenBodyUntilRestored) {
    const std::string path = "/velmo/videos/ai-tutorials/catalog.json";
    // Kept so that the restored file can be compared byte for byte at the end.
    auto original = stack().get(std::string(kCdn) + path);
    ASSERT_EQ(original.status, 200);
    nlohmann::json broken = {{"schemaVersion", 1}, {"videos", {{{"platformId", "gone"}}}}};
    ASSERT_EQ(stack().control("cdn/replace", {{"path", path}, {"content", broken}}).status, 200);
    auto replaced = stack().get(std::string(kCdn) + path);
    // These checks are not fatal, so a wrong body does not skip the restore below and leave the
    // replacement in place for later tests.
    EXPECT_EQ(replaced.status, 200);
    EXPECT_EQ(replaced.json(), broken);
    ASSERT_EQ(stack().control("cdn/restore", {{"path", path}}).status, 200);
    EXPECT_EQ(stack().get(std::string(kCdn) + path).body, original.body);
    EXPECT_EQ(stack().control("cdn/replace", {{"path", "/velmo/../x"}, {"content", "x"}}).status,
              400);
}

TEST(CaseVideoCatalog, CarriesAnEmptyCategoryAndOneVideoWithoutCoverOrShape) {
    auto catalog = stack().get(kRelease + "catalogs/VelmoCaseVideoCatalog.json").json();
    std::set<std::string> used;
    int bare = 0;
    for (const auto& video : catalog.at("videos")) {
        // Collects the categories that videos refer to; the listed categories missing from this
        // set are the empty ones counted at the end.
        used.insert(video.at("categoryId").get<std::string>());
        if (!video.contains("coverUrl") && !video.contains("aspectRatio") &&
            !video.contains("pixelWidth")) {
            // A video counts as bare only if all three fields are absent. It must still be
            // downloadable, since only its description is incomplete.
            ++bare;
            auto film = stack().get(video.at("videoUrl").get<std::string>());
            EXPECT_EQ(film.status, 200);
        }
    }
    EXPECT_EQ(bare, 1);
    int empty = 0;
    for (const auto& category : catalog.at("categories")) {
        empty += used.contains(category.at("id").get<std::string>()) ? 0 : 1;
    }
    EXPECT_EQ(empty, 1);
}

}  // namespace
}  // namespace velmo::devstack::testing

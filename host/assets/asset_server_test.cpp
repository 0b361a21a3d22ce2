/*
 * Checks how request paths resolve to assets, how pages get nonces and a policy, when decoding is
 * shared or offloaded, and how damaged entries and content types are handled. Most tests build a
 * small table in memory and call the server directly, with a nonce source they control, so headers
 * can be compared word for word. The damaged-entry tests lay out a blob by hand instead, and the
 * last two tests read the table embedded in the build.
 */
#include "assets/asset_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <array>

#include "assets/mime.h"
#include "testing/memory_asset_table.h"

namespace velmo::assets {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each file serves a resolution rule: an exact match, the ".html" suffix, the folder index and a
// name outside ASCII that requests carry percent-encoded.
const std::map<std::string, std::string> kFiles = {
    {"/index.html",
     "<!doctype html><style nonce=\"__VELMO_STYLE_NONCE__\">body{}</style><div id=root></div>"},
    {"/splashscreen.html", "<!doctype html><style nonce=\"__VELMO_STYLE_NONCE__\"></style>"},
    {"/assets/index-abc.js", "console.log(1)"},
    {"/docs.html", "<p>docs</p>"},
    {"/guide/index.html", "<p>guide</p>"},
    {"/content/产品.json", "{}"},
};

// An expected value of nullopt means the path is refused outright, which differs from an unknown
// path, which falls back to "/index.html".
struct ResolveCase {
    const char* name;
    const char* request_path;
    std::optional<std::string> expected;
};

class ResolveAssetPath : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveAssetPath, FollowsTheFallbackOrder) {
    const testing::MemoryAssetTable files(kFiles);
    EXPECT_EQ(resolve_asset_path(files.table(), GetParam().request_path), GetParam().expected);
}

// "/guide/" loses its slash, "/guide" and "/guide.html" are not in the table, and
// "/guide/index.html" is. Dot segments are not interpreted: "/../../etc/passwd" is just a key the
// table lacks, so the interface is served. The decoded NUL byte stays part of the path, so
// "/index.html%00.js" does not match "/index.html" exactly and gets there through the fallback.
// Broken percent-encoding is the one case with no result.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveAssetPath,
    ::testing::Values(ResolveCase{"root", "/", "/index.html"},
                      ResolveCase{"empty", "", "/index.html"},
                      ResolveCase{"exact", "/assets/index-abc.js", "/assets/index-abc.js"},
                      ResolveCase{"interface_route", "/products/x", "/index.html"},
                      ResolveCase{"missing_script", "/assets/missing.js", "/index.html"},
                      ResolveCase{"html_suffix", "/docs", "/docs.html"},
                      ResolveCase{"folder_index", "/guide/", "/guide/index.html"},
                      ResolveCase{"one_trailing_slash_only", "/docs//", "/index.html"},
                      ResolveCase{"percent_decoded_utf8", "/content/%E4%BA%A7%E5%93%81.json",
                                  "/content/产品.json"},
                      ResolveCase{"dot_segments_stay_inside", "/../../etc/passwd", "/index.html"},
                      ResolveCase{"encoded_dots", "/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
                      ResolveCase{"nul_byte", "/index.html%00.js", "/index.html"},
                      ResolveCase{"bad_percent_encoding", "/assets/%zz", std::nullopt},
                      ResolveCase{"truncated_percent_encoding", "/assets/%4", std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

// style-src has two sources from the start, which lets the tests see that nonces and hashes are
// appended behind existing ones and replace nothing.
config::ContentSecurityPolicy base_policy() {
    config::ContentSecurityPolicy policy;
    policy.add("default-src", "'self'");
    policy.add("script-src", "'self'");
    policy.add("style-src", "'self'");
    policy.add("style-src", "'unsafe-inline'");
    return policy;
}

// Matches the name exactly, case included, and gives an empty string when the header is absent.
std::string header(const platform::SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// The counter makes each draw visible: the first answer holds nonce1 and the second nonce2, so a
// reused nonce would fail. The page has just the style placeholder, so script-src gains the
// table's hash but no nonce, and in style-src the nonce comes before the hash because hashes are
// added after both nonces.
TEST(AssetServer, PutsTheSameFreshNonceInThePageAndTheHeader) {
    const testing::MemoryAssetTable files(kFiles, {"'sha256-script'"}, {"'sha256-style'"});
    int counter = 0;
    const AssetServer server(files.table(), base_policy(),
                             [&] { return "nonce" + std::to_string(++counter); });

    const auto first = server.serve("/");
    const auto second = server.serve("/");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.content_type, "text/html; charset=utf-8");
    EXPECT_THAT(first.body, HasSubstr("<style nonce=\"nonce1\">"));
    EXPECT_THAT(second.body, HasSubstr("<style nonce=\"nonce2\">"));
    EXPECT_EQ(header(first, "Content-Security-Policy"),
              "default-src 'self'; script-src 'self' 'sha256-script'; "
              "style-src 'self' 'unsafe-inline' 'nonce-nonce1' 'sha256-style'");
}

// The mirror of the case above: this page has a script placeholder and no style one, so style-src
// must come out unchanged. No hashes are given to the table, so none show up in the header.
TEST(AssetServer, AddsAScriptNonceOnlyWhenThePageAsksForOne) {
    std::map<std::string, std::string> with_script = kFiles;
    with_script["/index.html"] = "<script nonce=\"__VELMO_SCRIPT_NONCE__\">boot()</script>";
    const testing::MemoryAssetTable files(with_script);
    const AssetServer server(files.table(), base_policy(), [] { return std::string("n"); });

    const auto page = server.serve("/index.html");
    EXPECT_THAT(page.body, HasSubstr("<script nonce=\"n\">"));
    EXPECT_EQ(header(page, "Content-Security-Policy"),
              "default-src 'self'; script-src 'self' 'nonce-n'; style-src 'self' 'unsafe-inline'");
}

// When no nonce can be drawn, the page must not go out with its placeholder still in it, since
// that text would be a nonce known in advance. The body check makes sure the page is replaced by
// an error.
TEST(AssetServer, RefusesToServeAPageWithoutEntropy) {
    const testing::MemoryAssetTable files(kFiles);
    const AssetServer server(files.table(), base_policy(), [] { return std::nullopt; });
    const auto page = server.serve("/");
    EXPECT_EQ(page.status, 500);
    EXPECT_THAT(page.body, Not(HasSubstr("__VELMO")));
}

// The 404 needs a path that fails to decode, because an unknown but well-formed path would receive
// the interface with status 200.
TEST(AssetServer, ServesOtherAssetsWithoutAPolicyAndAnswers404ForBadEncoding) {
    const testing::MemoryAssetTable files(kFiles);
    const AssetServer server(files.table(), base_policy(), [] { return std::string("n"); });

    const auto script = server.serve("/assets/index-abc.js");
    EXPECT_EQ(script.body_bytes(), "console.log(1)");
    EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
    EXPECT_TRUE(script.headers.empty());
    EXPECT_EQ(server.serve("/%zz").status, 404);
}

// Incompressible bytes (as a picture or a font would be) are kept as they are.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    // The fixed seed makes the bytes the same on every call, so a test can compare an answer with
    // a second call to noise. Unsigned arithmetic wraps by definition, which the generator relies
    // on.
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes the top eight bits, because the low bits of this kind of generator repeat after
        // short periods.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST(AssetServer, LendsTheSameBytesOnEveryAnswerInsteadOfCopying) {
    // Twice the offload threshold, 128 KiB, yet the one-argument serve used here has no offload
    // and decodes on the calling thread.
    const std::string large(AssetServer::kOffloadedDecodeBytes * 2, 'x');
    // The last argument names the files kept uncompressed, so the picture takes the stored path
    // and the script the decoded one.
    const testing::MemoryAssetTable files(
        {{"/index.html", "<p>"}, {"/big.js", large}, {"/logo.png", noise(4096)}}, {}, {},
        {"/logo.png"});
    const AssetServer server(files.table(), base_policy(), [] { return std::string("n"); });

    const auto first = server.serve("/big.js");
    const auto again = server.serve("/big.js");
    ASSERT_EQ(first.body_bytes(), large);
    // Equal addresses prove that the second answer came from the cache, which equal contents alone
    // would not show.
    EXPECT_EQ(again.body_bytes().data(), first.body_bytes().data()) << "decoded once, shared";

    const auto picture = server.serve("/logo.png");
    ASSERT_TRUE(picture.shared_body.has_value());
    EXPECT_EQ(picture.content_type, "image/png");
    EXPECT_EQ(picture.body_bytes(), noise(4096));
    EXPECT_EQ(picture.shared_body->owner, nullptr) << "stored bytes are read in place";
}

// The script is exactly 64 KiB, the smallest size that is offloaded, and the other entries each
// miss one condition: "/small.js" is too small, "/big.wasm" is as large but stored, and "/" is
// HTML. "/missing" resolves to the index page and so is answered at once too.
TEST(AssetServer, DecodesLargeEntriesOnlyThroughTheOffload) {
    const std::string large(AssetServer::kOffloadedDecodeBytes, 'y');
    const std::string large_stored = noise(AssetServer::kOffloadedDecodeBytes);
    const testing::MemoryAssetTable files({{"/index.html", "<p>"},
                                           {"/small.js", "1"},
                                           {"/big.js", large},
                                           {"/big.wasm", large_stored}},
                                          {}, {}, {"/big.wasm"});
    const AssetServer server(files.table(), base_policy(), [] { return std::string("n"); });
    // Tasks are collected instead of run, so the test can look at the state between the request
    // and the decoding.
    std::vector<std::function<void()>> offloaded;
    const AssetServer::Offload offload = [&](std::function<void()> task) {
        offloaded.push_back(std::move(task));
    };
    std::map<std::string, std::string> answers;
    const auto ask = [&](const std::string& path) {
        server.serve(
            path,
            [&answers, path](platform::SchemeResponse response) {
                answers[path] = std::string(response.body_bytes());
            },
            offload);
    };

    for (const auto* path : {"/", "/small.js", "/big.wasm", "/missing"}) {
        ask(path);
    }
    EXPECT_TRUE(offloaded.empty());
    EXPECT_EQ(answers["/small.js"], "1");
    EXPECT_EQ(answers["/big.wasm"], large_stored);
    EXPECT_EQ(answers["/"], "<p>");

    ask("/big.js");
    ASSERT_EQ(offloaded.size(), 1u);
    EXPECT_FALSE(answers.contains("/big.js")) << "answered before the decoding ran";
    // Runs the task on the test's own thread; besides answering, it leaves the decoded bytes in
    // the cache for the request below.
    offloaded.front()();
    EXPECT_EQ(answers["/big.js"], large);

    // Removes the earlier answer, so that the check below can pass just through a new one.
    answers.erase("/big.js");
    ask("/big.js");
    EXPECT_EQ(offloaded.size(), 1u) << "a cached entry is answered at once";
    EXPECT_EQ(answers["/big.js"], large);
}

// The largest 64-bit value serves as a marker, as no frame here comes near that size. The real
// size is known only after compressing, too late for the parameter table.
constexpr std::uint64_t kWholeFrame = ~std::uint64_t{0};  // the frame's own size

struct DamagedEntryCase {
    const char* name;
    std::uint64_t offset;
    std::uint64_t stored_size;
    std::uint64_t size;
    AssetStorage storage;
};

class DamagedEntry : public ::testing::TestWithParam<DamagedEntryCase> {};

TEST_P(DamagedEntry, FailsWithAnErrorAndA500) {
    const std::string content = "console.log('velmo')";
    // The buffer starts at zstd's worst-case size and is then cut to the bytes actually written,
    // so the blob ends exactly where the frame ends.
    std::string frame(ZSTD_compressBound(content.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), content.data(), content.size(), 3));
    const std::vector<std::uint8_t> blob(frame.begin(), frame.end());
    const auto& c = GetParam();
    const std::uint64_t stored_size = c.stored_size == kWholeFrame ? blob.size() : c.stored_size;
    // The hand-made table holds this one entry. Entries and blob are locals declared before the
    // table and the server, so they outlive both.
    const std::array entries = {AssetIndexEntry{"/a.js", c.offset, stored_size, c.size, c.storage}};
    const AssetTable table(entries, blob, {}, {});

    // The failure is checked twice, first at the table and then as the server's answer, whose body
    // must name the path so the damaged asset can be found.
    EXPECT_FALSE(table.bytes(entries[0]).ok());
    const AssetServer server(table, base_policy(), [] { return std::string("n"); });
    const auto answer = server.serve("/a.js");
    EXPECT_EQ(answer.status, 500);
    EXPECT_THAT(answer.body, HasSubstr("/a.js"));
}

// The content is 20 bytes long, so a declared size of 20 is right and 5 and 40 are wrong in either
// direction. The first two cases reach outside the blob, by their length and by their offset. The
// truncated case stays inside it but stops after 10 bytes of the frame. The stored case has
// nothing to decode and fails because its two sizes, 10 and 12, must agree.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedEntry,
    ::testing::Values(
        DamagedEntryCase{"past_the_blob", 1, 1000, 20, AssetStorage::Zstd},
        DamagedEntryCase{"offset_beyond_the_blob", 1u << 20, 1, 20, AssetStorage::Zstd},
        DamagedEntryCase{"truncated_frame", 0, 10, 20, AssetStorage::Zstd},
        DamagedEntryCase{"declared_size_too_small", 0, kWholeFrame, 5, AssetStorage::Zstd},
        DamagedEntryCase{"declared_size_too_large", 0, kWholeFrame, 40, AssetStorage::Zstd},
        DamagedEntryCase{"stored_sizes_disagree", 0, 10, 12, AssetStorage::Stored}),
    [](const auto& test) { return std::string(test.param.name); });

struct MimeCase {
    const char* path;
    std::string content;
    const char* expected;
};

// The extension wins and is compared without regard to case, as "/a.HTML" shows; the leading bytes
// decide when there is none. In "/dir.v2/noext" the dot belongs to the folder, so the content is
// used. The wasm content needs its explicit length of 8, because it starts with a NUL byte and
// would otherwise become an empty string.
TEST(MimeTypeFor, UsesTheNameThenTheContent) {
    const std::vector<MimeCase> cases = {
        {"/a.HTML", "", "text/html; charset=utf-8"},
        {"/vendor/pdf.worker.min.mjs", "", "text/javascript; charset=utf-8"},
        {"/x.wasm", "", "application/wasm"},
        {"/logo.png", "", "image/png"},
        {"/noext", "\x89PNG\r\n\x1a\nrest", "image/png"},
        {"/noext", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
        {"/noext", "plain", "application/octet-stream"},
        {"/dir.v2/noext", "%PDF-1.7", "application/pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mime_type_for(c.path, c.content), c.expected) << c.path;
    }
}

TEST(EmbeddedAssetTable, EveryEntryDecodesToItsDeclaredSize) {
    const auto& table = AssetTable::embedded();
    ASSERT_NE(table.find("/index.html"), nullptr);
    ASSERT_NE(table.find("/splashscreen.html"), nullptr);
    std::string previous;
    for (const auto& entry : table.entries()) {
        // The strict comparison rules out duplicate paths as well as wrong order. It starts from
        // an empty string, so an entry with an empty path would fail too.
        EXPECT_LT(previous, entry.path) << "entries must be sorted for lookup";
        previous = std::string(entry.path);
        const auto bytes = table.read(entry);
        ASSERT_TRUE(bytes.ok()) << entry.path << ": " << bytes.error();
        EXPECT_EQ(bytes.value().size(), entry.size) << entry.path;
    }
}

// The server skips a missing placeholder without an error, so a page that lost it in the build
// would be served with no style nonce and nothing would report it. Reading from the table gives
// the text before any replacement, which is where the placeholder can be seen.
TEST(EmbeddedAssetTable, EntryPagesCarryTheStyleNoncePlaceholder) {
    const auto& table = AssetTable::embedded();
    for (const auto page : {"/index.html", "/splashscreen.html"}) {
        const auto bytes = table.read(*table.find(page));
        ASSERT_TRUE(bytes.ok());
        EXPECT_THAT(bytes.value(), HasSubstr("nonce=\"__VELMO_STYLE_NONCE__\"")) << page;
    }
}

}  // namespace
}  // namespace velmo::assets

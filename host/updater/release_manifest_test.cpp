/*
 * Checks the release channel's rules on literal input, without network or files: version order,
 * endpoint templates, the manifest's forms, trusted comments and package names. Refusals of
 * manifests and trusted comments are compared with the exact error text, so rewording a message
 * means changing it here too. The version pairs include ones where plain text order would give the
 * opposite answer.
 */
#include "updater/release_manifest.h"

#include <gtest/gtest.h>

namespace velmo::updater {
namespace {

// Parses both versions and returns their comparison, of which only the sign matters. Both texts
// must be valid, since value() is read from each.
int order(const char* a, const char* b) {
    const auto x = parse_semantic_version(a);
    const auto y = parse_semantic_version(b);
    EXPECT_TRUE(x && y) << a << " " << b;
    return compare_versions(x.value(), y.value());
}

TEST(SemanticVersions, OrderAsSemanticVersioningSays) {
    EXPECT_EQ(order("2.11.2", "2.11.2"), 0);
    EXPECT_EQ(order("v2.11.2", "2.11.2"), 0);
    EXPECT_EQ(order("vv2.11.2", "2.11.2"), 0);
    EXPECT_EQ(order("2.11.2+build.9", "2.11.2"), 0);
    // As text "2.11.10" would sort before "2.11.2", and "2.10.0" before "2.9.9", so these two
    // pairs fail if the numbers are not compared as numbers.
    EXPECT_LT(order("2.11.2", "2.11.10"), 0);
    EXPECT_LT(order("2.9.9", "2.10.0"), 0);
    EXPECT_LT(order("2.12.0-rc.1", "2.12.0"), 0);
    EXPECT_LT(order("2.12.0-alpha", "2.12.0-alpha.1"), 0);
    // The first identifiers are equal, so the second decides: the numeric "1" ranks below "beta".
    // In the next pair 2 is below 11, again unlike text order.
    EXPECT_LT(order("2.12.0-alpha.1", "2.12.0-alpha.beta"), 0);
    EXPECT_LT(order("2.12.0-rc.2", "2.12.0-rc.11"), 0);
    EXPECT_GT(order("3.0.0", "2.99.99"), 0);
    // In turn: empty, too few and too many numbers, a leading zero, a letter, an empty
    // pre-release, a leading zero in a pre-release, an empty identifier between dots, and a
    // leading space.
    for (const char* bad : {"", "2.11", "2.11.2.1", "2.011.2", "2.11.x", "2.11.2-", "2.11.2-01",
                            "2.11.2-a..b", " 2.11.2"}) {
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
    }
}

// The version uses the percent-encoded form and the others the plain one. The empty bundle type
// leaves "?t=" with nothing after it.
TEST(Endpoint, ReplacesEachVariableInBothForms) {
    EXPECT_EQ(
        expand_endpoint(
            "https://cdn.velmo.test/velmo/desktop/update/{{target}}/{{arch}}/"
            "%7B%7Bcurrent_version%7D%7D?t={{bundle_type}}",
            {.target = "linux", .arch = "x86_64", .current_version = "2.11.2", .bundle_type = ""}),
        "https://cdn.velmo.test/velmo/desktop/update/linux/x86_64/2.11.2?t=");
}

constexpr const char* kPlatform = "linux-x86_64";

TEST(ReleaseManifest, TakesTheSingleFormOrThisPlatformsEntry) {
    const auto single = parse_release_manifest(
        R"({"version":"v2.11.3","notes":" 修复 ","pub_date":"2026-12-14T08:00:00Z",)"
        R"("url":"https://cdn.velmo.test/a.tar.gz","signature":"c2ln"})",
        kPlatform, "");
    ASSERT_TRUE(single) << single.error();
    // The offer keeps the "v" the manifest wrote, and the notes below keep their outer spaces.
    EXPECT_EQ(single.value().version, "v2.11.3");
    EXPECT_EQ(single.value().url, "https://cdn.velmo.test/a.tar.gz");
    EXPECT_EQ(single.value().notes, " 修复 ");

    // `name` stands in for the missing `version` here. With an empty bundle type the plain
    // platform entry is taken, although a "-deb" entry exists.
    const auto platforms = parse_release_manifest(
        R"({"name":"2.11.3","platforms":{"darwin-x86_64":{"url":"https://x/mac","signature":"m"},)"
        R"("linux-x86_64":{"url":"https://x/linux","signature":"l"},)"
        R"("linux-x86_64-deb":{"url":"https://x/deb","signature":"d"}}})",
        kPlatform, "");
    ASSERT_TRUE(platforms) << platforms.error();
    EXPECT_EQ(platforms.value().url, "https://x/linux");
    EXPECT_EQ(platforms.value().signature, "l");

    // The same two Linux entries with bundle type "deb": the more specific key now wins.
    const auto typed = parse_release_manifest(
        R"({"version":"2.11.3","platforms":{"linux-x86_64":{"url":"https://x/linux","signature":"l"},)"
        R"("linux-x86_64-deb":{"url":"https://x/deb","signature":"d"}}})",
        kPlatform, "deb");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed.value().url, "https://x/deb");
}

// An entry for another platform only is reported as a missing `url`, because the lookup falls back
// to the root object, which has none. "next" fails as a version since it splits into one part
// instead of three.
TEST(ReleaseManifest, NamesTheMissingField) {
    struct Case {
        const char* json;
        const char* error;
    };
    for (
        const auto& [json, error] : {
            Case{R"({"version":"2.11.3","signature":"s"})",
                 "the `url` field was not set on the updater response"},
            Case{R"({"version":"2.11.3","url":"https://x/p"})",
                 "the `signature` field was not set on the updater response"},
            Case{
                R"({"version":"2.11.3","platforms":{"darwin-x86_64":{"url":"https://x","signature":"s"}}})",
                "the `url` field was not set on the updater response"},
            Case{R"({"url":"https://x/p","signature":"s"})",
                 "the `version` field was not set on the updater response"},
            Case{R"({"version":"next","url":"https://x/p","signature":"s"})",
                 "invalid version next"},
            Case{R"([1,2])", "the updater response is not a JSON object"},
        }) {
        const auto parsed = parse_release_manifest(json, kPlatform, "");
        // Stops the test on an unexpected success, because error() is read next.
        ASSERT_FALSE(parsed) << json;
        EXPECT_EQ(parsed.error(), error);
    }
}

// Field order and a leading "v" do not matter. In the last case a space replaces the TAB, so the
// whole text is a single "file:" field and no version is found.
TEST(TrustedComment, MustNameTheOfferedFileAndVersion) {
    const auto offered = parse_semantic_version("2.11.3").value();
    const std::string file = "velmo-desktop-2.11.3-linux-x86_64.tar.gz";
    struct Case {
        std::string comment;
        const char* error;  // empty: accepted
    };
    for (const auto& [comment, error] : {
             Case{"timestamp:1\tfile:" + file + "\tversion:2.11.3", ""},
             Case{"version:v2.11.3\tfile:" + file, ""},
             Case{"timestamp:1\tfile:" + file,
                  "the package signature does not name its file and version"},
             Case{"file:" + file + "\tversion:2.11.1",
                  "the package signature names another version"},
             Case{"file:velmo-desktop-2.11.1-linux-x86_64.tar.gz\tversion:2.11.3",
                  "the package signature names another file"},
             Case{"file:" + file + " version:2.11.3",
                  "the package signature does not name its file and version"},
         }) {
        const auto checked = check_trusted_comment(comment, offered, file);
        if (std::string_view(error).empty()) {
            EXPECT_TRUE(checked) << comment << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked) << comment;
            EXPECT_EQ(checked.error(), error);
        }
    }
}

// The query is not part of the name, and "%20" is decoded to a space. The refused addresses are
// plain HTTP, one without a last segment, one whose decoded name holds a slash, and text that is
// no address.
TEST(PackageFileName, IsTheDecodedLastSegmentOfAnHttpsAddress) {
    EXPECT_EQ(package_file_name("https://cdn.velmo.test/r/velmo%20desktop.tar.gz?x=1").value(),
              "velmo desktop.tar.gz");
    for (const char* bad : {"http://cdn.velmo.test/r/p.tar.gz", "https://cdn.velmo.test/r/",
                            "https://cdn.velmo.test/r/a%2Fb.tar.gz", "not a url"}) {
        EXPECT_FALSE(package_file_name(bad)) << bad;
    }
}

}  // namespace
}  // namespace velmo::updater

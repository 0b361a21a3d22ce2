// Minisign checks against vectors written by others (../shared/testdata/minisign): two keys, the
// legacy and prehashed forms, a wrong message and an altered trusted comment.
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace velmo::updater {
namespace {

// The build defines VELMO_SHARED_TESTDATA as the folder that holds the shared vectors.
const std::filesystem::path kVectors = std::filesystem::path(VELMO_SHARED_TESTDATA) / "minisign";

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing vector is recorded with its path, and the test goes on with an empty string.
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

// Feeds the file in chunks of random sizes, as a download would, then checks it.
Status verify(const std::string& set, const std::string& file, const std::string& signature_file,
              const std::string& key_set) {
    // The two vector sets name their key files differently.
    const auto key = parse_minisign_public_key(
        read(kVectors / key_set / (key_set == "minisign-net" ? "test.pub" : "minisign.pub")));
    const auto signature = parse_minisign_signature(read(kVectors / set / signature_file));
    if (!key || !signature) {
        // Reports the key's error first when both files fail to parse.
        return Error{key ? signature.error() : key.error()};
    }
    const std::string bytes = read(kVectors / set / file);
    // The fixed seed gives the same chunk sizes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    PackageVerifier verifier;
    for (std::size_t at = 0; at < bytes.size();) {
        // Gives 1 to 70000 bytes, capped at what is left: with 5 bytes remaining, the chunk is at
        // most 5. The added 1 guarantees that the loop moves forward.
        const std::size_t length = std::min<std::size_t>(random() % 70000 + 1, bytes.size() - at);
        verifier.update(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, length));
        at += length;
    }
    return verifier.finish(signature.value(), key.value());
}

// One row of the vector table. The key set is separate from the signature's set so that a
// signature can be checked against a foreign key.
struct Case {
    const char* name;
    const char* set;
    const char* file;
    const char* signature;
    const char* key_set;
    const char* error;  // empty: verifies
};

class MinisignVectors : public ::testing::TestWithParam<Case> {};

TEST_P(MinisignVectors, ChecksAsExpected) {
    const auto& c = GetParam();
    const auto checked = verify(c.set, c.file, c.signature, c.key_set);
    if (std::string_view(c.error).empty()) {
        EXPECT_TRUE(checked) << checked.error();
    } else {
        // Stops the test here if the check passed, since there would be no error to compare below.
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.error);
    }
}

// The failing rows differ from a passing one in one respect each, and the exact message shows
// which check in finish() refused them. The legacy rows use the matching key, so the form alone is
// the reason. The altered comment passes the package signature and fails at the second one.
INSTANTIATE_TEST_SUITE_P(
    Vectors, MinisignVectors,
    ::testing::Values(Case{"prehashed", "minisign-verify-rs", "test", "test.prehashed-ED.minisig",
                           "minisign-verify-rs", ""},
                      Case{"prehashed_3MB_file", "minisign-net", "testfile.jpg", "test.jpg.minisig",
                           "minisign-net", ""},
                      Case{"legacy_refused", "minisign-verify-rs", "test", "test.legacy-Ed.minisig",
                           "minisign-verify-rs",
                           "the package is signed in the legacy form, which packages may not use"},
                      Case{"legacy_refused_large", "minisign-net", "testfile.jpg",
                           "test.jpg.minisig-legacy", "minisign-net",
                           "the package is signed in the legacy form, which packages may not use"},
                      Case{"wrong_message", "minisign-verify-rs", "test-wrong-message",
                           "test.prehashed-ED.minisig", "minisign-verify-rs",
                           "the package signature does not match the package"},
                      Case{"altered_trusted_comment", "minisign-verify-rs", "test",
                           "test.prehashed-ED.tampered-comment.minisig", "minisign-verify-rs",
                           "the package signature's trusted comment was altered"},
                      Case{"another_key", "minisign-verify-rs", "test", "test.prehashed-ED.minisig",
                           "minisign-net", "the package was signed with another key"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(MinisignParsing, ReadsTheTrustedCommentAndTheKeyFromItsBase64Form) {
    const auto signature =
        parse_minisign_signature(read(kVectors / "minisign-verify-rs/test.prehashed-ED.minisig"));
    ASSERT_TRUE(signature);
    // The prefix is gone and the tab inside the comment is kept, as the comment signature covers
    // these exact bytes.
    EXPECT_EQ(signature.value().trusted_comment, "timestamp:1556193335\tfile:test");
    EXPECT_EQ(signature.value().algorithm, MinisignSignature::Algorithm::Prehashed);

    // The production settings' key: Base64 of a public key file.
    const auto key = decode_minisign_public_key(
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkI4RkRCM0YyQjU5MEY0QwpSV1JNRDFrclA5dV"
        "BhOU4ycXJraUE0akV3aHFaOVpXMEFUQ2pWVE5Mdm9jYkwyVWFLeWlNRjhtMgo=");
    ASSERT_TRUE(key) << key.error();
    // The key id is compared in the byte order in which the file stores it.
    EXPECT_EQ(key.value().key_id, (MinisignKeyId{0x4c, 0x0f, 0x59, 0x2b, 0x3f, 0xdb, 0x8f, 0x6b}));
}

TEST(MinisignParsing, RefusesMalformedFiles) {
    const std::string good = read(kVectors / "minisign-verify-rs/test.prehashed-ED.minisig");
    // The last entry has four well-formed lines, but its signature line is 56 Base64 characters,
    // which makes 42 bytes instead of 74. Its final line is borrowed from the good file; the
    // search starts at size - 2 to step over the closing line break. Thus the length check is what
    // refuses it.
    for (const std::string& bad : std::vector<std::string>{
             std::string(), good.substr(0, good.find("trusted comment")),
             "untrusted comment: x\nnot base64!\ntrusted comment: t\nAAAA\n",
             std::string(
                 "untrusted comment: x\nRWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n"
                 "trusted comment: t\n") +
                 good.substr(good.rfind('\n', good.size() - 2) + 1)}) {
        EXPECT_FALSE(parse_minisign_signature(bad)) << bad;
    }
    // A bare key line without the comment line above it is one line where the parser wants two.
    EXPECT_FALSE(
        parse_minisign_public_key("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"));
}

}  // namespace
}  // namespace velmo::updater

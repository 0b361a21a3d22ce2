/*
 * Checks the source expression against a fixed digest, then checks which elements of small HTML
 * strings get hashed.
 */
#include "inline_hashes.h"

#include <gtest/gtest.h>

namespace velmo::asset_pack {
namespace {

TEST(Sha256SourceExpression, MatchesTheWellKnownHashOfTheEmptyString) {
    EXPECT_EQ(sha256_source_expression(""),
              "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// The uppercase STYLE element shows that tag names match in any case while the content is hashed
// as written. The last element only shares the prefix "<script" and must add nothing.
TEST(FindInlineHashes, HashesOnlyInlineElementsWithoutNonceOrSource) {
    const auto hashes = find_inline_hashes(
        "<html><head>"
        "<style nonce=\"__VELMO_STYLE_NONCE__\">body{}</style>"
        "<STYLE>p{color:red}</STYLE>"
        "<script type=\"module\" src=\"/assets/index.js\"></script>"
        "<script>var a=1;</script>"
        "<scripts-not-an-element></scripts-not-an-element>"
        "</head></html>");
    ASSERT_EQ(hashes.scripts.size(), 1u);
    EXPECT_EQ(hashes.scripts[0], sha256_source_expression("var a=1;"));
    ASSERT_EQ(hashes.styles.size(), 1u);
    EXPECT_EQ(hashes.styles[0], sha256_source_expression("p{color:red}"));
}

// Without a closing tag the content has no end, so collect stops without adding a hash.
TEST(FindInlineHashes, IgnoresAnUnterminatedElement) {
    const auto hashes = find_inline_hashes("<script>never closed");
    EXPECT_TRUE(hashes.scripts.empty());
}

}  // namespace
}  // namespace velmo::asset_pack

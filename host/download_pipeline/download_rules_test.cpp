/*
 * Checks the rules a media download must pass against inputs with known results: the address
 * suffix, the cleaned file name, the content type, the declared size and the finished bytes. The
 * table tests loop over rows that pair a profile, video or picture, with an input and name that
 * input when a row fails. Error texts are compared word for word, so rewording one in the rules
 * breaks a test here.
 */
#include "download_pipeline/download_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::download_pipeline {
namespace {

Url url(std::string_view text) {
    auto parsed = parse_url(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.value();
}

// Whole pieces are appended, so a multi-byte character is never split: 片 taken 80 times is 80
// characters and 240 bytes.
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Converts char by char to unsigned, so a signature byte such as \xff arrives as 255 whether or
// not char is signed.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(DownloadRules, UrlExtensionIsTheLastSegmentsLowerCasedAllowedSuffix) {
    struct Case {
        const DownloadProfile& profile;
        std::string_view address;
        std::optional<std::string> extension;
    };
    // The query does not count: "clip.m4v?x=1.webm" gives m4v. Neither does an earlier segment:
    // "a.mov/list.m3u8" gives nothing, because m3u8 is not allowed and the .mov belongs to a
    // directory.
    const Case cases[] = {
        {video_profile(), "https://cdn.velmo.test/velmo/videos/brand/a/master.MP4", "mp4"},
        {video_profile(), "https://cdn.velmo.test/velmo/videos/brand/clip.m4v?x=1.webm", "m4v"},
        {video_profile(), "https://cdn.velmo.test/velmo/videos/brand/a.mov/list.m3u8",
         std::nullopt},
        {video_profile(), "https://cdn.velmo.test/velmo/videos/brand/master", std::nullopt},
        {picture_profile(), "https://cdn.velmo.test/velmo/picture-gallery/a.JPEG", "jpeg"},
        {picture_profile(), "https://cdn.velmo.test/velmo/picture-gallery/a.mp4", std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(url_extension(row.profile, url(row.address)), row.extension) << row.address;
    }
}

TEST(DownloadRules, SafeFileNameFiltersTrimsAndCutsTheSuggestion) {
    struct Case {
        const DownloadProfile& profile;
        // Owned strings, because some rows are built by repeated(); a view of such a temporary
        // would dangle once the table is initialised.
        std::string suggested;
        std::string_view extension;
        std::string expected;
    };
    const std::string long_picture_stem = repeated("展", 300);  // 900 bytes
    // The cleaned stem loses at most one known suffix and then gets the real extension, so
    // "a.mp4.webm" becomes "a.mp4" and then "a.mp4.mp4". When nothing is left, as with "...", the
    // profile's default name stands in. The cut differs by profile: 81 video characters (243
    // bytes) shrink to 80, while picture stems stop at 248 bytes on a character boundary, so 展
    // fits 82 times (246 bytes) and an 83rd would reach 249.
    const Case cases[] = {
        {video_profile(), "Showroom tour.MP4", "mp4", "Showroom tour.mp4"},
        {video_profile(), "  ..Tour.. ", "mp4", "Tour.mp4"},
        {video_profile(), "a/b:c*d", "mp4", "abcd.mp4"},
        {video_profile(), "...", "mp4", "维尔墨视频.mp4"},
        {video_profile(), "\"<>?\\|", "webm", "维尔墨视频.webm"},
        {video_profile(), "clip.MOV", "mp4", "clip.mp4"},
        {video_profile(), "a.mp4.webm", "mp4", "a.mp4.mp4"},  // one known suffix at most
        {video_profile(), "tab\there\x7f\xc2\x85", "mp4", "tabhere.mp4"},
        {video_profile(), "\u3000 展厅 \u3000", "mov", "展厅.mov"},
        {video_profile(), repeated("片", 81), "mp4", repeated("片", 80) + ".mp4"},
        // Bidirectional and zero-width characters would make a name read as another.
        {video_profile(), "invoice\u202Egpj.mp4", "mp4", "invoicegpj.mp4"},
        {video_profile(), "a\u200Bb\u200Dc\u2060d\uFEFFe\u2066f\u2069\u061C", "mp4", "abcdef.mp4"},
        {video_profile(), "\u200E\u200F", "mp4", "维尔墨视频.mp4"},
        {picture_profile(), "photo.jpeg.png", "jpg", "photo.jpeg.jpg"},
        {picture_profile(), "", "png", "维尔墨展厅图片.png"},
        {picture_profile(), long_picture_stem, "jpg", repeated("展", 82) + ".jpg"},
        {picture_profile(), repeated("a", 249), "gif", repeated("a", 248) + ".gif"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(safe_file_name(row.profile, row.suggested, row.extension), row.expected)
            << row.suggested;
    }
}

TEST(DownloadRules, ContentTypesByProfile) {
    struct Case {
        const DownloadProfile& profile;
        std::optional<std::string_view> type;
        bool accepted;
    };
    // Case, outer spaces and parameters after ";" are ignored. "video/" matches as a prefix, but
    // "application/mp4" must match whole, hence the refused "application/mp4x". Both profiles let
    // application/octet-stream through, since it says nothing about the content.
    const Case cases[] = {
        {video_profile(), std::nullopt, true},
        {video_profile(), "Video/MP4; codecs=avc1", true},
        {video_profile(), "video/", true},
        {video_profile(), " application/mp4 ", true},
        {video_profile(), "application/octet-stream", true},
        {video_profile(), "application/mp4x", false},
        {video_profile(), "text/html", false},
        {video_profile(), "image/jpeg", false},
        {video_profile(), "text/html\xe2\x80\x8b", true},  // not plain ASCII: left to the signature
        {picture_profile(), "image/webp", true},
        {picture_profile(), "application/octet-stream;x=1", true},
        {picture_profile(), "application/mp4", false},
        {picture_profile(), "video/mp4", false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(accepted_content_type(row.profile, row.type), row.accepted)
            << row.type.value_or("(none)");
    }
}

TEST(DownloadRules, DeclaredSizeUpToTheCapIsAccepted) {
    // The cap itself still passes and one byte more fails: 8 × 1024³ is 8589934592 for video, 128
    // × 1024² is 134217728 for pictures.
    EXPECT_TRUE(validated_declared_size(video_profile(), 8'589'934'592ull));
    EXPECT_EQ(validated_declared_size(video_profile(), 8'589'934'593ull).error(),
              "视频文件超过 8 GB 安全上限");
    EXPECT_TRUE(validated_declared_size(picture_profile(), 134'217'728ull));
    EXPECT_EQ(validated_declared_size(picture_profile(), 134'217'729ull).error(),
              "图片文件超过 128 MB 安全上限");
    EXPECT_TRUE(validated_declared_size(picture_profile(), std::nullopt));
}

TEST(DownloadRules, CompletionChecksSizeSignatureAndDeclaredLength) {
    using namespace std::string_literals;
    // The explicit length of 12 keeps the leading zero bytes, which would otherwise end the string
    // at once. The literal is split because "f" is a hex digit and would be read as part of \x18.
    const std::string mp4_head(
        "\0\0\0\x18"
        "ftypisom",
        12);
    struct Case {
        const DownloadProfile& profile;
        std::string_view extension;
        std::uint64_t written;
        std::optional<std::uint64_t> declared;
        std::string first;
        std::string_view error;  // "" for success
    };
    // The smallest accepted size is 1024 bytes for video and 32 for pictures. For the mp4 family
    // "ftyp" must fill bytes 4 to 7, so an 8-byte head passes and a 7-byte one fails. A declared
    // length must equal the written count in both directions: 4096 of 4097 and 64 of 63 are both
    // incomplete. An extension foreign to the profile, such as avi or a picture called mp4, fails
    // even with a good mp4 head.
    const Case cases[] = {
        {video_profile(), "mp4", 1023, std::nullopt, mp4_head, "下载内容不是有效的视频文件"},
        {video_profile(), "mp4", 1024, std::nullopt, mp4_head, ""},
        {video_profile(), "MOV", 1024, 1024, mp4_head, ""},
        {video_profile(), "m4v", 4096, std::nullopt,
         "\0\0\0\x18"
         "ftyp"s,
         ""},
        {video_profile(), "mp4", 4096, std::nullopt,
         "\0\0\0\x18"
         "fty"s,
         "下载内容不是有效的视频文件"},
        {video_profile(), "mp4", 4096, 4097, mp4_head, "视频下载不完整，请重新下载"},
        {video_profile(), "webm", 4096, std::nullopt, "\x1a\x45\xdf\xa3", ""},
        {video_profile(), "webm", 4096, std::nullopt, mp4_head, "下载内容不是有效的视频文件"},
        {video_profile(), "avi", 4096, std::nullopt, mp4_head, "下载内容不是有效的视频文件"},
        {picture_profile(), "jpg", 31, std::nullopt, "\xff\xd8\xff\xe0",
         "下载内容不是有效的图片文件"},
        {picture_profile(), "jpeg", 32, std::nullopt, "\xff\xd8\xff", ""},
        {picture_profile(), "png", 64, 64, "\x89PNG\r\n\x1a\n", ""},
        {picture_profile(), "png", 64, 63, "\x89PNG\r\n\x1a\n", "图片下载不完整，请重新下载"},
        {picture_profile(), "gif", 64, std::nullopt, "GIF87a", ""},
        {picture_profile(), "gif", 64, std::nullopt, "GIF88a", "下载内容不是有效的图片文件"},
        {picture_profile(), "webp", 64, std::nullopt, "RIFF\x10\0\0\0WEBPVP8 "s, ""},
        {picture_profile(), "webp", 64, std::nullopt, "RIFF\x10\0\0\0WEBX"s,
         "下载内容不是有效的图片文件"},
        {picture_profile(), "mp4", 4096, std::nullopt, mp4_head, "下载内容不是有效的图片文件"},
    };
    for (const auto& row : cases) {
        const auto first = bytes_of(row.first);
        const Status checked = validate_complete_download(row.profile, row.extension, row.written,
                                                          row.declared, first);
        // Success is mapped to the blank text, so one column can state both outcomes.
        EXPECT_EQ(checked.ok() ? "" : checked.error(), row.error)
            << row.extension << " " << row.written;
    }
}

TEST(DownloadRules, StatusTextCarriesTheCanonicalReason) {
    EXPECT_EQ(status_with_reason(302), "302 Found");
    EXPECT_EQ(status_with_reason(404), "404 Not Found");
    EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
    EXPECT_EQ(status_with_reason(299), "299 <unknown status code>");
}

TEST(DownloadRules, PercentageNeedsADeclaredLengthAboveZeroAndStopsAtAHundred) {
    EXPECT_EQ(progress_percentage(10, std::nullopt), std::nullopt);
    // A zero total is treated like an unknown one, as it allows no ratio. In the last case 9 of 4
    // bytes would be 225 percent and is capped.
    EXPECT_EQ(progress_percentage(0, 0), std::nullopt);
    EXPECT_EQ(progress_percentage(1, 4), 25.0);
    EXPECT_EQ(progress_percentage(9, 4), 100.0);
}

TEST(DownloadRules, DownloadIdsAndDigests) {
    EXPECT_TRUE(validated_download_id("video_1700000000000_" + repeated("a", 32)));
    EXPECT_TRUE(validated_download_id(repeated("x", 80)));
    // Ids run from 1 to 80 characters; a dot, a space and a non-ASCII letter are each enough to
    // refuse one.
    for (const std::string& bad : {std::string(), repeated("x", 81), std::string("a.b"),
                                   std::string("a b"), std::string("ü")}) {
        EXPECT_EQ(validated_download_id(bad).error(), "下载任务标识无效") << bad;
    }
    EXPECT_TRUE(validated_sha256(repeated("0123456789abcdef", 4)));
    // A digest is exactly 64 lower-case hex digits, so the upper-case form fails even though it
    // names the same bytes.
    for (const std::string& bad : {repeated("0123456789ABCDEF", 4), repeated("a", 63),
                                   repeated("a", 65), repeated("g", 64)}) {
        EXPECT_EQ(validated_sha256(bad).error(), "图片完整性信息无效") << bad;
    }
}

TEST(DownloadRules, SiblingNamesAreHiddenAndUnique) {
    // The cast comes before the shift because 1 << 100 would overflow an int. The value needs more
    // than 64 bits and must still be printed with all its digits.
    const Timestamp big = static_cast<Timestamp>(1) << 100;
    EXPECT_EQ(sibling_name(video_profile(), "片.mp4", SiblingPurpose::Part, 42, 1700),
              ".片.mp4.42.1700.part");
    EXPECT_EQ(sibling_name(video_profile(), "片.mp4", SiblingPurpose::Backup, 42, 1700),
              ".片.mp4.42.1700.backup");
    // Picture siblings leave the target's name out, so an empty name works too; only the two
    // numbers keep them apart.
    EXPECT_EQ(sibling_name(picture_profile(), "ignored.jpg", SiblingPurpose::Part, 7, big),
              ".velmo-image-7.1267650600228229401496703205376.part");
    EXPECT_EQ(sibling_name(picture_profile(), "", SiblingPurpose::Backup, 7, 0),
              ".velmo-image-7.0.backup");
}

}  // namespace
}  // namespace velmo::download_pipeline

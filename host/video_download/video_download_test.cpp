/*
 * Runs checked_video_url over a table of addresses against one CDN host and compares the exact
 * error text, which pins the kind of refusal as well as the refusal itself.
 */
#include "video_download/video_download.h"

#include <gtest/gtest.h>

namespace velmo::video_download {
namespace {

TEST(VideoDownload, AcceptsFilmsOfTheCdnOnly) {
    struct Case {
        std::string_view address;
        std::string_view error;  // "" when accepted
    };
    // Text that does not parse as a complete address, such as a bare path, expects kInvalidUrl;
    // one that parses but breaks a rule expects kUntrustedSource. Port 443 is accepted because it
    // is the default of https, while 8443 is not.
    const Case cases[] = {
        {"https://cdn.velmo.test/velmo/videos/brand/story/master.mp4", ""},
        {"https://cdn.velmo.test:443/velmo/videos/cases/a.MOV?t=1#x", ""},
        {"https://cdn.velmo.test/velmo/videos/ai-tutorials/a.m4v", ""},
        {"https://cdn.velmo.test/velmo/app-content/media/public/films/a.webm", ""},
        {"https://cdn.velmo.test/velmo/videos/brand/../../picture-gallery/a.mp4", kUntrustedSource},
        {"https://cdn.velmo.test/velmo/videos/brand/live.m3u8", kUntrustedSource},
        {"https://hls.ys7cloud.test/velmo/videos/brand/a.mp4", kUntrustedSource},
        {"http://cdn.velmo.test/velmo/videos/brand/a.mp4", kUntrustedSource},
        {"https://cdn.velmo.test:8443/velmo/videos/brand/a.mp4", kUntrustedSource},
        {"https://user@cdn.velmo.test/velmo/videos/brand/a.mp4", kUntrustedSource},
        {"https://cdn.velmo.test/velmo/videos/live/a.mp4", kUntrustedSource},
        {"/velmo/videos/brand/a.mp4", kInvalidUrl},
        {"https://", kInvalidUrl},
    };
    for (const auto& row : cases) {
        const auto checked = checked_video_url(row.address, "cdn.velmo.test");
        // error() is read only for a refused address; the address is printed to identify a failing
        // row.
        EXPECT_EQ(checked.ok() ? "" : checked.error(), row.error) << row.address;
    }
}

}  // namespace
}  // namespace velmo::video_download

// Factory live: the camera session and live address, the cameras' live playlists and the
// recordings' video-on-demand playlists with their segments.
#include <gtest/gtest.h>

#include <set>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

std::string bearer(const nlohmann::json& session) {
    return "Authorization: Bearer " + session.at("accessToken").get<std::string>();
}

TEST(FactoryLive, SessionAddressAndLivePlaylist) {
    ASSERT_EQ(stack().control("reset").status, 200);
    auto session = stack().sign_in("13800000001");
    auto live = stack().post_json(std::string(kApi) + "factory-live/session",
                                  {{"schemaVersion", 1}}, {bearer(session)});
    ASSERT_EQ(live.status, 200) << live.body;
    auto body = live.json();
    EXPECT_EQ(body.at("provider"), "ezviz");
    EXPECT_FALSE(body.at("sdk").at("accessToken").get<std::string>().empty());
    EXPECT_LE(body.at("sdk").at("refreshAfter").get<std::string>(),
              body.at("sdk").at("expiresAt").get<std::string>());
    std::set<int> channels;
    for (const auto& camera : body.at("cameras")) {
        channels.insert(camera.at("cameraNo").get<int>());
    }
    EXPECT_TRUE(channels.contains(1) && channels.contains(3) && channels.contains(6));

    auto address = stack().post_json(std::string(kApi) + "factory-live/address",
                                     {{"schemaVersion", 1},
                                      {"cameraId", body.at("defaultCameraId")},
                                      {"protocol", "hls"},
                                      {"expireSeconds", 300},
                                      {"quality", "fluent"},
                                      {"mute", false}},
                                     {bearer(session)});
    ASSERT_EQ(address.status, 200) << address.body;
    std::string url = address.json().at("playback").at("url");
    auto playlist = stack().get(url);
    ASSERT_EQ(playlist.status, 200) << url;
    EXPECT_EQ(playlist.header("content-type"), "application/vnd.apple.mpegurl");
    EXPECT_TRUE(playlist.body.starts_with("#EXTM3U"));
    EXPECT_EQ(playlist.body.find("#EXT-X-ENDLIST"), std::string::npos);
    auto origin = url.substr(0, url.find('/', 8));
    auto segment_path = playlist.body.substr(playlist.body.find("/hls/"));
    segment_path = segment_path.substr(0, segment_path.find('\n'));
    auto segment = stack().get(origin + segment_path);
    EXPECT_EQ(segment.status, 200);
    EXPECT_EQ(segment.header("content-type"), "video/mp2t");
    EXPECT_EQ(segment.body.front(), 'G');  // MPEG-TS sync byte

    struct Case {
        nlohmann::json body;
        long status;
    };
    for (const auto& item :
         std::vector<Case>{{{{"cameraId", "factory-camera-99"}}, 404},
                           {{{"cameraId", "factory-camera-5"}}, 409},
                           {{{"cameraId", "factory-camera-1"}, {"protocol", "rtmp"}}, 400}}) {
        EXPECT_EQ(
            stack()
                .post_json(std::string(kApi) + "factory-live/address", item.body, {bearer(session)})
                .status,
            item.status)
            << item.body.dump();
    }
    auto denied =
        stack().post_json(std::string(kApi) + "factory-live/session", {{"schemaVersion", 1}},
                          {bearer(stack().sign_in("13800000003"))});
    EXPECT_EQ(denied.status, 403);
}

TEST(FactoryLive, RecordingPlaylistsOnTheVideoOnDemandOrigin) {
    auto playlist = stack().get(
        "https://vod.velmo.test/factory/production-recording-01/index.m3u8?pv=20260904-cors");
    ASSERT_EQ(playlist.status, 200);
    EXPECT_NE(playlist.body.find("#EXT-X-ENDLIST"), std::string::npos);
    EXPECT_NE(playlist.body.find("#EXT-X-PLAYLIST-TYPE:VOD"), std::string::npos);
    EXPECT_EQ(stack().get("https://vod.velmo.test/hls/portrait-1/segment-0.ts").status, 200);
    EXPECT_EQ(stack().get("https://vod.velmo.test/hls/../media/x.ts").status, 404);
}

}  // namespace
}  // namespace velmo::devstack::testing

// Factory live: the camera session and live address, the cameras' live playlists and the
// recordings' video-on-demand playlists with their segments.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "http_util.h"
#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

// Checks factory live video over HTTP against a running stack, from sign-in to the bytes of a
// video segment. Tests sign in, post to the session endpoint for a vendor token and the camera
// list, then use these to get a live address and fetch what it points to. Control calls change the
// stack's shared state and last beyond one request, so the tests that depend on that state reset
// it first. The same cameras are reached in two ways, by camera id through the app's own API and
// by device serial and channel through the vendor's.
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
    // Both times are compared as text, which orders them correctly as long as they share one
    // fixed-width ISO form and time zone.
    EXPECT_LE(body.at("sdk").at("refreshAfter").get<std::string>(),
              body.at("sdk").at("expiresAt").get<std::string>());
    // A set makes the check independent of the order of the cameras and of repeats; channels
    // beyond 1, 3 and 6 may be present too.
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
    // A live playlist must not carry the end marker, since a player that sees it stops reloading
    // and treats the stream as a finished recording.
    EXPECT_EQ(playlist.body.find("#EXT-X-ENDLIST"), std::string::npos);
    auto origin = url.substr(0, url.find('/', 8));
    // The playlist names its segments by path without a host, so the first path is cut out here up
    // to its line end and joined to the origin above. If no "/hls/" is present, find returns npos
    // and substr throws, which fails the test.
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
    // Three different refusals: camera 99 is not known (404), camera 5 is one the session can list
    // but gives no live address (409), and a protocol of "rtmp" is a bad request even for camera 1
    // (400).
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
    // This account can sign in but has no right to the live session, so the answer is 403 and not
    // 401.
    auto denied =
        stack().post_json(std::string(kApi) + "factory-live/session", {{"schemaVersion", 1}},
                          {bearer(stack().sign_in("13800000003"))});
    EXPECT_EQ(denied.status, 403);
}

// Recordings are the opposite of the live playlist: the end marker and the VOD type must both be
// there, so that a player knows the full length and can seek. No session is sent, and the dotted
// path must not lead to a file outside the segments.
TEST(FactoryLive, RecordingPlaylistsOnTheVideoOnDemandOrigin) {
    auto playlist = stack().get(
        "https://vod.velmo.test/factory/production-recording-01/index.m3u8?pv=20260904-cors");
    ASSERT_EQ(playlist.status, 200);
    EXPECT_NE(playlist.body.find("#EXT-X-ENDLIST"), std::string::npos);
    EXPECT_NE(playlist.body.find("#EXT-X-PLAYLIST-TYPE:VOD"), std::string::npos);
    EXPECT_EQ(stack().get("https://vod.velmo.test/hls/portrait-1/segment-0.ts").status, 200);
    EXPECT_EQ(stack().get("https://vod.velmo.test/hls/../media/x.ts").status, 404);
}

// Opens a live session and returns its parsed body. It checks with EXPECT because ASSERT needs a
// function that returns void; after a bad status it therefore goes on, and a missing key makes
// at() throw in the caller.
nlohmann::json live_session(const nlohmann::json& session) {
    auto live = stack().post_json(std::string(kApi) + "factory-live/session",
                                  {{"schemaVersion", 1}}, {bearer(session)});
    EXPECT_EQ(live.status, 200) << live.body;
    return live.json();
}

// Posts the form text exactly as given, with no escaping here, so values with reserved characters
// would have to be percent-encoded by the caller.
HttpResult vendor_address(const std::string& form) {
    RequestOptions options;
    options.method = "POST";
    options.headers = {"Content-Type: application/x-www-form-urlencoded;charset=UTF-8"};
    options.body = form;
    return stack().request("https://open.ys7.test/api/lapp/v2/live/address/get", options);
}

TEST(FactoryLive, VendorOpenApiGivesLiveAddressesForIssuedTokens) {
    ASSERT_EQ(stack().control("reset").status, 200);
    // The token is copied out of the temporary session, which is destroyed at the end of this
    // statement; a reference would dangle. It has to come from a session of this stack, as the
    // vendor endpoint refuses tokens it does not know.
    auto token = live_session(stack().sign_in("13800000001")).at("sdk").at("accessToken");
    auto form = [&token](const std::string& serial, const std::string& channel) {
        return "accessToken=" + token.get<std::string>() + "&deviceSerial=" + serial +
               "&channelNo=" + channel + "&protocol=2&quality=1&supportH265=1&expireTime=300";
    };
    auto answer = vendor_address(form("F90871234", "3"));
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The vendor API reports its result as a string in the body's "code", separate from the HTTP
    // status, so both have to be checked.
    ASSERT_EQ(answer.json().at("code"), "200") << answer.body;
    std::string url = answer.json().at("data").at("url");
    EXPECT_TRUE(url.starts_with("https://hls.ys7cloud.test/openlive/F90871234_3_")) << url;
    EXPECT_EQ(stack().get(url).status, 200);

    struct Case {
        std::string form;
        std::string code;
    };
    // Refusals keep HTTP status 200 and differ just in the code: unknown token 10002, no token
    // 10001, foreign serial 20018, channel 9 20006 and channel 5 20007. Channels 9 and 5 get
    // different codes, much as cameras 99 and 5 do in the app's own API.
    for (const auto& item :
         std::vector<Case>{{"accessToken=at.unknown&deviceSerial=F90871234&channelNo=3", "10002"},
                           {"deviceSerial=F90871234&channelNo=3", "10001"},
                           {form("OTHER", "3"), "20018"},
                           {form("F90871234", "9"), "20006"},
                           {form("F90871234", "5"), "20007"}}) {
        auto refused = vendor_address(item.form);
        EXPECT_EQ(refused.status, 200);
        EXPECT_EQ(refused.json().at("code"), item.code) << item.form;
    }
}

TEST(FactoryLive, SessionControlsShapeLifetimesAndCameraLists) {
    ASSERT_EQ(stack().control("reset").status, 200);
    auto account = stack().sign_in("13800000001");
    struct Case {
        std::string variant;
        std::vector<std::string> ids;
    };
    // The ids are compared as ordered lists, so the order counts and nothing may be merged:
    // "duplicate-ids" must return two ids that differ just in case. Each pass replaces the variant
    // of the pass before, without a reset.
    for (const auto& item : std::vector<Case>{
             {"showcase-gaps",
              {"factory-camera-2", "factory-camera-3", "factory-camera-6", "factory-camera-7"}},
             {"no-showcase", {"factory-camera-2", "factory-camera-4", "factory-camera-5"}},
             {"duplicate-ids",
              {"factory-camera-1", "FACTORY-CAMERA-1", "factory-camera-3", "factory-camera-6"}},
             {"empty", {}}}) {
        ASSERT_EQ(stack().control("factory-live/session", {{"cameras", item.variant}}).status, 200);
        std::vector<std::string> ids;
        // The list is copied first because looping straight over a member of the returned
        // temporary would, before C++23, read it after its destruction.
        auto cameras = live_session(account).at("cameras");
        for (const auto& camera : cameras) {
            ids.push_back(camera.at("id"));
        }
        EXPECT_EQ(ids, item.ids) << item.variant;
    }
    // For this variant just the number of entries is checked and no id is read.
    ASSERT_EQ(stack().control("factory-live/session", {{"cameras", "malformed"}}).status, 200);
    EXPECT_EQ(live_session(account).at("cameras").size(), 6U);

    // The negative offset puts the refresh time in the past while the token is still valid. For a
    // session opened at 12:00:00, refreshAfter is 11:59:00 and expiresAt is 12:00:40, so a client
    // should refresh at once but can still play.
    ASSERT_EQ(stack()
                  .control("factory-live/session",
                           {{"lifetimeSeconds", 40}, {"refreshAfterSeconds", -60}})
                  .status,
              200);
    auto sdk = live_session(account).at("sdk");
    // The current time is put through iso_time to get text that can be compared with the two
    // fields. It is read after the session was answered, so the checks hold if less than 40
    // seconds have passed since then.
    auto now = iso_time(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    EXPECT_LT(sdk.at("refreshAfter").get<std::string>(), now);
    EXPECT_GT(sdk.at("expiresAt").get<std::string>(), now);
    EXPECT_EQ(stack().control("factory-live/session", {{"cameras", "some"}}).status, 400);
    EXPECT_EQ(stack().control("factory-live/session", {{"lifetimeSeconds", 0}}).status, 400);
}

TEST(FactoryLive, ScriptedLiveFailures) {
    ASSERT_EQ(stack().control("reset").status, 200);
    const std::string stream = "https://hls.ys7cloud.test/openlive/F90871234_3_2.m3u8";
    // The fault is limited to channel 3, the number between the underscores in the stream name.
    // Its playlist still answers 200 but lists no segment, while channel 6 goes on as normal.
    ASSERT_EQ(stack()
                  .control("factory-live/live", {{"scenario", "no-first-frame"}, {"channel", 3}})
                  .status,
              200);
    auto empty = stack().get(stream);
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body.find("#EXTINF"), std::string::npos);
    EXPECT_NE(
        stack().get("https://hls.ys7cloud.test/openlive/F90871234_6_2.m3u8").body.find("#EXTINF"),
        std::string::npos);

    // No channel is named this time, and the stream of channel 3 is hit all the same.
    ASSERT_EQ(stack().control("factory-live/live", {{"scenario", "error"}}).status, 200);
    EXPECT_EQ(stack().get(stream).status, 404);

    ASSERT_EQ(
        stack()
            .control("factory-live/live", {{"scenario", "slow-destroy"}, {"destroyDelayMs", 400}})
            .status,
        200);
    RequestOptions stop;
    stop.method = "POST";
    stop.body = std::string();
    // The steady clock is used because the system clock can be set back during the wait. Timing
    // starts before the request and has just a lower bound, so a slow machine cannot fail the
    // check.
    auto started = std::chrono::steady_clock::now();
    auto stopped =
        stack().request("https://hls.ys7cloud.test/openlive/stop?stream=F90871234_3_2.m3u8", stop);
    EXPECT_EQ(stopped.status, 204);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
    // Segments are listed again, which shows that "slow-destroy" replaced the "error" scenario and
    // that a stop does not end the stream for later readers.
    EXPECT_NE(stack().get(stream).body.find("#EXTINF"), std::string::npos);

    EXPECT_EQ(stack().control("factory-live/live", {{"scenario", "explode"}}).status, 400);
    // The last reset removes the scripted scenario for tests that run afterwards without a reset
    // of their own.
    ASSERT_EQ(stack().control("reset").status, 200);
}

}  // namespace
}  // namespace velmo::devstack::testing

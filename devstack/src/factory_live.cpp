/*
 * Serves factory camera streams and recordings. The API side checks the caller's permission, then
 * either issues an access token with a camera list or builds a live playlist address for one
 * camera. Players follow such an address into handle, which routes by host name and then by path
 * to a generated playlist, whose entries lead back to handle for the film bytes. Host names and
 * the live starting point are fixed at construction, while settings and issued tokens are shared
 * between requests under one mutex.
 */
#include "factory_live.h"

#include <fstream>
#include <sstream>

#include "factory_live_cameras.h"

namespace velmo::devstack {
namespace {

constexpr int kSegmentSeconds = 4;  // the generated films are one four-second segment
// A recording lists the segment 30 times, so it plays for 30 × 4 = 120 seconds.
constexpr int kVodLoops = 30;

}  // namespace

// The names and auth references are kept, not copied, so both objects must outlive this one. The
// live epoch is the clock in milliseconds divided by 4000, and playlist subtracts it so that
// numbering starts at zero.
FactoryLive::FactoryLive(std::filesystem::path data_dir, const ProfileNames& names,
                         AuthService& auth, Clock clock)
    : m_data_dir(std::move(data_dir)), m_names(names), m_auth(auth), m_clock(std::move(clock)) {
    m_vod_host = "vod.velmo.test";
    // There is no break, so when several hosts start with "vod." the last one wins; with none, the
    // default above stays. The "open." loop below works the same way.
    for (const auto& host : names.exact_hosts) {
        if (host.starts_with("vod.")) {
            m_vod_host = host;
        }
    }
    m_stream_host = names.live_stream_host();
    m_live_epoch = m_clock() / (kSegmentSeconds * 1000);
    m_open_api_host = "open.ys7.test";
    for (const auto& host : names.exact_hosts) {
        if (host.starts_with("open.")) {
            m_open_api_host = host;
        }
    }
}

void FactoryLive::register_routes(Router& api, Router& control) {
    register_controls(control);
    // The handlers capture this, so the object must stay alive and in place for as long as the
    // routers can dispatch to it.
    api.add("POST", "/app/v1/velmo/factory-live/session",
            [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                session(req, res);
            });
    api.add("POST", "/app/v1/velmo/factory-live/address",
            [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                address(req, res);
            });
}

// On false the error response has already been written, and the caller must return without
// touching it. The permission entry is required only when the account carries a permissions array;
// an account without one passes.
bool FactoryLive::permitted(const httplib::Request& req, httplib::Response& res) {
    auto caller = m_auth.authenticate(req);
    if (auto* error = std::get_if<ErrorBody>(&caller)) {
        send_error(res, *error);
        return false;
    }
    const auto& user = std::get<Caller>(caller).account.user;
    if (user.contains("permissions") && user.at("permissions").is_array()) {
        const auto& permissions = user.at("permissions");
        if (std::find(permissions.begin(), permissions.end(), "velmo.factory_live.view") ==
            permissions.end()) {
            send_error(res, 403, "forbidden", "当前账号没有查看工厂直播的权限");
            return false;
        }
    }
    return true;
}

void FactoryLive::session(const httplib::Request& req, httplib::Response& res) {
    if (!permitted(req, res)) {
        return;
    }
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    if (body->value("schemaVersion", 0) != 1) {
        send_error(res, 400, "unsupported_schema", "工厂直播接口版本不受支持");
        return;
    }
    auto now = m_clock();
    // The settings are copied under the lock so that the rest of the method works from one
    // consistent set without holding the mutex.
    SessionSettings settings;
    {
        std::lock_guard lock(m_mutex);
        settings = m_settings;
    }
    auto token = "at." + random_token(30);
    int64_t expires_at = now + settings.lifetime_seconds * 1000;
    // With the default lifetime of 7200 seconds and no explicit refresh time, refresh falls 900
    // seconds before expiry, at now + 6300 seconds. A lifetime under 900 seconds would put that
    // default before now.
    int64_t refresh_after = settings.refresh_after_seconds
                                ? now + *settings.refresh_after_seconds * 1000
                                : expires_at - 15 * 60 * 1000;
    {
        std::lock_guard lock(m_mutex);
        // Expired tokens are dropped whenever a new one is issued, which keeps the map from
        // growing without end. A token whose expiry equals now counts as expired.
        std::erase_if(m_tokens, [now](const auto& entry) { return entry.second <= now; });
        m_tokens[token] = expires_at;
    }
    send_json(res, 200,
              {{"schemaVersion", 1},
               {"provider", "ezviz"},
               {"sdk",
                {{"appKey", "velmo-devstack-app"},
                 {"accessToken", token},
                 {"expiresAt", iso_time(expires_at)},
                 {"refreshAfter", iso_time(refresh_after)}}},
               {"cameras", session_cameras(settings.cameras)},
               {"defaultCameraId", "factory-camera-1"},
               {"requestId", "fl-" + random_token(9)}});
}

void FactoryLive::address(const httplib::Request& req, httplib::Response& res) {
    if (!permitted(req, res)) {
        return;
    }
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    auto camera_id = body->value("cameraId", std::string());
    // Stays null when no camera's number yields the requested id, including when cameraId is
    // absent; that case gets the 404 below.
    const FactoryCameraSpec* camera = nullptr;
    for (const auto& candidate : kCameras) {
        if (camera_id == "factory-camera-" + std::to_string(candidate.number)) {
            camera = &candidate;
        }
    }
    if (camera == nullptr) {
        send_error(res, 404, "camera_not_found", "未找到该工厂监控通道");
        return;
    }
    if (std::string(camera->status) == "offline") {
        send_error(res, 409, "camera_offline", "该监控通道当前离线");
        return;
    }
    auto protocol = body->value("protocol", std::string("hls"));
    if (protocol != "hls" && protocol != "llhls") {
        send_error(res, 400, "unsupported_protocol", "当前只提供 HLS 直播地址");
        return;
    }
    auto quality = body->value("quality", std::string("fluent"));
    // A missing or non-integer value gives 300 seconds; integers are clamped, so 10 becomes 30 and
    // 100000 becomes 86400.
    auto expire = body->contains("expireSeconds") && body->at("expireSeconds").is_number_integer()
                      ? std::clamp<int64_t>(body->at("expireSeconds").get<int64_t>(), 30, 86400)
                      : 300;
    auto now = m_clock();
    // The last number is the quality: 1 for "hd", 2 for any other value. Camera 1 in "hd"
    // therefore ends in "_1_1.m3u8".
    std::string url = "https://" + m_stream_host + "/openlive/" + kDeviceSerial + "_" +
                      std::to_string(camera->number) + "_" + (quality == "hd" ? "1" : "2") +
                      ".m3u8";
    send_json(res, 200,
              {{"schemaVersion", 1},
               {"provider", "ezviz"},
               {"camera",
                {{"id", camera_id},
                 {"title", camera->title},
                 {"cameraNo", camera->number},
                 {"isDefault", camera->number == 1}}},
               {"playback",
                {{"protocol", protocol},
                 {"url", url},
                 {"codec", "h264"},
                 {"expiresAt", iso_time(now + expire * 1000)}}},
               {"requestId", "fl-" + random_token(9)}});
}

bool FactoryLive::is_streaming_host(const std::string& host) const {
    return host == m_stream_host;
}

void FactoryLive::playlist(httplib::Response& res, const std::string& film, bool live) {
    std::ostringstream text;
    text << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" << kSegmentSeconds << '\n';
    std::string segment = "/hls/" + film + "/segment-0.ts";
    if (live) {
        // A sliding window over an endless loop of the one segment. Sequence numbers count from
        // the stack's start: players walk discontinuity sequences from zero, and one taken from
        // the epoch held hls.js busy for ten seconds before the first frame.
        int64_t sequence = m_clock() / (kSegmentSeconds * 1000) - m_live_epoch;
        // Both sequences advance together because a discontinuity separates every pair of
        // segments. If the epoch is 2 and the clock reads 21000 ms, the sequence is 5 - 2 = 3 and
        // the window lists n=3, 4, 5; four seconds later it lists 4, 5, 6, so a segment keeps its
        // number as the window slides.
        text << "#EXT-X-MEDIA-SEQUENCE:" << sequence
             << "\n#EXT-X-DISCONTINUITY-SEQUENCE:" << sequence << '\n';
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                // Each entry is the same file, so its timestamps start over; the tag tells the
                // player to expect the jump.
                text << "#EXT-X-DISCONTINUITY\n";
            }
            // The n query gives each repetition its own URL, while segment matches on the path
            // alone and returns the same bytes.
            text << "#EXTINF:" << kSegmentSeconds << ".000,\n"
                 << segment << "?n=" << sequence + i << '\n';
        }
    } else {
        text << "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-MEDIA-SEQUENCE:0\n";
        for (int i = 0; i < kVodLoops; ++i) {
            if (i > 0) {
                text << "#EXT-X-DISCONTINUITY\n";
            }
            text << "#EXTINF:" << kSegmentSeconds << ".000,\n" << segment << "?n=" << i << '\n';
        }
        text << "#EXT-X-ENDLIST\n";
    }
    res.status = 200;
    // A live playlist changes every four seconds, so caches must revalidate it; a recording's text
    // is constant.
    res.set_header("Cache-Control", live ? "no-cache" : "public, max-age=60");
    res.set_content(text.str(), "application/vnd.apple.mpegurl");
}

void FactoryLive::segment(const httplib::Request& req, httplib::Response& res) {
    // The file path is built from the matching name in this list, not from request text. A new
    // film must be added here before its segment can be served.
    for (const char* film : {"landscape-1", "portrait-1"}) {
        if (req.path == std::string("/hls/") + film + "/segment-0.ts") {
            std::ifstream in(m_data_dir / "media" / "hls" / film / "segment-0.ts",
                             std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            // A file that could not be opened leaves the stream failed, and the request ends in
            // the 404 below.
            if (!in) {
                break;
            }
            res.status = 200;
            res.set_header("Cache-Control", "public, max-age=3600");
            res.set_content(bytes.str(), "video/mp2t");
            return;
        }
    }
    send_error(res, 404, "not_found", "请求的资源不存在");
}

// Returns true once the request has been answered, errors included; false means the host is not
// handled here and the response is untouched.
bool FactoryLive::handle(const std::string& host, const httplib::Request& req,
                         httplib::Response& res) {
    if (host == m_open_api_host) {
        open_api(req, res);
        return true;
    }
    bool vod = host == m_vod_host;
    if (!vod && !is_streaming_host(host)) {
        return false;
    }
    // This comes before the method check so that a stop request is not limited to GET and HEAD.
    if (!vod && req.path == "/openlive/stop") {
        stop_stream(req, res);
        return true;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        res.set_header("Allow", "GET, HEAD");
        send_error(res, default_error_for_status(405));
        return true;
    }
    if (req.path.starts_with("/hls/")) {
        segment(req, res);
    } else if (req.path.ends_with(".m3u8")) {
        // A script gets the first chance at live playlists only; recordings skip it.
        if (!vod && scripted_playlist(req, res)) {
            return true;
        }
        // Recordings are portrait films; the cameras show the landscape one.
        playlist(res, vod ? "portrait-1" : "landscape-1", !vod);
    } else {
        send_error(res, 404, "not_found", "请求的资源不存在");
    }
    return true;
}

}  // namespace velmo::devstack

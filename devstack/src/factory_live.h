// Factory live: the application API's camera session and live-address operations, the
// camera cloud's open API (live addresses for a session's access token) and HLS live
// playlists, and the maker's video-on-demand playlists of the factory recordings. Every
// playlist loops the generated film segments. Tests shape sessions and script live failures
// through the control endpoint.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "auth_service.h"
#include "http_util.h"
#include "stack_config.h"

namespace velmo::devstack {

class FactoryLive {
  public:
    using Clock = std::function<int64_t()>;
    FactoryLive(std::filesystem::path data_dir, const ProfileNames& names, AuthService& auth,
                Clock clock);

    void register_routes(Router& api, Router& control);
    // Answers requests for the video-on-demand origin, the camera cloud's open API and its
    // streaming host; false for any other host.
    bool handle(const std::string& host, const httplib::Request& req, httplib::Response& res);
    void reset();

    // What `factory-live/session` shapes: lifetimes and the camera list.
    struct SessionSettings {
        int64_t lifetime_seconds = 2 * 3600;
        std::optional<int64_t> refresh_after_seconds;  // from now; default 15 min before expiry
        std::string cameras = "all";
    };
    // A scripted failure of the live streams (`factory-live/live`).
    struct LiveScript {
        std::string scenario;  // "", "no-first-frame", "error", "slow-destroy"
        int channel = 0;       // 0: every channel
        int64_t destroy_delay_ms = 5000;
    };

  private:
    void session(const httplib::Request& req, httplib::Response& res);
    void address(const httplib::Request& req, httplib::Response& res);
    bool permitted(const httplib::Request& req, httplib::Response& res);
    bool is_streaming_host(const std::string& host) const;
    void playlist(httplib::Response& res, const std::string& film, bool live);
    void segment(const httplib::Request& req, httplib::Response& res);
    nlohmann::json session_cameras(const std::string& variant) const;
    void open_api(const httplib::Request& req, httplib::Response& res);
    void stop_stream(const httplib::Request& req, httplib::Response& res);
    // Answers a live playlist request the script takes over; false when it leaves it alone.
    bool scripted_playlist(const httplib::Request& req, httplib::Response& res);
    void register_controls(Router& control);
    bool token_valid(const std::string& token);

    std::filesystem::path m_data_dir;
    const ProfileNames& m_names;
    AuthService& m_auth;
    Clock m_clock;
    std::string m_vod_host;
    std::string m_stream_host;
    std::string m_open_api_host;
    int64_t m_live_epoch = 0;  // the live playlists' first segment number

    std::mutex m_mutex;  // guards what follows
    SessionSettings m_settings;
    LiveScript m_script;
    std::map<std::string, int64_t> m_tokens;  // issued access token -> expiry (ms)
};

}  // namespace velmo::devstack

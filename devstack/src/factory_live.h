// Factory live: the application API's camera session and live-address operations, the
// camera cloud's HLS live playlists, and the maker's video-on-demand playlists of the
// factory recordings. Every playlist loops the generated film segments.
#pragma once

#include <filesystem>
#include <functional>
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

    void register_routes(Router& api);
    // Answers requests for the video-on-demand origin and the camera cloud's streaming
    // hosts; false for any other host.
    bool handle(const std::string& host, const httplib::Request& req, httplib::Response& res);

  private:
    void session(const httplib::Request& req, httplib::Response& res);
    void address(const httplib::Request& req, httplib::Response& res);
    bool permitted(const httplib::Request& req, httplib::Response& res);
    bool is_streaming_host(const std::string& host) const;
    void playlist(httplib::Response& res, const std::string& film, bool live);
    void segment(const httplib::Request& req, httplib::Response& res);

    std::filesystem::path m_data_dir;
    const ProfileNames& m_names;
    AuthService& m_auth;
    Clock m_clock;
    std::string m_vod_host;
    std::string m_stream_host;
};

}  // namespace velmo::devstack

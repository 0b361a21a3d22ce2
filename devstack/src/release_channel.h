// The desktop client's release channel on the CDN: the manifest address answers 204 until a test
// chooses an offer, and packages are built on demand from the installed client that the build
// put under the release folder, stamped with the offered version and signed with the build's
// release key (minisign, prehashed). Each offer of the tamper table is one control value.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "http_util.h"

namespace velmo::devstack {

// Writes release.key (secret, 0600) and release.pub (a minisign public key file) into `folder`.
bool make_release_key(const std::filesystem::path& folder, std::string& error);

class ReleaseChannel {
  public:
    using LogLine = std::function<void(const std::string&)>;
    ReleaseChannel(std::filesystem::path release_dir, std::filesystem::path data_dir,
                   std::string cdn_host, LogLine log);

    void register_routes(Router& control);
    // Serves /velmo/desktop/...; false for other paths.
    bool handle(const httplib::Request& req, httplib::Response& res);
    void reset();

  private:
    bool build_offer(const std::string& kind, const std::string& current, std::string& error);
    void serve_manifest(const std::string& current, httplib::Response& res);
    void serve_package(const std::string& name, httplib::Response& res);

    std::filesystem::path m_release_dir;
    std::filesystem::path m_package_dir;
    std::string m_cdn_host;
    LogLine m_log;
    std::mutex m_mutex;
    std::string m_kind;     // empty: 204
    std::string m_current;  // the version the offer was built against
    nlohmann::json m_manifest;
    bool m_chunked = false;
};

}  // namespace velmo::devstack

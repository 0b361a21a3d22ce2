// What velmo-devstack serves and where it listens: the names of the deployment profile it
// stands in for, and the loopback addresses given on the command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::devstack {

struct ListenAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
};

// The host names of the profile: exact names (origins, hosts) and domains whose direct
// subdomains are served as well (the camera cloud and the design service use several).
struct ProfileNames {
    std::string app_api_host;         // api.velmo.test
    std::string cdn_host;             // cdn.velmo.test
    std::string document_image_host;  // docimg.velmo-ai.test
    std::string app_api_origin;
    std::string local_app_api_origin;  // http://127.0.0.1:4096
    std::string dev_server_origin;     // http://127.0.0.1:1420
    std::string design_domain;         // oru-design.test
    std::string design_editor_host;
    std::string design_inspiration_host;
    std::string design_sign_in_host;
    std::vector<std::string> exact_hosts;
    std::vector<std::string> wildcard_domains;
    ListenAddress proxy;

    // True when a CONNECT to this host may be tunnelled (exact name or one label below a
    // wildcard domain, matching what the certificate covers).
    [[nodiscard]] bool serves(std::string_view host) const;
    // The host under a wildcard domain that carries the live camera playlists: "hls." and the
    // camera cloud's streaming domain. Named exactly in the certificate, so clients that trust
    // the stack name by name (the desktop host's web views) reach it from their first request.
    [[nodiscard]] std::string live_stream_host() const;
    // Names for the certificate's subjectAltName list ("DNS:x" entries, wildcards included).
    [[nodiscard]] std::vector<std::string> certificate_names() const;
};

// Reads the profile JSON (config/local.json). Throws std::runtime_error with a readable
// message when the file is missing or lacks a setting.
ProfileNames load_profile_names(const std::filesystem::path& profile_file);

// "host:port" with a loopback host; anything else is refused (the stack never listens
// beyond loopback).
std::optional<ListenAddress> parse_loopback_address(std::string_view text);
bool is_loopback_host(std::string_view host);

// Lower-cased host of a URL such as "https://api.velmo.test" or "http://127.0.0.1:4096".
std::string host_of_origin(std::string_view origin);

struct StackOptions {
    std::filesystem::path data_dir;
    std::filesystem::path tls_dir;
    std::filesystem::path release_dir;  // release key and installed client
    std::filesystem::path profile_file;
    std::filesystem::path seed_file;
    std::filesystem::path ready_file;
    ListenAddress proxy;
    ListenAddress api;
    ListenAddress https;
};

}  // namespace velmo::devstack

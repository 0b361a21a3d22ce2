/*
 * Turns the profile JSON into the host names the stack answers for, and checks addresses against
 * loopback. Settings are read through member and text_member, which throw on a gap, origins are
 * reduced to hosts by host_of_origin, and the results are collected in sorted sets. The finished
 * ProfileNames works from two lists, exact hosts and wildcard domains: serves matches a host
 * against them and certificate_names turns them into certificate entries. Names are lower-cased
 * while loading, so serves has to lower only its argument before comparing.
 */
#include "stack_config.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace velmo::devstack {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A parent that is not an object, such as a list where a section belongs, is reported the same way
// as an absent key. The returned reference points into the caller's JSON, so that must outlive it.
const nlohmann::json& member(const nlohmann::json& object, const char* key,
                             const std::filesystem::path& file) {
    if (!object.is_object() || !object.contains(key)) {
        throw std::runtime_error(file.string() + ": missing setting '" + key + "'");
    }
    return object.at(key);
}

std::string text_member(const nlohmann::json& object, const char* key,
                        const std::filesystem::path& file) {
    const auto& value = member(object, key, file);
    if (!value.is_string()) {
        throw std::runtime_error(file.string() + ": setting '" + key + "' is not text");
    }
    return value.get<std::string>();
}

}  // namespace

std::string host_of_origin(std::string_view origin) {
    auto scheme_end = origin.find("://");
    std::string_view rest =
        scheme_end == std::string_view::npos ? origin : origin.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find('/'));
    // An IPv6 host has colons of its own, so the port cut below would leave only "[". Without a
    // closing bracket, npos + 1 wraps to 0 and the result is empty.
    if (!rest.empty() && rest.front() == '[') {
        return lower(rest.substr(0, rest.find(']') + 1));
    }
    return lower(rest.substr(0, rest.find(':')));
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "::1" || host == "[::1]") {
        return true;
    }
    // The prefix alone would also accept a DNS name such as "127.example.test", so every character
    // must be a digit or a dot.
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

std::optional<ListenAddress> parse_loopback_address(std::string_view text) {
    // The last colon separates the port, which keeps "[::1]:8080" whole up to its closing bracket.
    // An empty host is refused here.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    ListenAddress address;
    address.host = std::string(text.substr(0, colon));
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']') {
        address.host = address.host.substr(1, address.host.size() - 2);
    }
    auto port_text = text.substr(colon + 1);
    unsigned port = 0;
    auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars stops at the first non-digit, so comparing end with the end of the text rejects
    // "80x". The port is parsed as unsigned to let 65536 and above be seen and refused before the
    // cast to 16 bits. Port 0 passes.
    if (error != std::errc{} || end != port_text.data() + port_text.size() || port > 65535 ||
        port_text.empty()) {
        return std::nullopt;
    }
    if (!is_loopback_host(address.host)) {
        return std::nullopt;
    }
    address.port = static_cast<uint16_t>(port);
    return address;
}

bool ProfileNames::serves(std::string_view raw_host) const {
    const std::string host = lower(raw_host);
    if (std::find(exact_hosts.begin(), exact_hosts.end(), host) != exact_hosts.end()) {
        return true;
    }
    for (const auto& domain : wildcard_domains) {
        if (host == domain) {
            return true;
        }
        // One label below the domain, as a wildcard certificate name matches.
        if (host.size() > domain.size() + 1 && host.ends_with("." + domain)) {
            auto label = std::string_view(host).substr(0, host.size() - domain.size() - 1);
            if (label.find('.') == std::string_view::npos) {
                return true;
            }
        }
    }
    return false;
}

std::string ProfileNames::live_stream_host() const {
    // The first streaming domain of the camera cloud carries the live playlists.
    for (const auto& domain : wildcard_domains) {
        // load_profile_names fills the list from a sorted set, so the alphabetically first domain
        // containing "cloud" wins, whatever its position in the profile.
        if (domain.find("cloud") != std::string::npos) {
            return "hls." + domain;
        }
    }
    return "hls.ys7cloud.test";
}

std::vector<std::string> ProfileNames::certificate_names() const {
    // The set drops duplicates, for example when the live stream host is also listed as an exact
    // host.
    std::set<std::string> names(exact_hosts.begin(), exact_hosts.end());
    names.insert(live_stream_host());
    for (const auto& domain : wildcard_domains) {
        // A wildcard name does not cover the bare domain, so both forms are needed to match what
        // serves accepts.
        names.insert(domain);
        names.insert("*." + domain);
    }
    return {names.begin(), names.end()};
}

ProfileNames load_profile_names(const std::filesystem::path& profile_file) {
    std::ifstream in(profile_file);
    if (!in) {
        throw std::runtime_error("cannot read the profile file " + profile_file.string());
    }
    nlohmann::json profile;
    try {
        profile = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& error) {
        // Parse errors become std::runtime_error with the file name in front, so callers handle
        // one exception type for every bad profile.
        throw std::runtime_error(profile_file.string() + ": " + error.what());
    }
    ProfileNames names;
    names.app_api_origin = text_member(profile, "appApiOrigin", profile_file);
    names.local_app_api_origin = text_member(profile, "localAppApiOrigin", profile_file);
    names.dev_server_origin = text_member(profile, "devServerOrigin", profile_file);
    names.app_api_host = host_of_origin(names.app_api_origin);
    names.cdn_host = lower(text_member(profile, "cdnHost", profile_file));

    std::set<std::string> exact = {names.app_api_host, names.cdn_host};
    exact.insert(host_of_origin(text_member(profile, "videoOnDemandOrigin", profile_file)));
    names.document_image_host =
        lower(text_member(profile, "documentAnalysisImageHost", profile_file));
    exact.insert(names.document_image_host);
    for (const char* key :
         {"makerWebsiteOrigin", "brandWebsiteOrigin", "sisterBrandWebsiteOrigin"}) {
        exact.insert(host_of_origin(text_member(profile, key, profile_file)));
    }
    std::set<std::string> domains;
    const auto& design = member(profile, "designService", profile_file);
    names.design_domain = lower(text_member(design, "domain", profile_file));
    names.design_editor_host = host_of_origin(text_member(design, "editorOrigin", profile_file));
    names.design_inspiration_host =
        host_of_origin(text_member(design, "inspirationOrigin", profile_file));
    names.design_sign_in_host = host_of_origin(text_member(design, "signInOrigin", profile_file));
    domains.insert(names.design_domain);
    // Three of these origins were already read into their own fields above; here they also join
    // the exact hosts, together with the XR viewer, which has no field.
    for (const char* key :
         {"editorOrigin", "inspirationOrigin", "xrViewerOrigin", "signInOrigin"}) {
        exact.insert(host_of_origin(text_member(design, key, profile_file)));
    }
    const auto& camera = member(profile, "cameraCloud", profile_file);
    for (const char* key : {"primaryDomain", "otherDomain", "deviceImageDomain"}) {
        domains.insert(lower(text_member(camera, key, profile_file)));
    }
    for (const char* key : {"streamingDomains", "consumerDomains"}) {
        for (const auto& domain : member(camera, key, profile_file)) {
            // Entries that are not text are skipped, unlike the single settings, where text_member
            // throws.
            if (domain.is_string()) {
                domains.insert(lower(domain.get<std::string>()));
            }
        }
    }
    for (const char* key : {"openApiOrigin", "playerScriptOrigin"}) {
        exact.insert(host_of_origin(text_member(camera, key, profile_file)));
    }
    for (const auto& name : exact) {
        if (!name.ends_with(".test")) {
            throw std::runtime_error(profile_file.string() + ": '" + name +
                                     "' is not a reserved .test name");
        }
    }
    names.exact_hosts.assign(exact.begin(), exact.end());
    names.wildcard_domains.assign(domains.begin(), domains.end());

    auto proxy = parse_loopback_address(
        host_of_origin(text_member(profile, "proxy", profile_file)) + ":" + [&] {
            auto text = text_member(profile, "proxy", profile_file);
            return text.substr(text.rfind(':') + 1);
        }());
    if (!proxy) {
        throw std::runtime_error(profile_file.string() + ": 'proxy' is not a loopback address");
    }
    names.proxy = *proxy;
    return names;
}

}  // namespace velmo::devstack

/*
 * Assembles the Content-Security-Policy that limits what pages may load, from fixed sources and
 * the hosts of a deployment profile. The builder feeds sources through `add`, which keeps
 * directives in order of first mention and drops repeats, and `render` joins that list into the
 * policy text. Production and development share one base. Development sources are appended last,
 * so they extend the production lists without reordering them.
 */
#include "config/content_security_policy.h"

#include <algorithm>

namespace velmo::config {
namespace {

std::string https_subdomains(std::string_view domain) {
    return "https://*." + std::string(domain);
}

// An initializer list hands out const strings, so each source is copied into `add`, which takes it
// by value.
void add_all(ContentSecurityPolicy& policy, std::string_view directive,
             std::initializer_list<std::string> sources) {
    for (const auto& source : sources) {
        policy.add(directive, source);
    }
}

}  // namespace

void ContentSecurityPolicy::add(std::string_view directive, std::string source) {
    auto it = std::ranges::find_if(m_directives,
                                   [&](const auto& entry) { return entry.first == directive; });
    // The first mention of a directive creates its entry at the end, so mention order becomes the
    // output order. The iterator has to be taken again because emplace_back may reallocate the
    // vector.
    if (it == m_directives.end()) {
        m_directives.emplace_back(std::string(directive), std::vector<std::string>{});
        it = std::prev(m_directives.end());
    }
    // A repeated source is dropped and the first one keeps its place. Two settings naming the same
    // origin therefore yield one entry.
    if (std::ranges::find(it->second, source) == it->second.end()) {
        it->second.push_back(std::move(source));
    }
}

// Returns null for a directive that was not added. The pointer refers into the policy, so a later
// `add` or the end of the policy can invalidate it.
const std::vector<std::string>* ContentSecurityPolicy::sources(std::string_view directive) const {
    const auto it = std::ranges::find_if(
        m_directives, [&](const auto& entry) { return entry.first == directive; });
    return it == m_directives.end() ? nullptr : &it->second;
}

std::string ContentSecurityPolicy::render() const {
    std::string text;
    for (const auto& [directive, sources] : m_directives) {
        // The separator goes before each directive except the first, so the text has no trailing
        // "; ". An empty policy renders as an empty string.
        if (!text.empty()) {
            text += "; ";
        }
        text += directive;
        for (const auto& source : sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

ContentSecurityPolicy build_content_security_policy(const DeploymentProfile& profile,
                                                    PolicyMode mode) {
    const auto& camera = profile.camera_cloud;
    const std::string cdn = profile.cdn_origin();
    const std::string player = camera.player_script_origin;
    ContentSecurityPolicy policy;

    // Browsers do not apply default-src to base-uri, frame-ancestors or form-action, so those need
    // entries of their own. A 'none' has meaning only while it is the sole source of its
    // directive.
    policy.add("default-src", "'self'");
    policy.add("base-uri", "'self'");
    policy.add("object-src", "'none'");
    policy.add("frame-ancestors", "'none'");
    policy.add("form-action", "'self'");
    // A fetch directive that is stated replaces default-src instead of adding to it, which is why
    // 'self' is repeated in these lists.
    add_all(policy, "script-src", {"'self'", "'wasm-unsafe-eval'", player});
    add_all(policy, "style-src", {"'self'", "'unsafe-inline'"});
    add_all(policy, "font-src", {"'self'", "data:"});
    add_all(policy, "worker-src", {"'self'", "blob:", player});
    add_all(policy, "img-src",
            {"'self'", "data:", "blob:", "asset:", "http://asset.localhost", cdn,
             "https://" + profile.document_analysis_image_host, profile.maker_website_origin,
             profile.brand_website_origin, profile.sister_brand_website_origin,
             https_subdomains(profile.design_service.domain),
             https_subdomains(camera.device_image_domain), player});
    // A host source without a port covers the scheme's default port. The ":*" form beside it
    // admits the primary domain's subdomains on any port.
    add_all(
        policy, "media-src",
        {"'self'", "blob:", "asset:", "http://asset.localhost", cdn, profile.video_on_demand_origin,
         https_subdomains(camera.primary_domain), https_subdomains(camera.primary_domain) + ":*"});
    for (const auto& domain : camera.streaming_domains) {
        policy.add("media-src", https_subdomains(domain));
    }
    add_all(policy, "connect-src",
            {"'self'", "ipc:", "http://ipc.localhost", "https://ipc.localhost", cdn,
             profile.video_on_demand_origin, profile.app_api_origin, profile.maker_website_origin,
             https_subdomains(profile.design_service.domain)});
    std::vector<std::string> camera_domains = {camera.primary_domain};
    camera_domains.insert(camera_domains.end(), camera.streaming_domains.begin(),
                          camera.streaming_domains.end());
    camera_domains.push_back(camera.other_domain);
    // Each domain gets an https and a wss source, and the primary domain also gets both with ":*".
    // The wildcard covers subdomains such as "a.example.com", not the bare "example.com".
    for (const auto& domain : camera_domains) {
        policy.add("connect-src", "https://*." + domain);
        policy.add("connect-src", "wss://*." + domain);
        if (domain == camera.primary_domain) {
            policy.add("connect-src", "https://*." + domain + ":*");
            policy.add("connect-src", "wss://*." + domain + ":*");
        }
    }
    policy.add("connect-src", player);
    // The web portal frames the design service's inspiration tool as well, so its origin joins
    // the editor, XR viewer and sign-in origins here.
    add_all(policy, "frame-src",
            {"'self'", profile.maker_website_origin, profile.brand_website_origin,
             profile.sister_brand_website_origin, profile.design_service.editor_origin,
             profile.design_service.xr_viewer_origin, profile.design_service.sign_in_origin,
             profile.design_service.inspiration_origin});

    // These calls append to the lists built above, so production sources stay in force and keep
    // their order.
    if (mode == PolicyMode::Development) {
        add_all(policy, "script-src", {"'unsafe-inline'", "'unsafe-eval'"});
        const std::string dev_server = profile.dev_server_origin.value_or("http://127.0.0.1:1420");
        add_all(policy, "connect-src",
                {dev_server, "ws://" + dev_server.substr(dev_server.find("://") + 3),
                 profile.local_app_api_origin.value_or("http://127.0.0.1:4096")});
    }
    return policy;
}

}  // namespace velmo::config

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace velmo::config {

struct DesignServiceOrigins {
    std::string domain;
    std::string editor_origin;
    std::string inspiration_origin;
    std::string xr_viewer_origin;
    std::string sign_in_origin;
};

struct CameraCloudSettings {
    std::string primary_domain;
    std::vector<std::string> streaming_domains;  // the two streaming domains besides the primary
    std::string other_domain;                    // the fourth domain of the cloud's API
    std::vector<std::string> consumer_domains;   // three domains of the vendor's consumer sites
    std::string device_image_domain;
    std::string open_api_origin;
    std::string player_script_origin;
};

// Deployment settings of one build profile: the hosts of every outside service.
struct DeploymentProfile {
    std::string name;  // "local" or "production"
    std::string app_api_origin;
    std::optional<std::string> local_app_api_origin;  // development server mode only
    std::optional<std::string> dev_server_origin;     // development server mode only
    std::string cdn_host;
    std::string video_on_demand_origin;
    std::string document_analysis_image_host;
    std::string maker_website_origin;
    std::string brand_website_origin;
    std::string sister_brand_website_origin;
    DesignServiceOrigins design_service;
    CameraCloudSettings camera_cloud;
    std::optional<std::string> proxy;  // loopback CONNECT proxy of the local service stack
    std::optional<std::string> release_public_key;

    std::string cdn_origin() const { return "https://" + cdn_host; }
};

Result<DeploymentProfile> parse_deployment_profile(std::string_view json_text);

// The profile this binary was built with.
Result<DeploymentProfile> built_in_profile();

}  // namespace velmo::config

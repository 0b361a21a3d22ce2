/*
 * Turns deployment JSON into a DeploymentProfile, or into an error value when the text or a
 * setting is unusable. The small readers let the JSON library throw on a missing or mistyped key,
 * and the parser catches that in one place, so callers get a Result. The built-in profile takes
 * the same path. Values are checked for presence and type here, not for being well-formed origins.
 */
#include "config/deployment_profile.h"

#include <nlohmann/json.hpp>

#include "config/deployment_profile_text.h"

namespace velmo::config {
namespace {

using nlohmann::json;

// at() throws for a missing key and get() for a value that is not a string. Both exceptions derive
// from json::exception, which the parser catches.
std::string text_at(const json& object, const char* key) {
    return object.at(key).get<std::string>();
}

// Only an absent key gives nullopt. A key that is present with null or a number still throws, so
// it fails the whole profile.
std::optional<std::string> optional_text_at(const json& object, const char* key) {
    if (!object.contains(key)) {
        return std::nullopt;
    }
    return object.at(key).get<std::string>();
}

}  // namespace

Result<DeploymentProfile> parse_deployment_profile(std::string_view json_text) {
    try {
        const json root = json::parse(json_text);
        // Both references point into `root`, which has to outlive the construction below. A
        // missing section throws here, before a field is read.
        const json& design = root.at("designService");
        const json& camera = root.at("cameraCloud");
        // Designated initializers have to follow the declaration order of the structs, so a new
        // field goes at the same position in both places.
        return DeploymentProfile{
            .name = text_at(root, "profile"),
            .app_api_origin = text_at(root, "appApiOrigin"),
            .local_app_api_origin = optional_text_at(root, "localAppApiOrigin"),
            .dev_server_origin = optional_text_at(root, "devServerOrigin"),
            .cdn_host = text_at(root, "cdnHost"),
            .video_on_demand_origin = text_at(root, "videoOnDemandOrigin"),
            .document_analysis_image_host = text_at(root, "documentAnalysisImageHost"),
            .maker_website_origin = text_at(root, "makerWebsiteOrigin"),
            .brand_website_origin = text_at(root, "brandWebsiteOrigin"),
            .sister_brand_website_origin = text_at(root, "sisterBrandWebsiteOrigin"),
            .design_service =
                DesignServiceOrigins{
                    .domain = text_at(design, "domain"),
                    .editor_origin = text_at(design, "editorOrigin"),
                    .inspiration_origin = text_at(design, "inspirationOrigin"),
                    .xr_viewer_origin = text_at(design, "xrViewerOrigin"),
                    .sign_in_origin = text_at(design, "signInOrigin"),
                },
            .camera_cloud =
                CameraCloudSettings{
                    .primary_domain = text_at(camera, "primaryDomain"),
                    .streaming_domains =
                        camera.at("streamingDomains").get<std::vector<std::string>>(),
                    .other_domain = text_at(camera, "otherDomain"),
                    .consumer_domains =
                        camera.at("consumerDomains").get<std::vector<std::string>>(),
                    .device_image_domain = text_at(camera, "deviceImageDomain"),
                    .open_api_origin = text_at(camera, "openApiOrigin"),
                    .player_script_origin = text_at(camera, "playerScriptOrigin"),
                },
            .proxy = optional_text_at(root, "proxy"),
            .release_public_key = optional_text_at(root, "releasePublicKey"),
        };
    } catch (const json::exception& failure) {
        // Covers syntax errors, missing keys and wrong types alike. Other exceptions, such as a
        // failed allocation, pass through to the caller.
        return Error{std::string("invalid deployment profile: ") + failure.what()};
    }
}

// Parses the embedded text anew on each call, and a mistake in it surfaces as an error result just
// as for outside text.
Result<DeploymentProfile> built_in_profile() {
    return parse_deployment_profile(kDeploymentProfileJson);
}

}  // namespace velmo::config

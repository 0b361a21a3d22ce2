#include "platform/gtk/rendering_policy.h"

namespace velmo::platform::gtk {

bool has_render_node(const std::filesystem::path& dri_folder) {
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(dri_folder, error)) {
        if (item.path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return false;
}

void apply_rendering_policy(WebKitSettings* settings) {
    static const bool gpu = has_render_node("/dev/dri");
    if (!gpu) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

}  // namespace velmo::platform::gtk

/*
 * Decides once per process whether web views run without hardware acceleration: a missing GPU
 * render node and an unset WEBKIT_DISABLE_COMPOSITING_MODE together turn it off, otherwise the
 * settings stay untouched.
 */
#include "platform/gtk/rendering_policy.h"

#include <cstdlib>

namespace velmo::platform::gtk {

bool has_render_node(const std::filesystem::path& dri_folder) {
    // The error code makes a folder that cannot be opened count as empty, hence as no GPU.
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(dri_folder, error)) {
        if (item.path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return false;
}

bool paints_without_compositing(bool has_gpu, const char* compositing_choice) {
    return !has_gpu && compositing_choice == nullptr;
}

void apply_rendering_policy(WebKitSettings* settings) {
    static const bool without = paints_without_compositing(
        has_render_node("/dev/dri"), std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"));
    if (without) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

}  // namespace velmo::platform::gtk

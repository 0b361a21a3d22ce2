#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace velmo::platform::gtk {

// Whether `dri_folder` (normally /dev/dri) offers a GPU render node.
bool has_render_node(const std::filesystem::path& dri_folder);

// Whether web views paint without compositing: on a machine without a GPU, unless whoever
// started the host chose with WebKit's own WEBKIT_DISABLE_COMPOSITING_MODE (`compositing_choice`,
// null when unset; "0" keeps compositing, which the comparisons of bench/showroom use).
bool paints_without_compositing(bool has_gpu, const char* compositing_choice);

// Without a GPU the web view's compositing runs on a software OpenGL stack: its first frame
// comes later and each web process holds about 100 MiB more than when the page is painted
// without compositing. Such machines paint without it; machines with a GPU keep the default.
void apply_rendering_policy(WebKitSettings* settings);

}  // namespace velmo::platform::gtk

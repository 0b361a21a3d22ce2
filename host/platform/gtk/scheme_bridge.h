#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace velmo::platform::gtk {

using ViewLabeler = std::function<std::string(WebKitWebView*)>;
// Takes the body that the view's page sent ahead of a request under `id`, if it arrived.
using StagedBodyTaker =
    std::function<std::optional<std::string>(WebKitWebView*, const std::string& id)>;

// Registers `scheme` on `context` as a secure, CORS-enabled scheme whose requests go to
// `handler`. Answers may come from any thread; they are delivered on the main thread. A request
// that names a staged body (kStagedBodyHeader) gets that body in place of the header.
void register_scheme_handler(WebKitWebContext* context, const std::string& scheme,
                             SchemeHandler handler, ViewLabeler label_of,
                             StagedBodyTaker take_staged_body);

}  // namespace velmo::platform::gtk

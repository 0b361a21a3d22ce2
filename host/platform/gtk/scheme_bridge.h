#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/platform.h"

namespace velmo::platform::gtk {

using ViewLabeler = std::function<std::string(WebKitWebView*)>;

// Registers `scheme` on `context` as a secure, CORS-enabled scheme whose requests go to
// `handler`. Answers may come from any thread; they are delivered on the main thread.
void register_scheme_handler(WebKitWebContext* context, const std::string& scheme,
                             SchemeHandler handler, ViewLabeler label_of);

}  // namespace velmo::platform::gtk

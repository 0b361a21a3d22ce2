#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace velmo::bridge {

// The link-click script of the URL opener, for the page's own world: a left click without Meta
// or Alt on a link whose target is "_blank", or on any link with Ctrl or Shift held, whose
// protocol is http:, https:, mailto: or tel:, does not navigate; the address goes to
// "plugin:opener|open_url" instead (which opens it only when its allow-list admits it).
std::string link_click_script();

// The dialog script, for the page's own world: `alert` and `confirm` become calls of the dialog
// service's message and confirm operations, which pages are not granted. Neither blocks the
// page: `alert` returns at once and `confirm` answers false (nothing was confirmed).
std::string dialog_script();

// Adds both scripts to a window that holds the bridge (they reach it through the page's bridge
// marker), limited to the pages `allowed_urls` names.
void add_service_page_scripts(std::vector<platform::PageScript>& scripts,
                              const std::vector<std::string>& allowed_urls);

}  // namespace velmo::bridge

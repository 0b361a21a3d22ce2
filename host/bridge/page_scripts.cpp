#include "bridge/page_scripts.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "bridge/script_sources.h"
#include "config/identity.h"

namespace velmo::bridge {
namespace {

// Each script file declares one function; the page gets it inside its own scope, called with
// the values as JSON literals, so nothing inserted can end a string or a statement and the
// function never becomes a global of the page.
std::string call_script(std::string_view source, std::string_view function,
                        std::initializer_list<std::string_view> values) {
    std::string script = "(() => {\n";
    script += source;
    script += '\n';
    script += function;
    script += '(';
    bool first = true;
    for (const std::string_view value : values) {
        script += first ? "" : ", ";
        script += nlohmann::json(std::string(value)).dump();
        first = false;
    }
    script += ");\n})();\n";
    return script;
}

}  // namespace

std::string bridge_world_script(std::string_view key) {
    return call_script(scripts::kBridgeWorldSource, "installBridgeWorld",
                       {key, config::kPageOrigin});
}

std::string page_marker_script(std::string_view window_label) {
    return call_script(scripts::kPageMarkerSource, "installPageMarker", {window_label});
}

std::string link_click_script() {
    return call_script(scripts::kLinkClickSource, "installLinkClick", {});
}

std::string dialog_script() {
    return call_script(scripts::kDialogsSource, "installDialogs", {});
}

void add_bridge_scripts(std::vector<platform::PageScript>& scripts, std::string_view window_label,
                        std::string_view key) {
    const std::vector<std::string> interface_pages = {std::string(config::kPageOrigin) + "/*"};
    // In this order: the link and dialog scripts take the marker when they start.
    scripts.push_back({page_marker_script(window_label), "", interface_pages});
    scripts.push_back({bridge_world_script(key), std::string(kBridgeWorld), interface_pages});
    scripts.push_back({link_click_script(), "", interface_pages});
    scripts.push_back({dialog_script(), "", interface_pages});
}

}  // namespace velmo::bridge

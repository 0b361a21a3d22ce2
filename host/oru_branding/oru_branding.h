#pragma once

// The page scripts of the 奥设计 window: the branded sign-in page with its automatic sign-in,
// and the loading cover of the design editor.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace velmo::oru_branding {

// The isolated script world the page scripts run in: the service's page shares their document
// but not their globals, so it cannot replace the value setters or timers they call.
inline constexpr std::string_view kScriptWorld = "velmo-oru";

inline constexpr std::string_view kSignInHostPlaceholder = "__VELMO_ORU_SIGN_IN_HOST__";
inline constexpr std::string_view kEditorHostPlaceholder = "__VELMO_ORU_EDITOR_HOST__";
inline constexpr std::string_view kLogoPlaceholder = "__VELMO_LOGO_DATA_URI__";
inline constexpr std::string_view kAutoLoginPlaceholder = "__VELMO_ORU_AUTO_LOGIN_CONFIG__";

// The design service's hosts in this build's profile (lower-case DNS names).
struct ServiceHosts {
    std::string sign_in;
    std::string editor;
};

struct AutoLogin {
    std::string username;
    std::string password;
};

// The sign-in script, a line break and the workspace script, with the host placeholders
// replaced, then every logo placeholder and last every credentials placeholder (so a password
// that spells a placeholder stays as it is). Without credentials the sign-in script gets null
// and never signs in.
std::string script_with_auto_login(const ServiceHosts& hosts,
                                   const std::optional<AutoLogin>& credentials);

// The same assembly from given texts.
std::string assemble(std::string_view sign_in_script, std::string_view workspace_script,
                     const ServiceHosts& hosts, std::string_view logo_data_uri,
                     const std::optional<AutoLogin>& credentials);

// The credentials as the compact JSON object {"username","password"}, or null. Line and
// paragraph separators are escaped as well, so the text stays one expression in any engine.
std::string auto_login_config(const std::optional<AutoLogin>& credentials);

// "data:image/png;base64," and the logo.
std::string logo_data_uri();

// Both scripts for a window labelled `label`, in kScriptWorld, after the label metadata the
// scripts check.
std::vector<platform::PageScript> page_scripts(std::string_view label, const ServiceHosts& hosts,
                                               const std::optional<AutoLogin>& credentials);

}  // namespace velmo::oru_branding

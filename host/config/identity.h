#pragma once

#include <string_view>

#include "config/version.h"

namespace velmo::config {

// Application identity, fixed at build time. The version (kVersion) is the project version of
// the build.
inline constexpr std::string_view kProductName = "VELMO 维尔墨";
inline constexpr std::string_view kPackageName = "velmo-desktop";
inline constexpr std::string_view kBundleIdentifier = "cn.velmo.showroom.desktop";
inline constexpr std::string_view kDescription = "VELMO 维尔墨数字展厅桌面客户端";

// The page origin: assets are served from this custom scheme with host "localhost". A development
// build of the local profile (-DVELMO_DEV_SERVER=ON) loads the interface from the development
// server instead, under the development policy.
inline constexpr std::string_view kPageScheme = "velmo";
#if VELMO_DEV_SERVER
inline constexpr bool kDevelopmentServer = true;
inline constexpr std::string_view kPageOrigin = "http://127.0.0.1:1420";
#else
inline constexpr bool kDevelopmentServer = false;
inline constexpr std::string_view kPageOrigin = "velmo://localhost";
#endif

}  // namespace velmo::config

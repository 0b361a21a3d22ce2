# The release key the updater trusts: the production profile names it in its settings; the local
# profile embeds the public half of the key the local service stack signs its packages with.
set(VELMO_LOCAL_RELEASE_KEY_HEADER ${CMAKE_CURRENT_BINARY_DIR}/generated/updater/local_release_key.h)
if(VELMO_PROFILE STREQUAL "local" AND TARGET velmo_devstack_release_key)
    set(release_dir ${CMAKE_BINARY_DIR}/devstack/release)
    add_custom_command(
        OUTPUT ${VELMO_LOCAL_RELEASE_KEY_HEADER}
        COMMAND ${CMAKE_COMMAND} -DVELMO_EMBED_HEADER=${VELMO_LOCAL_RELEASE_KEY_HEADER}
                -DVELMO_EMBED_NAMESPACE=velmo::updater
                "-DVELMO_EMBED_ITEMS=kLocalReleasePublicKey=${release_dir}/release.pub"
                -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
        DEPENDS ${release_dir}/release.pub ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
        COMMENT "Embedding the local release key"
        VERBATIM)
    add_custom_target(velmo_local_release_key DEPENDS ${VELMO_LOCAL_RELEASE_KEY_HEADER})
    add_dependencies(velmo_local_release_key velmo_devstack_release_key)
    add_dependencies(velmo_updater velmo_local_release_key)
else()
    file(CONFIGURE OUTPUT ${VELMO_LOCAL_RELEASE_KEY_HEADER} CONTENT
"// Generated: this build profile embeds no local release key. Do not edit.
#pragma once

#include <string_view>

namespace velmo::updater {

inline constexpr std::string_view kLocalReleasePublicKey{};

}  // namespace velmo::updater
")
endif()

# The web views of the local profile trust the local service stack's certificates for the stack's
# own names only. The server certificate and its names come from the devstack build and are
# embedded at build time; the production profile embeds nothing.
set(VELMO_LOCAL_STACK_TLS_HEADER ${CMAKE_CURRENT_BINARY_DIR}/generated/config/local_stack_tls.h)
if(VELMO_PROFILE STREQUAL "local" AND TARGET velmo_devstack_tls)
    set(tls_dir ${CMAKE_BINARY_DIR}/devstack/tls)
    add_custom_command(
        OUTPUT ${VELMO_LOCAL_STACK_TLS_HEADER}
        COMMAND ${CMAKE_COMMAND} -DVELMO_EMBED_HEADER=${VELMO_LOCAL_STACK_TLS_HEADER}
                -DVELMO_EMBED_NAMESPACE=velmo::config
                "-DVELMO_EMBED_ITEMS=kLocalStackAuthorityPem=${tls_dir}/ca.pem;kLocalStackServerPem=${tls_dir}/server.pem;kLocalStackNames=${tls_dir}/names.txt"
                -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
        DEPENDS ${tls_dir}/ca.pem ${tls_dir}/server.pem ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
        COMMENT "Embedding the local service stack's certificates"
        VERBATIM)
    add_custom_target(velmo_local_stack_tls DEPENDS ${VELMO_LOCAL_STACK_TLS_HEADER})
    add_dependencies(velmo_local_stack_tls velmo_devstack_tls)
    add_dependencies(velmo_config velmo_local_stack_tls)
else()
    file(CONFIGURE OUTPUT ${VELMO_LOCAL_STACK_TLS_HEADER} CONTENT
"// Generated: this build profile trusts no extra certificates. Do not edit.
#pragma once

#include <string_view>

namespace velmo::config {

inline constexpr std::string_view kLocalStackAuthorityPem{};
inline constexpr std::string_view kLocalStackServerPem{};
inline constexpr std::string_view kLocalStackNames{};

}  // namespace velmo::config
")
endif()

# The HTTP client service trusts the local service stack's certificate authority (local profile
# only, and only for ".test" names). The authority is made by the devstack build in the build tree
# and embedded here as a generated header, so the host reads no file of its own at run time.
#
# This file is also the script that writes the header:
#   cmake -DVELMO_AUTHORITY_PEM=<ca.pem> -DVELMO_AUTHORITY_HEADER=<header> -P module.cmake
if(CMAKE_SCRIPT_MODE_FILE)
    file(READ ${VELMO_AUTHORITY_PEM} pem)
    string(STRIP "${pem}" pem)
    if(NOT pem MATCHES "^-----BEGIN CERTIFICATE-----")
        message(FATAL_ERROR "${VELMO_AUTHORITY_PEM} holds no PEM certificate")
    endif()
    set(text "// Generated from the local service stack's certificate authority. Do not edit.\n")
    string(APPEND text "#pragma once\n\n#include <string_view>\n\nnamespace velmo::host_services {\n\n")
    string(APPEND text "inline constexpr std::string_view kLocalAuthorityPem = R\"velmo_pem(${pem}\n)velmo_pem\";\n\n")
    string(APPEND text "}  // namespace velmo::host_services\n")
    file(CONFIGURE OUTPUT ${VELMO_AUTHORITY_HEADER} CONTENT "${text}" @ONLY)
    return()
endif()

set(VELMO_AUTHORITY_HEADER ${CMAKE_CURRENT_BINARY_DIR}/generated/host_services/local_authority.h)
if(VELMO_PROFILE STREQUAL "local" AND EXISTS ${CMAKE_SOURCE_DIR}/devstack/CMakeLists.txt)
    set(VELMO_AUTHORITY_PEM ${CMAKE_BINARY_DIR}/devstack/tls/ca.pem)
    add_custom_command(
        OUTPUT ${VELMO_AUTHORITY_HEADER}
        COMMAND ${CMAKE_COMMAND} -DVELMO_AUTHORITY_PEM=${VELMO_AUTHORITY_PEM}
                -DVELMO_AUTHORITY_HEADER=${VELMO_AUTHORITY_HEADER}
                -P ${CMAKE_CURRENT_LIST_FILE}
        DEPENDS ${VELMO_AUTHORITY_PEM} ${CMAKE_CURRENT_LIST_FILE}
        COMMENT "Embedding the local service stack's certificate authority"
        VERBATIM)
    add_custom_target(velmo_local_authority DEPENDS ${VELMO_AUTHORITY_HEADER})
    # The authority itself comes from the devstack build (defined after this file is read).
    add_dependencies(velmo_local_authority velmo_devstack_tls)
    add_dependencies(velmo_host_services velmo_local_authority)
else()
    # Production: no extra authority; the system trust store alone decides.
    file(CONFIGURE OUTPUT ${VELMO_AUTHORITY_HEADER} CONTENT
"// Generated: this build profile trusts no extra certificate authority. Do not edit.
#pragma once

#include <string_view>

namespace velmo::host_services {

inline constexpr std::string_view kLocalAuthorityPem{};

}  // namespace velmo::host_services
")
endif()

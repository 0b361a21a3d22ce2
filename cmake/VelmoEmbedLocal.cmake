# Text files that the local service stack's build produces (its certificates, its release key),
# embedded as std::string_view constants of a generated header. Only the local profile embeds
# them; every other profile gets the same constants, empty.
#
#   velmo_embed_local_texts(HEADER <file> NAMESPACE <ns> PRODUCER <target> CONSUMER <target>
#                           COMMENT <text> ITEMS <name>=<file>... DEPENDS <file>...)
function(velmo_embed_local_texts)
    cmake_parse_arguments(ARG "" "HEADER;NAMESPACE;PRODUCER;CONSUMER;COMMENT" "ITEMS;DEPENDS"
                          ${ARGN})
    if(VELMO_PROFILE STREQUAL "local" AND TARGET ${ARG_PRODUCER})
        add_custom_command(
            OUTPUT ${ARG_HEADER}
            COMMAND ${CMAKE_COMMAND} -DVELMO_EMBED_HEADER=${ARG_HEADER}
                    -DVELMO_EMBED_NAMESPACE=${ARG_NAMESPACE} "-DVELMO_EMBED_ITEMS=${ARG_ITEMS}"
                    -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
            DEPENDS ${ARG_DEPENDS} ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
            COMMENT "${ARG_COMMENT}"
            VERBATIM)
        add_custom_target(${ARG_PRODUCER}_embedded DEPENDS ${ARG_HEADER})
        add_dependencies(${ARG_PRODUCER}_embedded ${ARG_PRODUCER})
        add_dependencies(${ARG_CONSUMER} ${ARG_PRODUCER}_embedded)
        return()
    endif()
    set(constants "")
    foreach(item IN LISTS ARG_ITEMS)
        string(REGEX REPLACE "=.*$" "" name "${item}")
        string(APPEND constants "inline constexpr std::string_view ${name}{};\n")
    endforeach()
    file(CONFIGURE OUTPUT ${ARG_HEADER} CONTENT
"// Generated: this build profile embeds nothing from the local service stack. Do not edit.
#pragma once

#include <string_view>

namespace ${ARG_NAMESPACE} {

${constants}
}  // namespace ${ARG_NAMESPACE}
")
endfunction()

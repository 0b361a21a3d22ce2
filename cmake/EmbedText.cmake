# Script mode: writes a header with the text of one or more files as raw string constants.
#   cmake -DVELMO_EMBED_HEADER=<header> -DVELMO_EMBED_NAMESPACE=<ns>
#         -DVELMO_EMBED_ITEMS="<constant>=<file>;..." -P EmbedText.cmake
set(text "// Generated at build time. Do not edit.\n#pragma once\n\n#include <string_view>\n\n")
string(APPEND text "namespace ${VELMO_EMBED_NAMESPACE} {\n\n")
foreach(item IN LISTS VELMO_EMBED_ITEMS)
    string(FIND "${item}" "=" split)
    string(SUBSTRING "${item}" 0 ${split} constant)
    math(EXPR start "${split} + 1")
    string(SUBSTRING "${item}" ${start} -1 file)
    file(READ ${file} content)
    string(APPEND text "inline constexpr std::string_view ${constant} = R\"velmo_text(${content})velmo_text\";\n\n")
endforeach()
string(APPEND text "}  // namespace ${VELMO_EMBED_NAMESPACE}\n")
file(CONFIGURE OUTPUT ${VELMO_EMBED_HEADER} CONTENT "${text}" @ONLY)

# Script mode: writes a header with the bytes of one file as a constant array.
#   cmake -DVELMO_EMBED_HEADER=<header> -DVELMO_EMBED_NAMESPACE=<ns>
#         -DVELMO_EMBED_CONSTANT=<name> -DVELMO_EMBED_FILE=<file> -P EmbedBytes.cmake
file(READ ${VELMO_EMBED_FILE} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
       bytes "${bytes}")
set(text "// Generated at build time. Do not edit.\n#pragma once\n\n#include <cstdint>\n\n")
string(APPEND text "namespace ${VELMO_EMBED_NAMESPACE} {\n\n")
string(APPEND text "inline constexpr std::uint8_t ${VELMO_EMBED_CONSTANT}[] = {\n    ${bytes}\n};\n\n")
string(APPEND text "}  // namespace ${VELMO_EMBED_NAMESPACE}\n")
file(CONFIGURE OUTPUT ${VELMO_EMBED_HEADER} CONTENT "${text}" @ONLY)

# The interface: Vite builds src/ + public/index.html into ${VELMO_INTERFACE_DIR}; the asset
# pack tool then compresses that output, the rest of public/ and the vendored runtime files
# into one blob plus an index that velmo_desktop_lib links in.
find_program(NPM_EXECUTABLE npm REQUIRED)

set(VELMO_INTERFACE_DIR ${CMAKE_BINARY_DIR}/interface)
set(VELMO_ASSETS_DIR ${CMAKE_BINARY_DIR}/assets)
set(VELMO_INTERFACE_STAMP ${VELMO_INTERFACE_DIR}/index.html)

file(GLOB_RECURSE VELMO_INTERFACE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/*.ts ${CMAKE_SOURCE_DIR}/src/*.tsx ${CMAKE_SOURCE_DIR}/src/*.css
    ${CMAKE_SOURCE_DIR}/src/*.json)
file(GLOB_RECURSE VELMO_PUBLIC_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/public/*)

add_custom_command(
    OUTPUT ${VELMO_INTERFACE_STAMP}
    COMMAND ${CMAKE_COMMAND} -E env VELMO_PROFILE_FILE=${VELMO_PROFILE_FILE}
            VELMO_INTERFACE_OUT=${VELMO_INTERFACE_DIR}
            ${NPM_EXECUTABLE} run --silent build
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS ${VELMO_INTERFACE_SOURCES} ${CMAKE_SOURCE_DIR}/public/index.html
            ${CMAKE_SOURCE_DIR}/vite.config.ts ${CMAKE_SOURCE_DIR}/package-lock.json
            ${VELMO_PROFILE_FILE}
    COMMENT "Building the interface with Vite"
    VERBATIM)

set(VELMO_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules)
set(VELMO_PDFJS ${VELMO_NODE_MODULES}/pdfjs-dist)
set(VELMO_EZUIKIT ${VELMO_NODE_MODULES}/ezuikit-js)
# Source folder or file = destination path in the table. Of the PDF engine's WebAssembly only the
# picture and colour decoders, no script evaluator. The JPEG 2000 decoder is built with relaxed
# SIMD, which WebKitGTK's engine cannot compile, so its JavaScript stand-in comes along; the JBIG2
# and colour decoders load as WebAssembly everywhere and have none.
set(VELMO_ASSET_SOURCES
    ${VELMO_INTERFACE_DIR}=/
    ${CMAKE_SOURCE_DIR}/public=/
    ${VELMO_PDFJS}/build/pdf.min.mjs=/vendor/pdfjs-dist/6.1.200/build/pdf.min.mjs
    ${VELMO_PDFJS}/build/pdf.worker.min.mjs=/vendor/pdfjs-dist/6.1.200/build/pdf.worker.min.mjs
    ${VELMO_PDFJS}/cmaps=/vendor/pdfjs-dist/6.1.200/cmaps
    ${VELMO_PDFJS}/standard_fonts=/vendor/pdfjs-dist/6.1.200/standard_fonts
    ${VELMO_PDFJS}/wasm/jbig2.wasm=/vendor/pdfjs-dist/6.1.200/wasm/jbig2.wasm
    ${VELMO_PDFJS}/wasm/openjpeg.wasm=/vendor/pdfjs-dist/6.1.200/wasm/openjpeg.wasm
    ${VELMO_PDFJS}/wasm/openjpeg_nowasm_fallback.js=/vendor/pdfjs-dist/6.1.200/wasm/openjpeg_nowasm_fallback.js
    ${VELMO_PDFJS}/wasm/qcms_bg.wasm=/vendor/pdfjs-dist/6.1.200/wasm/qcms_bg.wasm
    ${VELMO_PDFJS}/iccs=/vendor/pdfjs-dist/6.1.200/iccs
    ${VELMO_EZUIKIT}/ezuikit.js=/vendor/ezuikit-js/ezuikit.js
    ${VELMO_EZUIKIT}/ezuikit_static=/vendor/ezuikit-js/ezuikit_static)

set(VELMO_ASSET_BLOB ${VELMO_ASSETS_DIR}/assets.bin)
set(VELMO_ASSET_INDEX ${VELMO_ASSETS_DIR}/asset_index.generated.cpp)
add_custom_command(
    OUTPUT ${VELMO_ASSET_BLOB} ${VELMO_ASSET_INDEX}
    COMMAND velmo_asset_pack --blob ${VELMO_ASSET_BLOB} --index ${VELMO_ASSET_INDEX}
            --cache ${CMAKE_SOURCE_DIR}/.cache/asset-pack --exclude ${CMAKE_SOURCE_DIR}/public/index.html ${VELMO_ASSET_SOURCES}
    DEPENDS velmo_asset_pack ${VELMO_INTERFACE_STAMP} ${VELMO_PUBLIC_FILES}
            ${CMAKE_SOURCE_DIR}/package-lock.json
    COMMENT "Packing the asset table"
    VERBATIM)
add_custom_target(velmo_assets DEPENDS ${VELMO_ASSET_BLOB} ${VELMO_ASSET_INDEX})

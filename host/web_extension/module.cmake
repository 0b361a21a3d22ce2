# The web-process extension that receives large bridge answers as shared memory. It is loaded by
# WebKit from the folder "web-extensions" beside the host's executable.
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(velmo_web_extension MODULE ${CMAKE_CURRENT_SOURCE_DIR}/web_extension/web_extension.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/core/hex.cpp)
target_include_directories(velmo_web_extension PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(velmo_web_extension PRIVATE PkgConfig::WEBKIT_EXTENSION velmo_warnings)
set_target_properties(velmo_web_extension PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extensions PREFIX "lib"
    EXCLUDE_FROM_ALL ${VELMO_SANITIZE})
add_dependencies(velmo_desktop velmo_web_extension)
if(TARGET velmo_desktop_automation)
    add_dependencies(velmo_desktop_automation velmo_web_extension)
endif()

# The 奥设计 window's page scripts and the logo they show, embedded at build time.
set(oru_branding_dir ${CMAKE_CURRENT_LIST_DIR})
set(oru_scripts_header ${VELMO_GENERATED_DIR}/oru_branding/page_script_texts.h)
set(oru_logo_header ${VELMO_GENERATED_DIR}/oru_branding/logo_bytes.h)
set(oru_logo ${CMAKE_SOURCE_DIR}/public/assets/brand/velmo-logo.png)
add_custom_command(
    OUTPUT ${oru_scripts_header}
    COMMAND ${CMAKE_COMMAND} -DVELMO_EMBED_HEADER=${oru_scripts_header}
            -DVELMO_EMBED_NAMESPACE=velmo::oru_branding
            "-DVELMO_EMBED_ITEMS=kSignInScript=${oru_branding_dir}/sign_in_script.js;kWorkspaceScript=${oru_branding_dir}/workspace_script.js"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS ${oru_branding_dir}/sign_in_script.js ${oru_branding_dir}/workspace_script.js
            ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Embedding the 奥设计 page scripts"
    VERBATIM)
add_custom_command(
    OUTPUT ${oru_logo_header}
    COMMAND ${CMAKE_COMMAND} -DVELMO_EMBED_HEADER=${oru_logo_header}
            -DVELMO_EMBED_NAMESPACE=velmo::oru_branding -DVELMO_EMBED_CONSTANT=kLogoPng
            -DVELMO_EMBED_FILE=${oru_logo} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedBytes.cmake
    DEPENDS ${oru_logo} ${CMAKE_SOURCE_DIR}/cmake/EmbedBytes.cmake
    COMMENT "Embedding the 奥设计 page logo"
    VERBATIM)
add_custom_target(velmo_oru_branding_texts DEPENDS ${oru_scripts_header} ${oru_logo_header})
add_dependencies(velmo_oru_branding velmo_oru_branding_texts)

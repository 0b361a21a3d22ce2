# The GTK platform against a real display: xvfb-run gives the test an X server of its own, and
# its home folders are private to the build tree. Included from host/CMakeLists.txt.
if(VELMO_BUILD_TESTS)
    add_executable(velmo_platform_gtk_tests
        ${CMAKE_CURRENT_SOURCE_DIR}/platform/gtk/gtk_platform_test.cpp)
    target_link_libraries(velmo_platform_gtk_tests PRIVATE
        velmo_platform_gtk velmo_warnings GTest::gtest_main PkgConfig::GTK3 PkgConfig::WEBKIT)
    set(home ${CMAKE_CURRENT_BINARY_DIR}/platform-gtk-home)
    add_test(NAME platform_gtk COMMAND xvfb-run -a $<TARGET_FILE:velmo_platform_gtk_tests>)
    set_tests_properties(platform_gtk PROPERTIES TIMEOUT 180 ENVIRONMENT
        "HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_CONFIG_HOME=${home}/config")
endif()

# The refresh-token commands against a real system secret store. Included from host/CMakeLists.txt
# (CMAKE_CURRENT_SOURCE_DIR is host/). Every suite runs in a process of its own:
#   system store and locked store: a private D-Bus session with gnome-keyring-daemon, its login
#     collection unlocked with a throw-away password (scripts/with-secret-service.sh);
#   no Secret Service: once with a session bus address that leads nowhere, once on a private bus
#     on which no Secret Service runs or can be started.
if(VELMO_BUILD_TESTS)
    add_executable(velmo_secure_session_system_tests
        ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/system_store_tests/main.cpp)
    target_link_libraries(velmo_secure_session_system_tests PRIVATE
        velmo_desktop_lib velmo_warnings GTest::gtest PkgConfig::SECRET)

    set(VELMO_WITH_SECRET_SERVICE ${CMAKE_SOURCE_DIR}/scripts/with-secret-service.sh)
    set(VELMO_SECURE_SESSION_TESTS $<TARGET_FILE:velmo_secure_session_system_tests>)

    add_test(NAME secure_session.system_store
        COMMAND ${VELMO_WITH_SECRET_SERVICE} ${VELMO_SECURE_SESSION_TESTS}
                --gtest_filter=SystemSecretStore.*)
    add_test(NAME secure_session.locked_store
        COMMAND ${VELMO_WITH_SECRET_SERVICE} ${VELMO_SECURE_SESSION_TESTS}
                --gtest_filter=LockedSecretStore.*)
    add_test(NAME secure_session.bus_without_secret_service
        COMMAND ${VELMO_WITH_SECRET_SERVICE} --bus-only ${VELMO_SECURE_SESSION_TESTS}
                --gtest_filter=NoSecretService.*)
    add_test(NAME secure_session.no_session_bus
        COMMAND ${VELMO_SECURE_SESSION_TESTS} --gtest_filter=NoSecretService.*)
    set_tests_properties(secure_session.no_session_bus PROPERTIES ENVIRONMENT
        "DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_CURRENT_BINARY_DIR}/no-session-bus/bus;DISPLAY=")
endif()

# Build profiles. Everything deployment-specific is fixed here, at configure time:
#   local       origins under .test, served by velmo-devstack through its loopback proxy
#   production  origins and release key from the deployment settings file given in
#               VELMO_DEPLOYMENT_SETTINGS; configuring without one is an error.
set(VELMO_PROFILE "local" CACHE STRING "Build profile: local or production")
set_property(CACHE VELMO_PROFILE PROPERTY STRINGS local production)
set(VELMO_DEPLOYMENT_SETTINGS "" CACHE FILEPATH "Deployment settings JSON (production profile)")

if(VELMO_PROFILE STREQUAL "local")
    set(VELMO_PROFILE_FILE ${CMAKE_SOURCE_DIR}/config/local.json)
elseif(VELMO_PROFILE STREQUAL "production")
    if(NOT VELMO_DEPLOYMENT_SETTINGS)
        message(FATAL_ERROR
            "The production profile needs -DVELMO_DEPLOYMENT_SETTINGS=<file>; "
            "config/deployment.example.json shows the form.")
    endif()
    if(NOT EXISTS ${VELMO_DEPLOYMENT_SETTINGS})
        message(FATAL_ERROR "Deployment settings file not found: ${VELMO_DEPLOYMENT_SETTINGS}")
    endif()
    set(VELMO_PROFILE_FILE ${VELMO_DEPLOYMENT_SETTINGS})
else()
    message(FATAL_ERROR "Unknown VELMO_PROFILE '${VELMO_PROFILE}' (local or production)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMO_PROFILE_FILE})
file(READ ${VELMO_PROFILE_FILE} VELMO_PROFILE_JSON)

function(velmo_profile_value out)
    string(JSON value ERROR_VARIABLE error GET "${VELMO_PROFILE_JSON}" ${ARGN})
    if(error)
        string(JOIN "." key ${ARGN})
        message(FATAL_ERROR "${VELMO_PROFILE_FILE}: missing setting '${key}'")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

velmo_profile_value(profile_name profile)
if(NOT profile_name STREQUAL VELMO_PROFILE)
    message(FATAL_ERROR "${VELMO_PROFILE_FILE} describes profile '${profile_name}', "
                        "not '${VELMO_PROFILE}'")
endif()
if(VELMO_PROFILE STREQUAL "production")
    velmo_profile_value(release_key releasePublicKey)
    string(LENGTH "${release_key}" release_key_length)
    if(NOT release_key_length EQUAL 152)
        message(FATAL_ERROR "releasePublicKey must be the 152-character Base64 text of a "
                            "minisign public key file")
    endif()
    string(JSON proxy ERROR_VARIABLE no_proxy GET "${VELMO_PROFILE_JSON}" proxy)
    if(NOT no_proxy)
        message(FATAL_ERROR "The production profile takes no proxy")
    endif()
endif()
if(VELMO_DEV_SERVER AND NOT VELMO_PROFILE STREQUAL "local")
    message(FATAL_ERROR "The development server mode belongs to the local profile only")
endif()
message(STATUS "VELMO build profile: ${VELMO_PROFILE} (${VELMO_PROFILE_FILE})")

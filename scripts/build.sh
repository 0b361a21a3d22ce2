#!/usr/bin/env bash
# Builds everything of the local profile into build/ (with the automation test host), and
# with --production also the production profile from the example deployment settings into
# build-production/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Both profiles compile most sources alike: with ccache the second build reuses the first one's
# objects (paths inside the repository are hashed relative to it, whatever the build folder).
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi

cmake -S . -B build -G Ninja -DVELMO_AUTOMATION_HOST=ON >/dev/null
cmake --build build

if [[ "${1:-}" == "--production" ]]; then
    cmake -S . -B build-production -G Ninja -DVELMO_PROFILE=production \
        -DVELMO_DEPLOYMENT_SETTINGS="$PWD/config/deployment.example.json" \
        -DVELMO_BUILD_TESTS=OFF >/dev/null
    cmake --build build-production --target velmo_desktop
fi

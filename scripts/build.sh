#!/usr/bin/env bash
# Builds everything of the local profile into build/ (with the automation test host), and
# with --production also the production profile from the example deployment settings into
# build-production/.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DVELMO_AUTOMATION_HOST=ON >/dev/null
cmake --build build

if [[ "${1:-}" == "--production" ]]; then
    cmake -S . -B build-production -G Ninja -DVELMO_PROFILE=production \
        -DVELMO_DEPLOYMENT_SETTINGS="$PWD/config/deployment.example.json" \
        -DVELMO_BUILD_TESTS=OFF >/dev/null
    cmake --build build-production --target velmo_desktop
fi

#!/usr/bin/env bash
# Development: the interface from the Vite development server (127.0.0.1:1420, under the host's
# development policy) in a development build of the host (build-dev/), on the local service stack.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build-dev -G Ninja -DVELMO_DEV_SERVER=ON -DVELMO_BUILD_TESTS=OFF >/dev/null
cmake --build build-dev --target velmo_desktop velmo_print_csp

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [[ -n "${stack_pid:-}" ]]; then scripts/devstack.sh stop "$stack_pid" || true; fi
}
trap cleanup EXIT

if [[ -x scripts/devstack.sh ]]; then
    stack_pid=$(VELMO_BUILD_DIR="$PWD/build-dev" scripts/devstack.sh start)
fi
VELMO_DEV_CSP="$(build-dev/velmo_print_csp)" npx vite &
pids+=($!)
until curl -sf -o /dev/null http://127.0.0.1:1420/; do sleep 0.3; done
build-dev/velmo_desktop

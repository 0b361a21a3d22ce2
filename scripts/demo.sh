#!/usr/bin/env bash
# Sets up, builds and runs the client on the local service stack. Without a display it runs
# under Xvfb with a window manager, saves screenshots to demo-output/ and stops after
# VELMO_DEMO_SECONDS (default 25).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [[ -n "${stack_pid:-}" ]]; then scripts/devstack.sh stop "$stack_pid" || true; fi
}
trap cleanup EXIT

if [[ -x scripts/devstack.sh ]]; then
    stack_pid=$(VELMO_BUILD_DIR="$PWD/build" scripts/devstack.sh start)
fi

if [[ -n "${DISPLAY:-}" ]]; then
    exec build/velmo_desktop
fi

mkdir -p demo-output
exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null & echo "pid:$!")
read -r line <&3 && pids+=("${line#pid:}")
read -r display <&3
export DISPLAY=":$display"
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
build/velmo_desktop & pids+=($!)
sleep 0.6
import -window root demo-output/splash.png
sleep "${VELMO_DEMO_SECONDS:-25}"
import -window root demo-output/main.png
echo "demo: screenshots in demo-output/ (splash.png, main.png)"

#!/usr/bin/env bash
# Sets up, builds and runs the client on the local service stack. With a display it starts the
# client for you to sign in (the SMS code: scripts/devstack.sh sms-code MOBILE). Without one it
# runs under Xvfb with a window manager, signs in as 13800000001 by typing like a user, and saves
# screenshots to demo-output/ (copies in docs/screenshots/):
#   splash.png        the splash window (the test host holds readiness back, so it stays up)
#   main.png          the main window once the interface has drawn (the sign-in page)
#   login-light.png, shell-light.png (the product center), ai-design-light.png, profile-light.png,
#   profile-dark.png, ai-design-dark.png, shell-dark.png, shell-collapsed.png,
#   login-dark.png
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

export VELMO_BUILD_DIR="$PWD/build"
demo_mobile=13800000001
cleanup() {
    if [[ -n "${stack_pid:-}" ]]; then scripts/devstack.sh stop "$stack_pid" || true; fi
}
trap cleanup EXIT

stack_pid=$(scripts/devstack.sh start)

if [[ -n "${DISPLAY:-}" ]]; then
    echo "demo: sign in with $demo_mobile; its code: VELMO_BUILD_DIR=build scripts/devstack.sh sms-code $demo_mobile"
    build/velmo_desktop
    exit
fi

# Headless: the tour runs against a Secret Service of its own, never a keyring of the machine.
scripts/with-secret-service.sh scripts/demo-tour.sh "$demo_mobile"

#!/usr/bin/env bash
# Sets up a machine, builds both profiles and runs every test layer:
#   host and tool units (CTest), interface units (Vitest), native end-to-end (real host under
#   Xvfb through WebKitWebDriver), then the CTest layer again under AddressSanitizer and
#   UndefinedBehaviorSanitizer, and the fuzz targets over their seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh --production
scripts/check-format.sh
npm run --silent lint

echo "== host units (ctest)"
ctest --test-dir build --output-on-failure -j2

echo "== interface units (vitest)"
npx vitest run

echo "== benchmark tools"
node --test bench/startup/page-server.test.mjs

echo "== native end-to-end"
# Every host of these tests meets a private Secret Service, never the user's own keyring.
scripts/with-secret-service.sh node --test --test-concurrency=1 tests/native/

echo "== host units under sanitizers"
scripts/sanitize.sh

echo "== fuzz targets over their seeds"
scripts/fuzz.sh --seeds-only

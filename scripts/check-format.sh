#!/usr/bin/env bash
# Fails when a tracked C++ or TypeScript file is not formatted by the repository's rules.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t cpp_files < <(git ls-files '*.cpp' '*.h')
if ((${#cpp_files[@]})); then
    clang-format --dry-run --Werror "${cpp_files[@]}"
fi
npx prettier --check --log-level warn "src/**/*.{ts,tsx,css}" "tests/**/*.{mjs,ts}" "host/**/*.js" \
    "*.ts" "*.js" "*.json"

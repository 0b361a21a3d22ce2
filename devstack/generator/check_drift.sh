#!/bin/sh
# Regenerates the interface's built-in content into a temporary folder and compares it byte
# for byte with the committed files; any difference (or a file on one side only) fails.
# Usage: check_drift.sh GENERATOR REPOSITORY_ROOT
set -eu
generator=$1
root=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$generator" --sources "$root/devstack/generator/sources" --repository "$root" \
    --public-content "$tmp/content" --hestral-module "$tmp/velmoHestralProductCatalog.generated.ts"
status=0
diff -r "$tmp/content" "$root/public/content" >"$tmp/content.diff" 2>&1 || status=1
cmp "$tmp/velmoHestralProductCatalog.generated.ts" \
    "$root/src/content/velmoHestralProductCatalog.generated.ts" >"$tmp/module.diff" 2>&1 || status=1
if [ "$status" -ne 0 ]; then
    echo "The committed generated content differs from what the generator writes now:" >&2
    head -n 40 "$tmp/content.diff" "$tmp/module.diff" >&2
    echo "Regenerate with: cmake --build <build> --target velmo_content_update" >&2
fi
exit "$status"

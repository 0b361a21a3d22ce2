#!/usr/bin/env bash
# Builds the libFuzzer targets of host/fuzz with clang and runs each for a bounded time.
# Not part of CI's default run.
#
#   scripts/fuzz.sh [seconds per target] [target...]
#   scripts/fuzz.sh --seeds-only     build, then run each target over its seeds once (CI)
#
# Targets: command_arguments, url_pattern (default: both). The corpus grows in
# build-fuzz/corpus/<target>, seeded from host/fuzz/seeds/<target>; crashes land in
# build-fuzz/artifacts/<target>/. The script fails when a target finds a crash.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seeds_only=false
if [ "${1:-}" = "--seeds-only" ]; then
    seeds_only=true
    shift
fi
seconds=${1:-120}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(command_arguments url_pattern)
fi
build="$root/build-fuzz"

for tool in clang clang++; do
    if ! command -v "$tool" >/dev/null; then
        echo "fuzz.sh: $tool is missing (apt-get install clang libclang-rt-14-dev)" >&2
        exit 2
    fi
done

CC=clang CXX=clang++ cmake -S "$root/host/fuzz" -B "$build" -G Ninja >/dev/null
cmake --build "$build" >/dev/null

if $seeds_only; then
    for target in "${targets[@]}"; do
        "$build/fuzz_$target" -runs=0 "$root/host/fuzz/seeds/$target" >"$build/$target.log" 2>&1 || {
            echo "fuzz_$target failed on its seeds, see $build/$target.log" >&2
            exit 1
        }
    done
    exit 0
fi

status=0
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    cp -n "$root/host/fuzz/seeds/$target/"* "$corpus/" 2>/dev/null || true
    log="$build/$target.log"
    echo "== $target: ${seconds}s"
    if ! "$build/fuzz_$target" "$corpus" -max_total_time="$seconds" -max_len=4096 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1; then
        status=1
        echo "   FOUND A PROBLEM, see $log and $artifacts/"
    fi
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" "$log" | sed 's/^/   /' || true
    echo "   corpus: $(find "$corpus" -type f | wc -l) inputs"
done
exit $status

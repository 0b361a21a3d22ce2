#!/bin/sh
# Starts and stops velmo-devstack, the local stand-in for the brand's servers.
#
#   scripts/devstack.sh start [DATA_DIR] [velmo-devstack options...]
#       Starts the stack in the background, waits until it listens and prints its pid on
#       stdout (addresses and the log file go to stderr). DATA_DIR defaults to the data the
#       build generated (build-devstack/devstack/data, or $VELMO_BUILD_DIR/devstack/data).
#       The log (one line per request, SMS codes included) goes to $VELMO_DEVSTACK_LOG, else
#       DATA_DIR/../devstack.log. The ports come from the profile unless --ports says otherwise.
#   scripts/devstack.sh stop PID
#       Stops that stack with SIGTERM and waits for it to exit.
#   scripts/devstack.sh sms-code MOBILE [LOG]
#       Prints the newest SMS code the stack logged for MOBILE.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMO_BUILD_DIR:-$root/build-devstack}
binary=${VELMO_DEVSTACK_BIN:-$build/velmo-devstack}

die() { echo "devstack.sh: $*" >&2; exit 1; }

start() {
    data=${1:-$build/devstack/data}
    [ $# -gt 0 ] && shift
    [ -x "$binary" ] || die "no stack binary at $binary (build the velmo-devstack target first)"
    [ -d "$data" ] || die "data folder not found: $data (build the velmo_devstack_data target)"
    data=$(cd "$data" && pwd)
    log=${VELMO_DEVSTACK_LOG:-$(dirname "$data")/devstack.log}
    run_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmo-devstack.XXXXXX")
    ready=$run_dir/ready.json
    "$binary" --data "$data" --ready-file "$ready" "$@" >"$run_dir/stdout" 2>>"$log" &
    pid=$!
    tries=0
    while [ ! -s "$ready" ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            cat "$run_dir/stdout" >&2
            tail -n 5 "$log" >&2
            rm -rf "$run_dir"
            die "the stack exited during start (log: $log)"
        fi
        tries=$((tries + 1))
        [ "$tries" -le 600 ] || { kill -TERM "$pid"; die "the stack did not become ready"; }
        sleep 0.1
    done
    cat "$run_dir/stdout" >&2
    echo "  log          $log" >&2
    rm -rf "$run_dir"
    echo "$pid"
}

stop() {
    pid=${1:-}
    [ -n "$pid" ] || die "stop needs the pid that start printed"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "devstack.sh: no process $pid (already stopped)" >&2
        return 0
    fi
    name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "")
    [ "$name" = "velmo-devstack" ] || die "process $pid is not velmo-devstack ($name)"
    kill -TERM "$pid"
    tries=0
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            kill -KILL "$pid" 2>/dev/null || true
            die "process $pid did not stop on SIGTERM within 10 s; killed"
        fi
        sleep 0.1
    done
}

sms_code() {
    mobile=${1:-}
    [ -n "$mobile" ] || die "sms-code needs a mobile number"
    log=${2:-${VELMO_DEVSTACK_LOG:-$build/devstack/devstack.log}}
    code=$(grep "sms-code mobile=$mobile " "$log" | tail -n 1 | sed 's/.* code=\([0-9]*\).*/\1/')
    [ -n "$code" ] || die "no SMS code for $mobile in $log"
    echo "$code"
}

command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in
    start) start "$@" ;;
    stop) stop "$@" ;;
    sms-code) sms_code "$@" ;;
    *) die "usage: devstack.sh start [DATA_DIR] [options] | stop PID | sms-code MOBILE [LOG]" ;;
esac

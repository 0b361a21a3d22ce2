#!/usr/bin/env bash
# Runs a command against a private Secret Service and returns the command's exit status.
#
#   scripts/with-secret-service.sh CMD [ARG...]
#       A D-Bus session bus of its own and a gnome-keyring-daemon (secrets component only) on it,
#       whose "login" collection is created in a fresh folder and unlocked with a throw-away
#       random password; "login" is checked to be the default collection and unlocked before
#       CMD runs.
#   scripts/with-secret-service.sh --bus-only CMD [ARG...]
#       Only the bus: no Secret Service is running and none can be started on demand.
#
# CMD sees DBUS_SESSION_BUS_ADDRESS of that bus and VELMO_PRIVATE_SECRET_SERVICE set to the same
# address, so a test can make sure it is not about to touch the user's own keyring, and
# VELMO_PRIVATE_KEYRING_PID, the keyring daemon's process id (a test may stop and resume it). The bus has
# no service activation, so nothing on it starts by itself. Both daemons are stopped by their own
# process ids and their folder is removed, whatever CMD does.
set -euo pipefail

usage() {
    echo "usage: $0 [--bus-only] CMD [ARG...]" >&2
    exit 2
}

mode=keyring
if [[ ${1:-} == --bus-only ]]; then
    mode=bus-only
    shift
fi
(($#)) || usage

for tool in dbus-daemon dbus-send; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed (package dbus)" >&2; exit 1; }
done
if [[ $mode == keyring ]] && ! command -v gnome-keyring-daemon >/dev/null; then
    echo "$0: gnome-keyring-daemon is not installed (package gnome-keyring)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-secret-service.XXXXXX")
chmod 700 "$work"
bus_pid=""
keyring_pid=""

stop() {
    local status=$?
    trap - EXIT INT TERM
    if [[ -n $keyring_pid ]]; then
        kill "$keyring_pid" 2>/dev/null || true
        wait "$keyring_pid" 2>/dev/null || true
    fi
    if [[ -n $bus_pid ]]; then
        kill "$bus_pid" 2>/dev/null || true
        wait "$bus_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "$0: $*" >&2
    for log in "$work"/*.log; do
        [[ -s $log ]] && sed "s|^|  $(basename "$log"): |" "$log" >&2
    done
    exit 1
}

# Waits (up to about ten seconds) until the check succeeds; fails if the daemon died meanwhile.
wait_until() {
    local pid=$1 what=$2
    shift 2
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        kill -0 "$pid" 2>/dev/null || fail "$what: the daemon exited"
        sleep 0.1
    done
    fail "$what: gave up waiting"
}

# The bus: the session bus policy, listening in our folder, with no service directories.
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address=3 \
    3>"$work/address" 2>"$work/dbus.log" &
bus_pid=$!
wait_until "$bus_pid" "starting the D-Bus session bus" test -s "$work/address"
address=$(head -n 1 "$work/address")
export DBUS_SESSION_BUS_ADDRESS=$address VELMO_PRIVATE_SECRET_SERVICE=$address
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

bus_call() {
    dbus-send --session --print-reply=literal --dest="$1" "$2" "$3" "${@:4}"
}

if [[ $mode == keyring ]]; then
    mkdir -m 700 "$work/data" "$work/runtime" "$work/config"
    password=$(head -c 18 /dev/urandom | base64)
    # --unlock reads the password from standard input; with an empty data folder it creates
    # the "login" keyring with it, and it makes "login" the default collection.
    printf %s "$password" |
        env XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
            XDG_RUNTIME_DIR="$work/runtime" \
            gnome-keyring-daemon --foreground --unlock --components=secrets \
            --control-directory="$work/runtime/keyring" >"$work/keyring.log" 2>&1 &
    keyring_pid=$!
    unset password

    has_secrets_owner() {
        bus_call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.secrets | grep -q true
    }
    wait_until "$keyring_pid" "starting gnome-keyring-daemon" has_secrets_owner

    login=/org/freedesktop/secrets/collection/login
    default=$(bus_call org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default | tr -d ' ')
    if [[ $default == / ]]; then
        bus_call org.freedesktop.secrets /org/freedesktop/secrets \
            org.freedesktop.Secret.Service.SetAlias string:default objpath:"$login" >/dev/null ||
            fail "could not make the login collection the default one"
        default=$login
    fi
    [[ $default == "$login" ]] || fail "the default collection is $default, not $login"
    locked=$(bus_call org.freedesktop.secrets "$login" org.freedesktop.DBus.Properties.Get \
        string:org.freedesktop.Secret.Collection string:Locked) ||
        fail "the login collection does not exist"
    [[ $locked == *false* ]] || fail "the login collection is locked"
    export VELMO_PRIVATE_KEYRING_PID=$keyring_pid
fi

set +e
"$@"
status=$?
set -e
exit "$status"

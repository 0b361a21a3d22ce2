#!/usr/bin/env bash
# The headless demo tour (scripts/demo.sh runs it inside scripts/with-secret-service.sh with the
# stack started): Xvfb with a window manager, the splash, then the client signed in by typing
# like a user, with screenshots in demo-output/ and copies in docs/screenshots/.
#
#   scripts/demo-tour.sh MOBILE
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -n "${VELMO_PRIVATE_SECRET_SERVICE:-}" ]] || { echo "demo-tour.sh: run it through scripts/with-secret-service.sh" >&2; exit 1; }
demo_mobile=$1
pids=()
demo_home=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [[ -n "$demo_home" ]]; then rm -rf "$demo_home"; fi
}
trap cleanup EXIT

mkdir -p demo-output docs/screenshots
# Without key repeat: on a busy machine a typed digit held too long would repeat.
exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp -r 2>/dev/null & echo "pid:$!")
read -r line <&3 && pids+=("${line#pid:}")
read -r display <&3
export DISPLAY=":$display"
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)

# A home of its own: no stored session or cache of an earlier run, nothing left behind.
demo_home=$(mktemp -d "${TMPDIR:-/tmp}/velmo-demo.XXXXXX")
export HOME="$demo_home" XDG_DATA_HOME="$demo_home/.local/share" \
    XDG_CACHE_HOME="$demo_home/.cache" XDG_CONFIG_HOME="$demo_home/.config"
shot() {
    import -window root "demo-output/$1.png"
    cp "demo-output/$1.png" "docs/screenshots/$1.png"
}

# Prints the id of a visible client window at least $1 pixels wide and at most $2 (waits for it).
wait_window() {
    local id WIDTH HEIGHT X Y SCREEN WINDOW
    for _ in $(seq 1 300); do
        for id in $(xdotool search --onlyvisible --name 'VELMO' 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$id")"
            if ((WIDTH >= $1 && WIDTH <= $2)); then
                echo "$id"
                return 0
            fi
        done
        sleep 0.1
    done
    echo "demo: no window between $1 and $2 pixels wide appeared" >&2
    return 1
}

# Waits until window $1 shows a drawn page (many colours, not a flat background).
wait_painted() {
    local WIDTH HEIGHT X Y SCREEN WINDOW colours
    eval "$(xdotool getwindowgeometry --shell "$1")"
    for _ in $(seq 1 150); do
        colours=$(import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" png:- |
            convert png:- -format %k info: 2>/dev/null || echo 0)
        ((colours > 64)) && return 0
        sleep 0.2
    done
    echo "demo: window $1 was never drawn" >&2
    return 1
}

# Waits until the screen pixel at ($1, $2) is (or, with "not", is no longer) colour $3: the
# sign-in page has its brand picture at the left edge, the shell its sidebar there and its page
# background in the content area.
wait_pixel() {
    local x=$1 y=$2 want=$3 negate=${4:-} colour
    for _ in $(seq 1 150); do
        colour=$(import -window root -crop "1x1+$x+$y" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')
        if [[ -z $negate && $colour == "$want" ]] || [[ -n $negate && $colour != "$want" ]]; then
            return 0
        fi
        sleep 0.2
    done
    import -window root demo-output/unexpected.png
    echo "demo: the page did not change as expected ($colour at $x,$y; see demo-output/unexpected.png)" >&2
    return 1
}

# The splash: without the bridge the interface cannot report readiness, so the splash stays up
# until the host's fail-open reveals the main window ten seconds later.
build/velmo_desktop_automation --withhold-bridge >/dev/null 2>&1 & splash_host=$!
wait_painted "$(wait_window 200 800)"
sleep 0.5 # let the logo's fade settle
shot splash
kill "$splash_host"
wait "$splash_host" 2>/dev/null || true

build/velmo_desktop & pids+=($!)
wait_painted "$(wait_window 1000 100000)"
sleep 1 # the brand picture decodes after the first paint
shot login-light
cp demo-output/login-light.png demo-output/main.png

# Sign in as a user would: the number field has focus; Tab twice reaches "获取验证码".
xdotool type --delay 60 "$demo_mobile"
# The stack's log keeps earlier runs' codes: wait for the one this request makes.
log="${VELMO_BUILD_DIR:-build}/devstack/devstack.log"
codes_before=$(grep -c "sms-code mobile=$demo_mobile " "$log" || true)
sleep 1 # the send button is enabled once the page has taken all eleven digits
xdotool key Tab Tab Return
sent=""
for _ in $(seq 1 100); do
    (($(grep -c "sms-code mobile=$demo_mobile " "$log" || true) > codes_before)) && sent=yes && break
    sleep 0.2
done
[[ -n $sent ]] || { import -window root demo-output/unexpected.png; echo "demo: no code was requested" >&2; exit 1; }
code=$(scripts/devstack.sh sms-code "$demo_mobile" "$log")
sleep 2 # the code field takes focus once the page has the stack's answer
xdotool type --delay 60 "$code"
xdotool key Return
# The shell: its sidebar at the left edge, the page background in the content area.
wait_pixel 60 760 '#171512'
wait_pixel 300 900 '#ECE9E3'

# The title bar's controls sit at fixed places of the maximised 1600 x 1000 window.
# The mouse then moves off, so no hover state shows in the screenshots.
click() { xdotool mousemove "$1" "$2" click 1 mousemove 800 995; }
# The sidebar's entries for this account in display order, "|" where the second group begins
# (its heading takes one entry's height). A page that lands adds its entry here.
nav_entries=("首页" "公司与品牌" "产品中心" "智慧展厅" "品牌视频" "资料中心" "|" "案例视频" "工厂直播" "AI 资料问答" "VELMO AI 设计")
open_page() {
    local index
    for index in "${!nav_entries[@]}"; do
        if [[ ${nav_entries[$index]} == "$1" ]]; then
            click 100 $((160 + index * 438 / 10))
            return
        fi
    done
    echo "demo: no sidebar entry $1" >&2
    exit 1
}

# Signed in, the shell opens on the home page; its hero picture and the library counts come
# from the stack's modules.
sleep 6
shot home-light
# The product center inside the shell.
open_page "产品中心"
sleep 8 # the first start downloads the product module, then the first pictures
shot shell-light
# "VELMO AI 设计": the design tools and the learning centre.
open_page "VELMO AI 设计"
sleep 5 # the course posters arrive from the stack
shot ai-design-light
click 1428 57
sleep 1
shot profile-light

# 切换外观, left of the badge: the dark appearance.
click 1251 57
wait_pixel 300 900 '#0F0E0D'
sleep 0.5
shot profile-dark
open_page "首页"
sleep 4
shot home-dark
open_page "VELMO AI 设计"
sleep 5
shot ai-design-dark
open_page "产品中心"
sleep 5
shot shell-dark

# 收起导航 at the sidebar's foot: the sidebar narrows to its icons.
click 37 957
wait_pixel 150 760 '#0B0A09' not
sleep 0.5
shot shell-collapsed

# Leave the account: from the badge into the page, past the appearance choice, the cache button
# and 检查更新 to 退出登录. The sign-in page now shows in the dark appearance.
click 1428 57
sleep 0.5
xdotool key Tab Tab Tab Tab Return
wait_pixel 60 760 '#0B0A09' not
sleep 1 # the brand picture decodes after the first paint
shot login-dark

echo "demo: screenshots in demo-output/ and docs/screenshots/"

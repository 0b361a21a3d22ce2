#!/usr/bin/env bash
# Draws public/assets/brand/velmo-icon.png, the application icon the collapsed sidebar shows
# (the logo's serif V and rule on the sidebar's dark ground, 2x for a 40 px slot).
set -euo pipefail
font=/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc
out="$(dirname "$0")/../../public/assets/brand/velmo-icon.png"
convert -size 80x80 xc:none \
  -fill '#201d19' -draw 'roundrectangle 0,0 79,79 18,18' \
  -stroke '#3a332b' -strokewidth 2 -fill none -draw 'roundrectangle 1,1 78,78 17,17' -stroke none \
  -font "$font" -fill '#f1e6d6' -pointsize 50 -gravity north -annotate +0+2 'V' \
  -stroke '#c89a67' -strokewidth 2 -draw 'line 26,64 54,64' -stroke none \
  -strip "PNG32:$out"

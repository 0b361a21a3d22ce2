#!/usr/bin/env bash
# Draws public/assets/brand/velmo-logo.png (light mark on transparent ground, 2x for a 306 px slot).
set -euo pipefail
font=/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc
out="$(dirname "$0")/../../public/assets/brand/velmo-logo.png"
convert -size 612x230 xc:none \
  -font "$font" -fill '#f1e6d6' -pointsize 104 -kerning 26 -gravity north -annotate +13+4 'VELMO' \
  -stroke '#c89a67' -strokewidth 2 -draw 'line 196,150 416,150' -stroke none \
  -font "$font" -fill '#d5b389' -pointsize 40 -kerning 30 -gravity north -annotate +15+166 '维尔墨' \
  -strip "PNG32:$out"

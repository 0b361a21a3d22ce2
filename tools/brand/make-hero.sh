#!/usr/bin/env bash
# Draws public/assets/brand/velmo-hero.jpg, the sign-in page's brand picture: a walnut panel wall
# with lacquered grooves, a warm light from above left and a stone floor, in the brand's colours.
set -euo pipefail
out="$(dirname "$0")/../../public/assets/brand/velmo-hero.jpg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
width=1050
height=1200
floor=930

# Walnut grain: seeded noise stretched along the panels.
convert -size ${width}x${floor} -seed 11 plasma:fractal -colorspace gray -blur 0x2 \
  -motion-blur 0x90+90 -auto-level +level-colors '#3a2414','#8a5c36' "$work/wood.png"
# Panel grooves every 150 px, each with a dark cut and a lit edge.
draw=()
for ((x = 150; x < width; x += 150)); do
  draw+=(-fill '#1a100a' -draw "rectangle $x,0 $((x + 5)),$floor")
  draw+=(-fill '#8a623f' -draw "rectangle $((x + 6)),0 $((x + 7)),$floor")
done
convert "$work/wood.png" "${draw[@]}" "$work/wall.png"
# Stone floor with a soft reflection of the wall.
convert -size ${width}x$((height - floor)) gradient:'#4a4039-#1c1815' -seed 5 \
  \( +clone -attenuate 0.25 +noise Gaussian -colorspace gray \) -compose overlay -composite \
  "$work/floor.png"
convert "$work/wall.png" "$work/floor.png" -append "$work/room.png"
# Light from above left and a darker right-hand corner.
convert -size ${width}x${height} radial-gradient:'#fff3dc-#3a3a3a' \
  -distort SRT "0,0 1.6 0 $((width / 4)),$((height / 5))" "$work/light.png"
convert "$work/room.png" "$work/light.png" -compose soft-light -composite \
  -fill '#1c1612' -draw "rectangle 0,$floor $width,$((floor + 3))" \
  -sharpen 0x0.6 -strip -quality 84 -interlace JPEG -sampling-factor 4:2:0 "$out"

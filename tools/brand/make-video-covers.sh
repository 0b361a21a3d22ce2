#!/usr/bin/env bash
# Draws the brand films' carried cover pictures in public/assets/video/ (1280 x 720, JPEG): the
# industrial park, the high-gloss PMMA door demo, and the partner company's interview and
# partnership films. Each is a lit interior in the brand's colours, without text.
set -euo pipefail
out="$(dirname "$0")/../../public/assets/video"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
width=1280
height=720

# A soft light falling from (x, y) over the whole picture.
light() {
  convert -size ${width}x${height} radial-gradient:'#fff1da-#2a2622' \
    -distort SRT "0,0 $3 0 $1,$2" "$work/light.png"
}

finish() {
  convert "$1" "$work/light.png" -compose soft-light -composite \
    -sharpen 0x0.5 -strip -quality 84 -interlace JPEG -sampling-factor 4:2:0 "$out/$2"
}

# Industrial park: a hall of concrete, roof light bands, and rows of machine blocks.
convert -size ${width}x${height} -seed 3 plasma:fractal -colorspace gray -blur 0x3 \
  -auto-level +level-colors '#3b3834','#8d877d' "$work/concrete.png"
draw=()
for ((x = 40; x < width; x += 160)); do
  draw+=(-fill '#f6e8cf' -draw "rectangle $x,40 $((x + 110)),52")
done
for ((x = 70; x < width; x += 230)); do
  draw+=(-fill '#23201c' -draw "rectangle $x,430 $((x + 150)),600")
  draw+=(-fill '#bd7b43' -draw "rectangle $x,430 $((x + 150)),438")
  draw+=(-fill '#4a453e' -draw "rectangle $((x + 18)),460 $((x + 132)),520")
done
draw+=(-fill '#1c1916' -draw "rectangle 0,600 $width,$height")
convert "$work/concrete.png" "${draw[@]}" "$work/park.png"
light $((width / 2)) 60 1.5
finish "$work/park.png" industrial-park.jpg

# PMMA demo: three high-gloss door panels with mirrored light streaks, on a dark stone base.
convert -size ${width}x${height} gradient:'#1a1613-#0d0b0a' "$work/pmma-base.png"
draw=()
for i in 0 1 2; do
  x=$((250 + i * 270))
  draw+=(-fill '#e9e3d8' -draw "roundrectangle $x,90 $((x + 240)),640 6,6")
  draw+=(-fill '#ffffff' -draw "polygon $((x + 30)),90 $((x + 80)),90 $((x + 20)),640 $((x - 30 + 30)),640")
  draw+=(-fill '#c9bfb0' -draw "rectangle $((x + 200)),330 $((x + 208)),420")
done
convert "$work/pmma-base.png" "${draw[@]}" -blur 0x0.8 "$work/pmma.png"
light 380 120 1.7
finish "$work/pmma.png" pmma-demo.jpg

# Partner interview: a walnut studio wall, a lounge chair silhouette and a warm floor lamp.
convert -size ${width}x${height} -seed 17 plasma:fractal -colorspace gray -blur 0x2 \
  -motion-blur 0x80+90 -auto-level +level-colors '#2e1d12','#7a5232' "$work/walnut.png"
convert "$work/walnut.png" \
  -fill '#1b120c' -draw "rectangle 0,560 $width,$height" \
  -fill '#15100c' -draw "roundrectangle 520,380 800,560 30,30" \
  -fill '#15100c' -draw "roundrectangle 540,300 780,420 40,40" \
  -fill '#3a2a1e' -draw "rectangle 930,180 936,560" \
  -fill '#f5d9a8' -draw "ellipse 933,170 60,34 0,360" \
  "$work/interview.png"
light 933 170 1.2
finish "$work/interview.png" hestral-interview.jpg

# Partnership: two material walls meeting, stone on the left and oak on the right.
convert -size $((width / 2))x${height} -seed 23 plasma:fractal -colorspace gray -blur 0x4 \
  -auto-level +level-colors '#6b665f','#d8d2c7' "$work/stone.png"
convert -size $((width / 2))x${height} -seed 29 plasma:fractal -colorspace gray -blur 0x2 \
  -motion-blur 0x90+90 -auto-level +level-colors '#6a4426','#c08a57' "$work/oak.png"
convert "$work/stone.png" "$work/oak.png" +append \
  -fill '#201a15' -draw "rectangle $((width / 2 - 3)),0 $((width / 2 + 3)),$height" \
  -fill '#1c1713' -draw "rectangle 0,600 $width,$height" \
  "$work/partnership.png"
light $((width / 2)) 80 1.6
finish "$work/partnership.png" hestral-partnership.jpg

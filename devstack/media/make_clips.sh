#!/bin/sh
# Turns the generated stills into short playable films: H.264/AAC in MP4 and VP8/Vorbis in
# WebM, four seconds each, a slow push-in over the still with a soft tone.
# Usage: make_clips.sh MEDIA_DIR   (reads MEDIA_DIR/stills/*.jpg, writes MEDIA_DIR/*.mp4|webm)
set -eu
media=$1
for still in "$media"/stills/*.jpg; do
    name=$(basename "$still" .jpg)
    case "$name" in
        portrait-*) size=360x640 ;;
        *) size=640x360 ;;
    esac
    w=${size%x*}
    h=${size#*x}
    filter="scale=$((w * 2)):$((h * 2)),zoompan=z='min(zoom+0.0015,1.2)':d=100:s=$size:fps=25,format=yuv420p"
    ffmpeg -nostdin -loglevel error -y -loop 1 -i "$still" \
        -f lavfi -i "sine=frequency=220:sample_rate=44100" -t 4 \
        -vf "$filter" -c:v libx264 -profile:v baseline -preset veryfast -crf 28 \
        -c:a aac -b:a 64k -af "volume=0.15" -movflags +faststart -shortest \
        -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
        "$media/$name.mp4.tmp.mp4"
    mv "$media/$name.mp4.tmp.mp4" "$media/$name.mp4"
    ffmpeg -nostdin -loglevel error -y -loop 1 -i "$still" \
        -f lavfi -i "sine=frequency=220:sample_rate=44100" -t 4 \
        -vf "$filter" -c:v libvpx -deadline realtime -cpu-used 8 -b:v 600k \
        -c:a libvorbis -b:a 64k -af "volume=0.15" -shortest \
        -map_metadata -1 -fflags +bitexact \
        "$media/$name.webm.tmp.webm"
    mv "$media/$name.webm.tmp.webm" "$media/$name.webm"
done
# HLS segments (MPEG-TS, two seconds each) for the video-on-demand playlists and the
# factory cameras' live playlists, cut from the first landscape and portrait films.
for name in landscape-1 portrait-1; do
    mkdir -p "$media/hls/$name"
    ffmpeg -nostdin -loglevel error -y -i "$media/$name.mp4" -c copy -f hls -hls_time 2 \
        -hls_list_size 0 -hls_segment_filename "$media/hls/$name/segment-%d.ts" \
        "$media/hls/$name/index.m3u8"
done
touch "$media/clips.stamp"

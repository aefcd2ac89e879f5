#!/bin/sh
# Makes the three onboarding videos (resources/onboarding_0.mp4 … onboarding_2.mp4) from the
# preset dances' preview clips, which are our own renders of the preset avatar dancing (see
# ../README.md): eight seconds of each, 360 x 640 at 15 fps, H.264 (CRF 30) with the dance's
# music as 64 kbit/s AAC, no metadata and FFmpeg's bit-exact flags, so a second run with the
# same FFmpeg gives the same files. Each file stays far below 2 MB.
#
#   tools/assets/onboarding/make_onboarding.sh            # writes into resources/
#   tools/assets/onboarding/make_onboarding.sh OUT_DIR    # writes elsewhere
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
previews="$root/resources/storage/animations/_v1_0_0/preview"
out=${1:-"$root/resources"}
mkdir -p "$out"

# page  dance           start (s)
set -- 0 korvane_groove 2 \
       1 korvane_sway   4 \
       2 korvane_bounce 3
while [ $# -ge 3 ]; do
    page=$1 dance=$2 start=$3
    shift 3
    ffmpeg -nostdin -loglevel error -y -ss "$start" -t 8 -i "$previews/$dance.mp4" \
        -map 0:v:0 -map 0:a:0 -map_metadata -1 -map_chapters -1 \
        -vf "scale=360:640:flags=bicubic,fps=15,format=yuv420p" \
        -c:v libx264 -preset slow -crf 30 -profile:v main -g 30 -threads 1 \
        -x264-params "bframes=2:scenecut=0" \
        -c:a aac -b:a 64k -ac 2 -ar 44100 \
        -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
        -movflags +faststart \
        "$out/onboarding_$page.mp4"
    size=$(stat -c %s "$out/onboarding_$page.mp4")
    if [ "$size" -ge 2000000 ]; then
        echo "onboarding_$page.mp4 is $size bytes: too large" >&2
        exit 1
    fi
    echo "onboarding_$page.mp4: $size bytes"
done

#!/bin/sh
# Makes resources/scanning_tutorial.mp4, the scanning tutorial's looping video, from our own
# renders of the preset avatar (tests/data/vision/body_front.png and body_back.png, made by
# build/tests/support/render-test-photos): the front view, then the back view, three seconds
# each with a short cross-fade, 360 x 640, H.264, no sound. PHOTOS names another folder of
# the two photos (build/tests/support/render-test-photos <folder> makes them with the
# current renderer without touching the vision tests' data).
#
# Usage: [PHOTOS=folder] tools/assets/avatar_screens/tutorial_video.sh [output.mp4]
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
PHOTOS=${PHOTOS:-"$ROOT/tests/data/vision"}
OUT=${1:-"$ROOT/resources/scanning_tutorial.mp4"}
ffmpeg -loglevel error -y \
  -loop 1 -t 3.5 -framerate 24 -i "$PHOTOS/body_front.png" \
  -loop 1 -t 3.5 -framerate 24 -i "$PHOTOS/body_back.png" \
  -filter_complex "[0:v]scale=360:640,setsar=1[a];[1:v]scale=360:640,setsar=1[b];[a][b]xfade=transition=fade:duration=0.5:offset=3,format=yuv420p[v]" \
  -map "[v]" -c:v libx264 -preset slow -crf 32 -an -movflags +faststart \
  -fflags +bitexact -flags:v +bitexact -map_metadata -1 "$OUT"
echo "wrote $OUT"

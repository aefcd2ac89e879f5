#!/bin/sh
# Makes tests/data/capture/avatar_turning.mp4, the camera clip of the avatar-capture tests:
# our own renders of the preset avatar (build/tests/support/render-avatar-views clip, the
# timeline in tests/support/avatar_camera_clip.h) as a 360 x 640 H.264 video at 10 frames a
# second, no sound. Build first; the script prints what the detectors find on each held pose.
#
# Usage: tools/assets/avatar_screens/camera_clip.sh [build folder] [output.mp4]
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
BUILD=${1:-"$ROOT/build"}
OUT=${2:-"$ROOT/tests/data/capture/avatar_turning.mp4"}
FRAMES=$(mktemp -d)
trap 'rm -rf "$FRAMES"' EXIT
"$BUILD/tests/support/render-avatar-views" clip "$FRAMES"
ffmpeg -loglevel error -y -framerate 10 -i "$FRAMES/frame_%04d.png" \
  -vf format=yuv420p -c:v libx264 -preset slow -crf 26 -g 20 -an -movflags +faststart \
  -fflags +bitexact -flags:v +bitexact -map_metadata -1 "$OUT"
ls -l "$OUT"

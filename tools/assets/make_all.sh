#!/usr/bin/env bash
# Regenerates every resource made by this folder's tooling; see README.md.
# Usage: tools/assets/make_all.sh [--fast]   (--fast: fewer render samples, for trying changes)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
WORK=${ASSETS_WORK:-$HERE/.work}
RES=$ROOT/resources
STORE=$RES/storage/animations/_v1_0_0
SOURCE=/usr/share/assimp/models/X/BCN_Epileptic.X
PY=/usr/bin/python3
PREVIEW_FPS=15
PREVIEW_SAMPLES=12
if [[ "${1:-}" == "--fast" ]]; then PREVIEW_SAMPLES=2; fi

for tool in blender assimp sox ffmpeg "$PY"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see tools/assets/README.md)" >&2; exit 1; }
done
[[ -f "$SOURCE" ]] || { echo "missing $SOURCE (apt-get install assimp-testmodels)" >&2; exit 1; }

mkdir -p "$WORK/logs" "$STORE"/{animation_password_zip,sound,preview,cover}

# Runs a step quietly; its output goes to a log that is shown when it fails.
step() {
  local name=$1; shift
  echo "== $name"
  if ! "$@" </dev/null >"$WORK/logs/$name.log" 2>&1; then
    tail -n 40 "$WORK/logs/$name.log" >&2
    echo "step $name failed (log: $WORK/logs/$name.log)" >&2
    exit 1
  fi
}
# A fixed hash seed keeps the object ids in Blender's FBX output the same from run to run.
blender_run() { PYTHONHASHSEED=0 blender -b --python-use-system-env --python-exit-code 1 "$@"; }
FFMPEG=(ffmpeg -nostdin -y -loglevel error)
# output options that keep the files free of tool versions and dates
CLEAN=(-map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact)

step source assimp export "$SOURCE" "$WORK/source.json" -fassjson
step rig blender_run --factory-startup -P "$HERE/build_rig.py" -- "$WORK/source.json" "$WORK/rig.blend"
step avatar blender_run "$WORK/rig.blend" -P "$HERE/export_fbx.py" -- avatar "$RES/dorel_qubo_lie.fbx"
step reference blender_run "$WORK/rig.blend" -P "$HERE/export_fbx.py" -- reference "$RES/mirtan_T_pose_fixed.fbx"
step apose blender_run "$WORK/rig.blend" -P "$HERE/export_fbx.py" -- apose "$RES/mirtan_A_pose_fixed.fbx"
# resources/thumbnail.png comes from the app's own renderer: avatar_screens/thumbnail.sh

CHECKS=(avatar "$RES/dorel_qubo_lie.fbx" reference "$RES/mirtan_T_pose_fixed.fbx"
        animation "$RES/mirtan_A_pose_fixed.fbx")
ANIMATIONS=("$RES/mirtan_A_pose_fixed.fbx")

while read -r style bpm seconds; do
  id=korvane_$style
  step "$id-fbx" blender_run "$WORK/rig.blend" -P "$HERE/export_fbx.py" -- dance "$WORK/$id.fbx" "$style" "$bpm" "$seconds"
  CHECKS+=(animation "$WORK/$id.fbx")
  ANIMATIONS+=("$WORK/$id.fbx")
  step "$id-zip" "$PY" "$HERE/pack_zip.py" "$RES/settings.json" /catalogue/animationArchivePassword \
    "$WORK/$id.fbx" "$STORE/animation_password_zip/$id.zip"
  step "$id-cover" "$PY" "$HERE/media.py" cover "$style" "$STORE/cover/$id.png"
  step "$id-music" "$PY" "$HERE/media.py" music "$style" "$WORK/$id.raw.wav"
  # light room reverb, -1 dB peak, short fade-out, exactly the dance's length
  step "$id-sox" sox -R "$WORK/$id.raw.wav" "$WORK/$id.wav" gain -3 reverb 20 50 40 gain -n -1 \
    fade t 0.01 "$seconds" 0.4 trim 0 "$seconds"
  # the sound file carries a still video track: the merge pairs video tracks from it
  step "$id-sound" "${FFMPEG[@]}" -loop 1 -framerate 30 -i "$STORE/cover/$id.png" -i "$WORK/$id.wav" \
    -map 0:v -map 1:a -t "$seconds" -c:v libx264 -preset veryslow -tune stillimage -crf 30 -pix_fmt yuv420p \
    -g 300 -c:a aac -b:a 128k -movflags +faststart "${CLEAN[@]}" "$STORE/sound/$id.mp4"
  rm -rf "$WORK/$id.frames"
  step "$id-frames" blender_run "$WORK/rig.blend" -P "$HERE/render_avatar.py" -- \
    "$WORK/$id.frames" 360 640 "dance:$style:$bpm:$seconds:$PREVIEW_FPS" --samples "$PREVIEW_SAMPLES"
  step "$id-preview" "${FFMPEG[@]}" -loop 1 -framerate "$PREVIEW_FPS" -i "$STORE/cover/$id.png" \
    -framerate "$PREVIEW_FPS" -i "$WORK/$id.frames/frame_%04d.png" -i "$WORK/$id.wav" \
    -filter_complex "[0:v]scale=360:640[bg];[bg][1:v]overlay=shortest=1,hqdn3d=4:3:6:4.5,format=yuv420p[v]" \
    -map "[v]" -map 2:a -t "$seconds" -c:v libx264 -preset slow -crf 30 -c:a aac -b:a 96k \
    -movflags +faststart "${CLEAN[@]}" "$STORE/preview/$id.mp4"
done < <("$PY" "$HERE/media.py" list)

step onboarding "$HERE/onboarding/make_onboarding.sh" "$RES"
step "avatar-screen-animations" "$PY" "$HERE/avatar_screens/lottie.py" "$RES/animations"
step "scanning-tutorial" "$HERE/avatar_screens/tutorial_video.sh" "$RES/scanning_tutorial.mp4"

echo "== checks"
"$PY" "$HERE/check_fbx.py" "${CHECKS[@]}"
"$PY" "$HERE/check_retarget.py" "$RES/dorel_qubo_lie.fbx" "$RES/mirtan_T_pose_fixed.fbx" "${ANIMATIONS[@]}"
"$PY" "$HERE/check_media.py" "$RES"

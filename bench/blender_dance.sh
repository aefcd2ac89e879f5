#!/usr/bin/env bash
# The same avatar dancing the same dance, rendered by Blender in background mode (Workbench,
# 720 x 1280, 450 frames) beside `korvane produce`, with the ratio of their wall times.
# Installs Blender when it is missing and this user may (scripts/setup does not: it is large
# and only this comparison uses it); without it the comparison is skipped and the script ends
# with success. Usage: bench/blender_dance.sh [build folder] [dance id]
set -uo pipefail
build="$(cd "${1:-build}" && pwd)"
dance="${2:-korvane_bounce}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
frames=450

if ! command -v blender >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing Blender for the comparison..."
    flock /tmp/apt.lock apt-get install -y -qq --no-install-recommends blender >/dev/null 2>&1 || true
  fi
fi
if ! command -v blender >/dev/null 2>&1; then
  echo "skipped: Blender is not available (apt-get install blender to run this comparison)"
  exit 0
fi

work="$(mktemp -d /tmp/korvane-blender-XXXXXX)"
trap 'rm -rf "$work"' EXIT
archive="$root/resources/storage/animations/_v1_0_0/animation_password_zip/$dance.zip"
python3 - "$root/resources/settings.json" "$archive" "$work" <<'PY' || { echo "cannot unpack the dance"; exit 1; }
import json, sys, zipfile
settings, archive, out = sys.argv[1:]
password = json.load(open(settings))["catalogue"]["animationArchivePassword"].encode()
zipfile.ZipFile(archive).extractall(out, pwd=password)
PY

start=$(date +%s.%N)
blender -b --factory-startup -P "$here/blender_dance.py" -- \
  "$root/resources/dorel_qubo_lie.fbx" "$work/$dance.fbx" \
  "$root/resources/storage/animations/_v1_0_0/cover/$dance.png" "$work/frames" 720 1280 "$frames" \
  > "$work/blender.log" 2>&1 || { echo "Blender failed:"; tail -20 "$work/blender.log"; exit 1; }
blender_wall=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')
rendered=$(ls "$work/frames" | wc -l)

start=$(date +%s.%N)
mkdir -p "$work/home"
KORVANE_HOME="$work/home" "$build/src/korvane" produce --dance "$dance" --output "$work/dance.mp4" \
  > /dev/null 2>&1 || { echo "korvane produce failed"; exit 1; }
korvane_wall=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')

printf 'Blender %s, Workbench, %d frames of 720x1280: %.1f s wall (%s)\n' \
  "$(blender --version 2>/dev/null | head -1 | cut -d' ' -f2)" "$rendered" "$blender_wall" \
  "$(grep blender-render-seconds "$work/blender.log" | cut -d' ' -f2) s of it rendering"
printf 'korvane produce (render, encode, merge with sound): %.1f s wall\n' "$korvane_wall"
awk -v a="$blender_wall" -v b="$korvane_wall" 'BEGIN { printf "Blender / korvane: %.1f\n", a / b }'

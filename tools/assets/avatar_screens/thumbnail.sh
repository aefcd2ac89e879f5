#!/bin/sh
# Makes resources/thumbnail.png, the preset avatar's tile in the avatar list (600 x 1000,
# transparent): the app's own thumbnail renderer draws the preset in its A-pose exactly as it
# draws a user's avatar, so both tiles have the same framing and light
# (build/tests/support/render-avatar-views thumbnail). Build first.
#
# Usage: tools/assets/avatar_screens/thumbnail.sh [build folder]
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
BUILD=${1:-"$ROOT/build"}
"$BUILD/tests/support/render-avatar-views" thumbnail "$ROOT/resources"

#!/bin/sh
# Makes the capture steps' example pictures resources/images/picBodyFront.png,
# picBodyBack.png, picFaceFront.png and picFaceProfile.png (264 x 264, shown at 132 points):
# our own renders of the preset avatar in its A-pose, head to toe from the front and from the
# back, and its face from the front and turned to one side
# (build/tests/support/render-avatar-views examples). Build first.
#
# Usage: tools/assets/avatar_screens/example_pictures.sh [build folder]
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
BUILD=${1:-"$ROOT/build"}
"$BUILD/tests/support/render-avatar-views" examples "$ROOT/resources/images"

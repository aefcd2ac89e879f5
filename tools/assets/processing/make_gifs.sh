#!/bin/sh
# Makes the processing screen's looping pictures resources/images/cat0.gif ... cat5.gif from
# our own preview renders of the preset dances (resources/storage/.../preview/korvane_*.mp4):
# two three-second stretches of each dance, cropped to the dancer's square, 200 x 200 at
# 10 frames a second, with a palette made for each clip. Each file stays well under 1 MB.
#
# Run from the repository root: tools/assets/processing/make_gifs.sh
set -eu
previews=resources/storage/animations/_v1_0_0/preview
out=resources/images
n=0
for dance in korvane_groove korvane_sway korvane_bounce; do
  for start in 2 9; do
    ffmpeg -v error -y -ss "$start" -t 3 -i "$previews/$dance.mp4" \
      -filter_complex "[0:v]crop=360:360:0:105,scale=200:200:flags=lanczos,fps=10,split[a][b];[a]palettegen=max_colors=64:stats_mode=diff[p];[b][p]paletteuse=dither=bayer:bayer_scale=4" \
      -loop 0 -fflags +bitexact "$out/cat$n.gif"
    n=$((n + 1))
  done
done
ls -l "$out"/cat*.gif

// A user of the movie layer includes the FFmpeg glue the layer links privately: fails, so
// FFmpeg's types stay behind the layers that decode and encode.
#include "platform/ffmpeg/ffmpeg.h"
#include "platform/media/movie_reader.h"

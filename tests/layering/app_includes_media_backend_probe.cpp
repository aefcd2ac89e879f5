// The app reaching the movie layer's encoder and decoder cores behind its readers and writers:
// must not compile.
#include "platform/media/movie_reader.h"

#include "platform/media/detail/reader_core.h"

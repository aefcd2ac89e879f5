/*
 * Maps each media kind to its name, falling back to "data" for a value outside the four cases, and
 * maps the two known containers to filename extensions; any other identifier gets none.
 */
#include "platform/media/media_types.h"

namespace platform::media {

std::string_view toString(MediaType type) {
    switch (type) {
        case MediaType::video:
            return "video";
        case MediaType::audio:
            return "audio";
        case MediaType::subtitle:
            return "subtitle";
        case MediaType::data:
            return "data";
    }
    return "data";
}

std::optional<std::string> MovieFileType::preferredFilenameExtension() const {
    if (*this == mp4()) return "mp4";
    if (*this == quickTimeMovie()) return "mov";
    return std::nullopt;
}

}  // namespace platform::media

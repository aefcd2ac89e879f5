#pragma once
// Pictures in the scene (textures, backgrounds) are the platform's decoded images, held
// through a shared pointer so that GPU copies can tell when the picture is gone.

#include <memory>

#include "platform/image/image.h"

namespace platform::scene {

using ImagePtr = std::shared_ptr<const platform::image::Image>;

inline ImagePtr share(platform::image::Image image) {
    return std::make_shared<const platform::image::Image>(std::move(image));
}

}  // namespace platform::scene

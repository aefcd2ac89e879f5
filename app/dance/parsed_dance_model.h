#pragma once
// A dance whose assets are on the device: the files of its preview clip, animation and
// sound track, its loaded background picture and its staging. Copies share the picture,
// which never changes after loading.

#include <filesystem>
#include <optional>
#include <string>

#include "app/dance/catalogue_documents.h"
#include "platform/image/image.h"

namespace korvane {

struct ParsedDanceModel {
    std::string id;  // the dance's name
    std::filesystem::path previewURL;
    std::filesystem::path animationURL;
    platform::image::Image backgroundImage;
    std::filesystem::path soundUrl;
    std::optional<SceneParameters> sceneParameters;
};

}  // namespace korvane

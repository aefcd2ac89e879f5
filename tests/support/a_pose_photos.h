#pragma once
// Photos of the app's preset avatar in its A-pose (arms away from the body, so the wrists
// show), rendered offscreen for the programs that make committed test files: the avatar stands
// on the floor before a plain warm-grey wall, lit from in front of and above the side the camera
// sees. Call platform::scene::prepareProcessForRendering() first; renders on the calling thread.
//
//   auto photos = photographAPose(assets, 720, 1280, {{0, {0, 0.95f, 2.25f}}});

#include <vector>

#include "app/dance/catalogue_documents.h"
#include "platform/base/result.h"
#include "platform/image/image.h"

namespace korvane::test {

class PresetAssets;

struct APoseShot {
    float turnDegrees = 0;      // the avatar's turn about the vertical axis; 180 shows its back
    CoordinatePosition camera;  // where the camera stands, looking along -z
};

// One photo of width x height per shot, in their order. Fails with the reason when the A-pose
// or the avatar cannot be loaded or a photo cannot be rendered.
platform::Result<std::vector<platform::image::Image>> photographAPose(
    const PresetAssets& assets, int width, int height, const std::vector<APoseShot>& shots);

}  // namespace korvane::test

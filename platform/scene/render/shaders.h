#pragma once
// GLSL ES 3.00 sources of the renderer's programs.

#include <string>

namespace platform::scene::render {

// Vertex attribute slots shared by every program.
enum AttributeSlot : unsigned {
    kPositionSlot = 0,
    kNormalSlot = 1,
    kTexCoordSlot = 2,
    kBoneIndexSlot = 3,
    kBoneWeightSlot = 4,
};

inline constexpr int kMaxOmniLights = 4;

// Surfaces: lighting models, textures, shadows; skinning in the shader up to `maxBones`.
std::string surfaceVertexShader(int maxBones);
std::string surfaceFragmentShader();
// Shadow-only surfaces (a floor that catches shadows): the surface vertex shader with this.
std::string shadowCatcherFragmentShader();
// Depth only, from the shadow-casting light.
std::string shadowVertexShader(int maxBones);
std::string shadowFragmentShader();
// A textured quad that fills the frame (the background image).
std::string backgroundVertexShader();
std::string backgroundFragmentShader();

}  // namespace platform::scene::render

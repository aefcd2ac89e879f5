#pragma once
// Light sources. Intensity follows the usual photometric scale of scene kits: 1000 is a
// light of full strength, so a light adds colour * intensity / 1000.

#include <cstdint>

#include "platform/base/geometry.h"

namespace platform::scene {

class Light {
  public:
    enum class Type { ambient, omni };
    enum class ShadowMode { forward, deferred, modulated };

    Type type = Type::omni;
    Color color = Color::white();
    float intensity = 1000.0f;
    // 0: no fall-off with distance; otherwise the light fades from attenuationStartDistance
    // to attenuationEndDistance with this exponent.
    float attenuationFalloffExponent = 2.0f;
    float attenuationStartDistance = 0.0f;
    float attenuationEndDistance = 0.0f;
    std::uint32_t categoryBitMask = ~0u;

    // Shadows. An omni light casts its shadow from its position towards the shadow
    // casters; shadowRadius softens the edge (in shadow-map texels).
    bool castsShadow = false;
    Color shadowColor = Color::black().withAlpha(0.5f);
    float shadowRadius = 3.0f;
    int shadowMapWidth = 1024;
    int shadowMapHeight = 1024;
    int shadowSampleCount = 1;
    float shadowBias = 1.0f;
    ShadowMode shadowMode = ShadowMode::forward;
    float maximumShadowDistance = 100.0f;
    float orthographicScale = 1.0f;
    bool automaticallyAdjustsShadowProjection = true;
};

}  // namespace platform::scene

/*
 * Builds the GLSL ES 3.00 source text of each of the renderer's programs from fixed pieces. The
 * surface and shadow vertex shaders share one input block, and a version line that also sizes the
 * bone array goes in front of it. The surface and shadow-catcher fragment shaders share one header
 * that holds the shadow test. The depth-only fragment shader and the background pair stand alone.
 * Each entry point returns a new string, and nothing here compiles or checks the sources.
 */
#include "platform/scene/render/shaders.h"

#include <initializer_list>
#include <string_view>

namespace platform::scene::render {

namespace {

// The version directive must be the first line of a source, so this header always leads. MAX_BONES
// sizes uBones, and a request below 1 is raised to 1 because a GLSL array needs at least one
// element: maxBones 0 gives MAX_BONES 1.
std::string skinningHeader(int maxBones) {
    return "#version 300 es\n#define MAX_BONES " + std::to_string(maxBones < 1 ? 1 : maxBones) +
           "\n";
}

// Attribute locations match AttributeSlot in shaders.h. When uSkinned is set, placement ignores
// uModel and blends four bone matrices by weight, so the node's own transform does not move the
// vertex. For example, weights (0.75, 0.25, 0, 0) give 0.75 * uBones[x] + 0.25 * uBones[y].
constexpr const char* kVertexInputs = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexCoord;
layout(location = 3) in uvec4 aBoneIndices;
layout(location = 4) in vec4 aBoneWeights;

uniform mat4 uModel;
uniform bool uSkinned;
uniform mat4 uBones[MAX_BONES];

// World position and the matrix that took the vertex there.
mat4 placement() {
    if (!uSkinned) return uModel;
    return aBoneWeights.x * uBones[aBoneIndices.x] + aBoneWeights.y * uBones[aBoneIndices.y] +
           aBoneWeights.z * uBones[aBoneIndices.z] + aBoneWeights.w * uBones[aBoneIndices.w];
}
)";

// Normals go through the inverse transpose of the placement's upper 3x3, which keeps them
// perpendicular under non-uniform scale or skinning; they are normalised per fragment. The shadow
// coordinate is the same world point seen from the casting light, passed on before the divide by
// w.
constexpr const char* kSurfaceVertexBody = R"(
uniform mat4 uViewProjection;
uniform mat4 uLightViewProjection;

out vec3 vWorldPosition;
out vec3 vNormal;
out vec2 vTexCoord;
out vec4 vShadowCoord;

void main() {
    mat4 toWorld = placement();
    vec4 world = toWorld * vec4(aPosition, 1.0);
    vWorldPosition = world.xyz;
    vNormal = transpose(inverse(mat3(toWorld))) * aNormal;
    vTexCoord = aTexCoord;
    vShadowCoord = uLightViewProjection * world;
    gl_Position = uViewProjection * world;
}
)";

// Inputs of every fragment shader that shows the shadow, and the shadow test itself.
constexpr const char* kShadowedFragmentHeader = R"(#version 300 es
precision highp float;
precision highp sampler2DShadow;

in vec3 vWorldPosition;
in vec3 vNormal;
in vec2 vTexCoord;
in vec4 vShadowCoord;

uniform int uShadowLight;  // index of the omni light that casts, or -1
uniform sampler2DShadow uShadowMap;    // filtered: four depth comparisons a tap
uniform sampler2DShadow uShadowInner;  // the same map unfiltered: one comparison a tap
uniform vec4 uShadowColor;
uniform float uShadowSpread;  // blur radius in shadow-map coordinates

out vec4 fragColor;

// A Poisson disk; its four outermost points first.
const vec2 kDisk[16] = vec2[](
    vec2(0.946, -0.769), vec2(0.975, 0.756), vec2(-0.814, 0.914), vec2(-0.815, -0.879),
    vec2(-0.942, -0.399), vec2(-0.094, -0.929), vec2(0.345, 0.294), vec2(-0.916, 0.458),
    vec2(-0.383, 0.277), vec2(0.443, -0.975), vec2(0.537, -0.474), vec2(-0.265, -0.419),
    vec2(0.792, 0.191), vec2(-0.242, 0.997), vec2(0.200, 0.786), vec2(0.144, -0.141));

// How much of the casting light is blocked here, 0...1. The disk turns from pixel to
// pixel (interleaved gradient noise), which trades the ghost copies of a few fixed taps
// for a fine grain. Where the rim of the disk is all lit or all shadowed, so is the rest
// (most of a frame): the inner taps are skipped. The rim's taps are filtered, so that
// where the soft edge begins does not step from texel to texel; the twelve inner ones,
// which only grade the edge, compare one texel each (a quarter of the work, and the
// turning disk hides the texels).
float shadowAmount() {
    if (uShadowLight < 0 || vShadowCoord.w <= 0.0) return 0.0;
    vec3 coord = vShadowCoord.xyz / vShadowCoord.w * 0.5 + 0.5;
    if (coord.x < 0.0 || coord.x > 1.0 || coord.y < 0.0 || coord.y > 1.0 || coord.z > 1.0) return 0.0;
    float depth = coord.z - 0.0005;
    float angle = 6.2831853 * fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
    mat2 turn = mat2(cos(angle), sin(angle), -sin(angle), cos(angle)) * uShadowSpread;
    float lit = 0.0;
    for (int i = 0; i < 4; ++i) lit += texture(uShadowMap, vec3(coord.xy + turn * kDisk[i], depth));
    if (lit >= 4.0) return 0.0;
    if (lit <= 0.0) return 1.0;
    for (int i = 4; i < 16; ++i) lit += texture(uShadowInner, vec3(coord.xy + turn * kDisk[i], depth));
    return 1.0 - lit / 16.0;
}
)";

// MODEL_CONSTANT returns the base colour before the shadow is read, so it is never shadowed. The
// other models add ambient light and a diffuse term for each light; Lambert adds nothing more,
// Blinn and Phong add a specular lobe, and MODEL_PHYSICAL adds a GGX highlight and takes its
// ambient from the base colour. Only the first uOmniCount lights count, at most MAX_OMNI of them.
// Attenuation example: start 2, end 10 and exponent 2 at distance 6 give t = 0.5 and a factor of
// 0.25.
constexpr const char* kSurfaceFragmentBody = R"(
#define MAX_OMNI 4
#define MODEL_BLINN 0
#define MODEL_PHONG 1
#define MODEL_LAMBERT 2
#define MODEL_CONSTANT 3
#define MODEL_PHYSICAL 4

uniform int uLightingModel;
uniform vec4 uDiffuse;
uniform bool uHasTexture;
uniform sampler2D uTexture;
uniform vec3 uAmbient;
uniform bool uLocksAmbient;
uniform vec3 uSpecular;
uniform float uShininess;
uniform float uRoughness;
uniform bool uDoubleSided;

uniform vec3 uCameraPosition;
uniform vec3 uAmbientLight;
uniform int uOmniCount;
uniform vec3 uOmniPosition[MAX_OMNI];
uniform vec3 uOmniColor[MAX_OMNI];
uniform vec3 uOmniAttenuation[MAX_OMNI];  // start, end, exponent (0: none)

float attenuation(int i, float distance) {
    vec3 a = uOmniAttenuation[i];
    if (a.z <= 0.0 || a.y <= a.x) return 1.0;
    float t = clamp((distance - a.x) / (a.y - a.x), 0.0, 1.0);
    return pow(1.0 - t, a.z);
}

void main() {
    vec4 base = uDiffuse;
    if (uHasTexture) base *= texture(uTexture, vTexCoord);
    if (uLightingModel == MODEL_CONSTANT) {
        fragColor = base;
        return;
    }
    vec3 n = normalize(vNormal);
    if (uDoubleSided && !gl_FrontFacing) n = -n;
    vec3 toEye = normalize(uCameraPosition - vWorldPosition);
    bool physical = uLightingModel == MODEL_PHYSICAL;
    vec3 ambientColor = (uLocksAmbient || physical) ? base.rgb : uAmbient;
    vec3 color = uAmbientLight * ambientColor;
    float shadow = shadowAmount() * uShadowColor.a;
    for (int i = 0; i < MAX_OMNI; ++i) {
        if (i >= uOmniCount) break;
        vec3 toLight = uOmniPosition[i] - vWorldPosition;
        float distance = length(toLight);
        vec3 l = toLight / max(distance, 1e-6);
        vec3 light = uOmniColor[i] * attenuation(i, distance);
        if (i == uShadowLight) light *= 1.0 - shadow;
        float nDotL = max(dot(n, l), 0.0);
        color += base.rgb * light * nDotL;
        if (nDotL <= 0.0) continue;
        vec3 h = normalize(l + toEye);
        if (uLightingModel == MODEL_BLINN) {
            color += uSpecular * light * pow(max(dot(n, h), 0.0), uShininess);
        } else if (uLightingModel == MODEL_PHONG) {
            color += uSpecular * light * pow(max(dot(reflect(-l, n), toEye), 0.0), uShininess);
        } else if (physical) {
            // GGX highlight of a dielectric (F0 = 0.04).
            float a2 = pow(uRoughness, 4.0);
            float nDotH = max(dot(n, h), 0.0);
            float d = a2 / (3.14159265 * pow(nDotH * nDotH * (a2 - 1.0) + 1.0, 2.0));
            float fresnel = 0.04 + 0.96 * pow(1.0 - max(dot(h, toEye), 0.0), 5.0);
            color += light * nDotL * d * fresnel * 0.25;
        }
    }
    fragColor = vec4(color, base.a);
}
)";

// A shadow-only surface: the shadow colour where the shadow falls, nothing elsewhere.
constexpr const char* kShadowCatcherFragmentBody = R"(
void main() {
    float shadow = shadowAmount() * uShadowColor.a;
    if (shadow < 0.002) discard;
    fragColor = vec4(uShadowColor.rgb, shadow);
}
)";

// Uses the same placement as the surfaces, so a skinned mesh casts the shadow of its posed shape.
constexpr const char* kShadowVertexBody = R"(
uniform mat4 uLightViewProjection;

void main() {
    gl_Position = uLightViewProjection * (placement() * vec4(aPosition, 1.0));
}
)";

// The empty body is enough, because the depth the rasteriser writes is the only output of the
// shadow pass.
constexpr const char* kShadowFragment = R"(#version 300 es
precision mediump float;
void main() {}
)";

// No vertex buffer is read: gl_VertexID 0 to 3 map to the corners (0,0), (1,0), (0,1) and (1,1),
// and z = 1 puts the quad at the far plane, behind everything else.
constexpr const char* kBackgroundVertex = R"(#version 300 es
uniform vec4 uTexRect;  // u0, v0, u1, v1 of the image shown
out vec2 vTexCoord;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    // corner.y = 0 is the top of the frame, which the renderer keeps at clip y = -1 so that
    // the frame reads back top-down.
    vTexCoord = mix(uTexRect.xy, uTexRect.zw, corner);
    gl_Position = vec4(corner.x * 2.0 - 1.0, corner.y * 2.0 - 1.0, 1.0, 1.0);
}
)";

// The picture is sampled as stored (sRGB) and handed to the sRGB frame in linear light, so
// that it lands there with the pixels it has.
constexpr const char* kBackgroundFragment = R"(#version 300 es
precision highp float;
in vec2 vTexCoord;
uniform sampler2D uImage;
out vec4 fragColor;
void main() {
    vec4 c = texture(uImage, vTexCoord);
    vec3 low = c.rgb / 12.92;
    vec3 high = pow((c.rgb + 0.055) / 1.055, vec3(2.4));
    fragColor = vec4(mix(low, high, step(0.04045, c.rgb)), c.a);
}
)";

// One shader source from its parts. Appending into one string, rather than adding literals to
// a temporary, also keeps g++ 12 from a false -Warray-bounds alarm in its inlined string moves.
std::string joinedSource(std::initializer_list<std::string_view> parts) {
    std::string source;
    // Parts are appended in the order given, so the part that carries the version line must come
    // first.
    for (auto part : parts) source += part;
    return source;
}

}  // namespace

std::string surfaceVertexShader(int maxBones) {
    return skinningHeader(maxBones) + kVertexInputs + kSurfaceVertexBody;
}
std::string surfaceFragmentShader() {
    return joinedSource({kShadowedFragmentHeader, kSurfaceFragmentBody});
}
// Fragments with less than 0.002 shadow are discarded, so the frame is left untouched where no
// shadow falls. Elsewhere the fragment carries the shadow colour with the shadow amount as its
// alpha.
std::string shadowCatcherFragmentShader() {
    return joinedSource({kShadowedFragmentHeader, kShadowCatcherFragmentBody});
}
std::string shadowVertexShader(int maxBones) {
    return skinningHeader(maxBones) + kVertexInputs + kShadowVertexBody;
}
std::string shadowFragmentShader() {
    return kShadowFragment;
}
std::string backgroundVertexShader() {
    return kBackgroundVertex;
}
// The shader applies the sRGB decoding curve: a stored 0.5 becomes about 0.214, and values below
// 0.04045 are divided by 12.92.
std::string backgroundFragmentShader() {
    return kBackgroundFragment;
}

}  // namespace platform::scene::render

#include "platform/scene/offscreen_renderer.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <GLES3/gl3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/base/stage_timings.h"
#include "platform/dispatch/thread_priority.h"
#include "platform/image/pixel_buffer.h"
#include "platform/scene/render/frame.h"
#include "platform/scene/render/gl_context.h"
#include "platform/scene/render/gl_program.h"
#include "platform/scene/render/gpu_cache.h"
#include "platform/scene/render/shaders.h"
#include "platform/scene/skinner.h"

namespace platform::scene {

using namespace render;

namespace {

constexpr int kMaxShaderBones = 256;
constexpr float kShadowReach = 200.0f;
// The shadow map is drawn at most this wide. The soft edge spans shadowRadius texels of the
// light's own map size (1024 on the stage): its taps land where they would on that map, and
// a texel of this one is still far narrower than the edge (30 texels of 1024 by default, 16
// in the catalogue). Measured at 720 x 1280 on llvmpipe: about 2 ms of CPU a frame less than
// 1024 x 1024, of some 10 ms the shadow costs.
constexpr int kShadowMapMostSize = 512;
// For the shadow's bounds only: every n-th vertex of a shader-skinned mesh is skinned on
// the CPU, so that the bounds cost a few thousand vertices at most.
constexpr size_t kBoundsSamples = 2048;

// The driver's turns. Mesa rasterises the passes of every context of the process on one
// set of threads, first handed over, first drawn: a background pass handed over while a
// foreground frame is under way would hold that frame up by all of its drawing.
class DriverTurns {
  public:
    static DriverTurns& shared() {
        static auto* turns = new DriverTurns();  // never destroyed: renderers may outlive statics
        return *turns;
    }

    void foregroundBegins() {
        std::lock_guard lock(mutex_);
        ++foreground_;
    }

    void foregroundEnds() {
        {
            std::lock_guard lock(mutex_);
            --foreground_;
        }
        changed_.notify_all();
    }

    // Returns once no foreground frame is under way.
    void waitForForeground() {
        std::unique_lock lock(mutex_);
        if (foreground_ == 0) return;
        ++waiting_;
        changed_.wait(lock, [&] { return foreground_ == 0; });
        --waiting_;
    }

    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int foreground_ = 0;
    int waiting_ = 0;
};

// A foreground frame under way for the scope's life.
class ForegroundFrame {
  public:
    explicit ForegroundFrame(bool foreground) : foreground_(foreground) {
        if (foreground_) DriverTurns::shared().foregroundBegins();
    }
    ~ForegroundFrame() {
        if (foreground_) DriverTurns::shared().foregroundEnds();
    }
    ForegroundFrame(const ForegroundFrame&) = delete;
    ForegroundFrame& operator=(const ForegroundFrame&) = delete;

  private:
    bool foreground_;
};

// The priority a renderer made on the calling thread draws at by default: background on a
// thread lowered below the program's own priority (which need not be 0: `nice make test`).
RenderPriority priorityOfThisThread() {
    return dispatch::currentThreadNice() > dispatch::programNice() ? RenderPriority::background
                                                                   : RenderPriority::foreground;
}

bool isBlended(const Material& material) {
    return material.lightingModel == LightingModel::shadowOnly ||
           material.diffuse.color().alpha < 1.0f;
}

// How one item is fed to the programs this frame.
struct PreparedItem {
    const DrawItem* item = nullptr;
    GLuint vertexArray = 0;
    bool shaderSkinned = false;
    Mat4 model{1};
    std::vector<Mat4> bones;
    const std::vector<ElementRange>* elements = nullptr;
};

}  // namespace

SkinningMode defaultSkinningMode() {
    return SkinningMode::cpu;
}

void prepareProcessForRendering() {
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
        mallopt(M_TOP_PAD, 64 * 1024 * 1024);
    });
}

void releaseFreedRenderingMemory() {
    ::malloc_trim(0);
}

void useShaderCacheFolder(const std::filesystem::path& folder) {
    if (std::getenv("MESA_SHADER_CACHE_DIR") || std::getenv("MESA_GLSL_CACHE_DIR")) return;
    ::setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 1);
    ::setenv("MESA_GLSL_CACHE_DIR", folder.c_str(), 1);
}

struct OffscreenRenderer::Impl {
    RendererOptions options;
    RenderPriority priority = RenderPriority::foreground;
    std::thread::id thread = std::this_thread::get_id();
    std::unique_ptr<GlContext> context;
    GpuCache cache;
    GlProgram surface;
    GlProgram catcher;
    GlProgram shadow;
    GlProgram background;
    GLuint framebuffer = 0, colorBuffer = 0, depthBuffer = 0;
    GLuint shadowFramebuffer = 0, shadowTexture = 0;
    // Reads the shadow map unfiltered (texture unit 2), for the shadow's inner taps.
    GLuint nearestShadowSampler = 0;
    int shadowWidth = 0, shadowHeight = 0;
    // The part of the frame drawn and read back (pixels, top row first).
    int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
    // The background image as drawn over the clear colour, composed once: a frame starts
    // as a copy of it instead of filtering the image over the whole frame again.
    struct ComposedBackground {
        ImagePtr image;
        Color clear;
        GLuint framebuffer = 0, colorBuffer = 0;
    };
    ComposedBackground composed;
    GLuint emptyVertexArray = 0;
    GLuint areaArray = 0, areaBuffer = 0;  // the part of a shadow-only floor that can show a shadow
    int maxBones = 0;

    // This frame's shadow, for the floors that show nothing else.
    struct FrameShadow {
        bool cast = false;
        Mat4 lightViewProjection{1};
        CasterSamples casters;
        float reach = 0;  // how far from its point a shadow test reads the map (texture units)
    };
    FrameShadow frameShadow;

    ~Impl() {
        if (!context) return;
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &colorBuffer);
        glDeleteRenderbuffers(1, &depthBuffer);
        glDeleteFramebuffers(1, &shadowFramebuffer);
        glDeleteTextures(1, &shadowTexture);
        glDeleteSamplers(1, &nearestShadowSampler);
        glDeleteVertexArrays(1, &emptyVertexArray);
        glDeleteVertexArrays(1, &areaArray);
        glDeleteBuffers(1, &areaBuffer);
        glDeleteFramebuffers(1, &composed.framebuffer);
        glDeleteRenderbuffers(1, &composed.colorBuffer);
    }

    Status setUp() {
        GLint vertexUniforms = 0;
        glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vertexUniforms);
        maxBones = std::clamp((vertexUniforms - 32) / 4, 1, kMaxShaderBones);
        auto surfaceProgram =
            GlProgram::build(surfaceVertexShader(maxBones), surfaceFragmentShader());
        if (!surfaceProgram) return fail(surfaceProgram.error());
        surface = std::move(surfaceProgram).value();
        auto catcherProgram =
            GlProgram::build(surfaceVertexShader(maxBones), shadowCatcherFragmentShader());
        if (!catcherProgram) return fail(catcherProgram.error());
        catcher = std::move(catcherProgram).value();
        auto shadowProgram = GlProgram::build(shadowVertexShader(maxBones), shadowFragmentShader());
        if (!shadowProgram) return fail(shadowProgram.error());
        shadow = std::move(shadowProgram).value();
        auto backgroundProgram =
            GlProgram::build(backgroundVertexShader(), backgroundFragmentShader());
        if (!backgroundProgram) return fail(backgroundProgram.error());
        background = std::move(backgroundProgram).value();

        glGenSamplers(1, &nearestShadowSampler);
        glSamplerParameteri(nearestShadowSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(nearestShadowSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(nearestShadowSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(nearestShadowSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(nearestShadowSampler, GL_TEXTURE_COMPARE_MODE,
                            GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(nearestShadowSampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colorBuffer);
        glGenRenderbuffers(1, &depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, options.width, options.height);
        glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, options.width, options.height);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  colorBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  depthBuffer);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            return fail("the offscreen framebuffer is incomplete");
        }
        glGenVertexArrays(1, &emptyVertexArray);
        glGenVertexArrays(1, &areaArray);
        glGenBuffers(1, &areaBuffer);
        glBindVertexArray(areaArray);
        glBindBuffer(GL_ARRAY_BUFFER, areaBuffer);
        glBufferData(GL_ARRAY_BUFFER, 4 * 8 * sizeof(float), nullptr, GL_STREAM_DRAW);
        constexpr GLsizei stride = 8 * sizeof(float);
        glEnableVertexAttribArray(kPositionSlot);
        glVertexAttribPointer(kPositionSlot, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(kNormalSlot);
        glVertexAttribPointer(kNormalSlot, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(kTexCoordSlot);
        glVertexAttribPointer(kTexCoordSlot, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(6 * sizeof(float)));
        glBindVertexArray(0);
        return {};
    }

    // The frame's buffers hold sRGB: what is drawn into them is linear light, encoded on
    // the way in (blending happens in linear light), so a clear colour is decoded first.
    static void clearColorTo(Color color) {
        const Vec4 linear = linearColor(color);
        glClearColor(linear.r, linear.g, linear.b, linear.a);
    }

    bool drawsPart() const { return areaWidth != options.width || areaHeight != options.height; }

    // Keeps drawing inside the read-back area. The frame is drawn upside down (see render),
    // so its rows count from the top as the area's do.
    void limitToArea() {
        if (!drawsPart()) return;
        glEnable(GL_SCISSOR_TEST);
        glScissor(areaX, areaY, areaWidth, areaHeight);
    }

    void ensureShadowMap(int width, int height) {
        width = std::min(std::clamp(width, 64, 4096), kShadowMapMostSize);
        height = std::min(std::clamp(height, 64, 4096), kShadowMapMostSize);
        if (shadowTexture && width == shadowWidth && height == shadowHeight) return;
        if (!shadowTexture) {
            glGenTextures(1, &shadowTexture);
            glGenFramebuffers(1, &shadowFramebuffer);
        }
        glBindTexture(GL_TEXTURE_2D, shadowTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture,
                               0);
        shadowWidth = width;
        shadowHeight = height;
    }

    // Skins on the CPU where asked (or where the shader has too few bone slots) and picks
    // the vertex array of every item; gathers points of the shadow casters on the way.
    std::vector<PreparedItem> prepare(const FrameContents& frame, CasterSamples& casters) {
        std::vector<PreparedItem> prepared;
        prepared.reserve(frame.items.size());
        std::vector<Vec3> positions, normals;
        for (const DrawItem& item : frame.items) {
            PreparedItem p;
            p.item = &item;
            p.elements = &cache.geometry(item.geometry).elements;
            const bool mesh = item.geometry->kind() == Geometry::Kind::mesh;
            const bool casts =
                mesh && item.node->isCastingShadow() && item.geometry->firstMaterial() &&
                item.geometry->firstMaterial()->lightingModel != LightingModel::shadowOnly;
            if (item.skinner && mesh) {
                std::vector<Mat4> bones = item.skinner->boneMatrices(true);
                const auto& sources = item.geometry->sources();
                if (options.skinning == SkinningMode::shader && int(bones.size()) <= maxBones) {
                    p.shaderSkinned = true;
                    p.vertexArray = cache.skinnedVertexArray(item.geometry, *item.skinner);
                    if (casts) addSampledPoints(*item.skinner, bones, sources.positions, casters);
                    p.bones = std::move(bones);
                } else {
                    item.skinner->skin(bones, sources.positions, &sources.normals, positions,
                                       &normals);
                    p.vertexArray = cache.uploadSkinned(*item.skinner, item.skinner, item.geometry,
                                                        positions, normals);
                    if (casts) casters.addPoints(positions);
                }
            } else {
                p.vertexArray = cache.geometry(item.geometry).vertexArray;
                p.model = item.world;
                if (casts) casters.addBox(item.geometry->boundingBox().transformed(item.world));
            }
            prepared.push_back(std::move(p));
        }
        return prepared;
    }

    static void addSampledPoints(const Skinner& skinner, const std::vector<Mat4>& bones,
                                 const std::vector<Vec3>& positions, CasterSamples& casters) {
        const size_t step = std::max<size_t>(1, positions.size() / kBoundsSamples);
        std::vector<Vec3> sample, skinned;
        SkinWeights weights;
        for (size_t v = 0; v < positions.size(); v += step) {
            sample.push_back(positions[v]);
            weights.boneIndices.push_back(skinner.weights().boneIndices[v]);
            weights.weights.push_back(skinner.weights().weights[v]);
        }
        Skinner sampled({}, {}, std::make_shared<const SkinWeights>(std::move(weights)));
        sampled.skin(bones, sample, nullptr, skinned, nullptr);
        BoundingBox sampledBox;
        for (const Vec3& v : skinned) sampledBox.add(v);
        if (sampledBox.empty) return;
        casters.addPoints(skinned);
        // A little room for the vertices that were not sampled.
        const Vec3 margin = (sampledBox.max - sampledBox.min) * 0.05f;
        casters.bounds.add(sampledBox.min - margin);
        casters.bounds.add(sampledBox.max + margin);
    }

    static void setItemUniforms(GlProgram& program, const PreparedItem& p) {
        glUniform1i(program.uniform("uSkinned"), p.shaderSkinned ? 1 : 0);
        glUniformMatrix4fv(program.uniform("uModel"), 1, GL_FALSE, glm::value_ptr(p.model));
        if (p.shaderSkinned && !p.bones.empty()) {
            glUniformMatrix4fv(program.uniform("uBones[0]"), GLsizei(p.bones.size()), GL_FALSE,
                               glm::value_ptr(p.bones.front()));
        }
    }

    void drawShadowMap(const std::vector<PreparedItem>& prepared, const Mat4& lightViewProjection,
                       const Light& light) {
        ensureShadowMap(light.shadowMapWidth, light.shadowMapHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer);
        glViewport(0, 0, shadowWidth, shadowHeight);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(2.0f, 4.0f);
        shadow.use();
        glUniformMatrix4fv(shadow.uniform("uLightViewProjection"), 1, GL_FALSE,
                           glm::value_ptr(lightViewProjection));
        for (const PreparedItem& p : prepared) {
            const auto& materials = p.item->geometry->materials;
            if (p.item->geometry->kind() != Geometry::Kind::mesh ||
                !p.item->node->isCastingShadow())
                continue;
            setItemUniforms(shadow, p);
            glBindVertexArray(p.vertexArray);
            for (size_t e = 0; e < p.elements->size(); ++e) {
                const MaterialPtr& material =
                    materials.empty() ? nullptr : materials[e % materials.size()];
                if (material && material->lightingModel == LightingModel::shadowOnly) continue;
                const ElementRange& range = (*p.elements)[e];
                glDrawElements(GL_TRIANGLES, range.count, GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(range.offset));
            }
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    void drawBackground(const ImagePtr& image) {
        if (!image || image->empty()) return;
        const float imageAspect = float(image->width()) / float(image->height());
        const float frameAspect = float(options.width) / float(options.height);
        // The picture fills the frame along one side; drawn at its size or larger, it needs
        // no smaller levels.
        const float scale = imageAspect > frameAspect ? float(options.height) / image->height()
                                                      : float(options.width) / image->width();
        Vec4 rect(0, 0, 1, 1);
        if (imageAspect > frameAspect) {
            const float span = frameAspect / imageAspect;
            rect.x = (1 - span) / 2;
            rect.z = rect.x + span;
        } else {
            const float span = imageAspect / frameAspect;
            rect.y = (1 - span) / 2;
            rect.w = rect.y + span;
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        background.use();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D,
                      cache.texture(image, GpuCache::TextureUse::authored, scale < 1.0f));
        glUniform1i(background.uniform("uImage"), 0);
        glUniform4f(background.uniform("uTexRect"), rect.x, rect.y, rect.z, rect.w);
        glBindVertexArray(emptyVertexArray);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // Clears the frame to `clear` and shows the background image over it. The first frame
    // with an image composes it into a framebuffer of its own; the frames after it copy that
    // (the same pixels the quad would give, at the cost of a copy). Leaves the frame's
    // framebuffer bound.
    void drawComposedBackground(const ImagePtr& image, Color clear) {
        if (composed.image != image || composed.clear != clear) {
            // The whole frame: a later area may show any part of it.
            glDisable(GL_SCISSOR_TEST);
            if (!composed.framebuffer) {
                glGenFramebuffers(1, &composed.framebuffer);
                glGenRenderbuffers(1, &composed.colorBuffer);
                glBindRenderbuffer(GL_RENDERBUFFER, composed.colorBuffer);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, options.width,
                                      options.height);
                glBindFramebuffer(GL_FRAMEBUFFER, composed.framebuffer);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                          composed.colorBuffer);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, composed.framebuffer);
            clearColorTo(clear);
            glClear(GL_COLOR_BUFFER_BIT);
            drawBackground(image);
            composed.image = image;
            composed.clear = clear;
            limitToArea();
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, composed.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glBlitFramebuffer(0, 0, options.width, options.height, 0, 0, options.width, options.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
    }

    // The uniforms the surface and shadow-catcher programs share: where things land and
    // the shadow.
    void setViewAndShadowUniforms(GlProgram& program, const FrameContents& frame,
                                  const Mat4& viewProjection, const Mat4& lightViewProjection,
                                  bool withShadow) {
        program.use();
        glUniformMatrix4fv(program.uniform("uViewProjection"), 1, GL_FALSE,
                           glm::value_ptr(viewProjection));
        glUniformMatrix4fv(program.uniform("uLightViewProjection"), 1, GL_FALSE,
                           glm::value_ptr(lightViewProjection));
        glUniform1i(program.uniform("uShadowLight"), withShadow ? frame.shadowLight : -1);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, withShadow ? shadowTexture : 0);
        glUniform1i(program.uniform("uShadowMap"), 1);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, withShadow ? shadowTexture : 0);
        glBindSampler(2, nearestShadowSampler);
        glUniform1i(program.uniform("uShadowInner"), 2);
        if (withShadow) {
            const Light& light = *frame.omniLights[size_t(frame.shadowLight)].light;
            const Vec4 c = linearColor(light.shadowColor);
            glUniform4fv(program.uniform("uShadowColor"), 1, glm::value_ptr(c));
            glUniform1f(program.uniform("uShadowSpread"), shadowSpread(light));
        } else {
            glUniform4f(program.uniform("uShadowColor"), 0, 0, 0, 0);
        }
    }

    void setLightUniforms(const FrameContents& frame, const Vec3& cameraPosition) {
        surface.use();
        glUniform1i(surface.uniform("uTexture"), 0);
        glUniform3fv(surface.uniform("uCameraPosition"), 1, glm::value_ptr(cameraPosition));
        glUniform3fv(surface.uniform("uAmbientLight"), 1, glm::value_ptr(frame.ambient));
        const int count = int(frame.omniLights.size());
        glUniform1i(surface.uniform("uOmniCount"), count);
        for (int i = 0; i < count; ++i) {
            const std::string index = "[" + std::to_string(i) + "]";
            glUniform3fv(surface.uniform(("uOmniPosition" + index).c_str()), 1,
                         glm::value_ptr(frame.omniLights[i].position));
            glUniform3fv(surface.uniform(("uOmniColor" + index).c_str()), 1,
                         glm::value_ptr(frame.omniLights[i].color));
            glUniform3fv(surface.uniform(("uOmniAttenuation" + index).c_str()), 1,
                         glm::value_ptr(frame.omniLights[i].attenuation));
        }
    }

    void setMaterialUniforms(const Material& material) {
        // Colours and colour textures are decoded to linear light.
        const Vec4 diffuse = linearColor(material.diffuse.color());
        glUniform1i(surface.uniform("uLightingModel"), int(material.lightingModel));
        glUniform4fv(surface.uniform("uDiffuse"), 1, glm::value_ptr(diffuse));
        const bool textured = material.diffuse.hasImage();
        glUniform1i(surface.uniform("uHasTexture"), textured ? 1 : 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textured ? cache.texture(material.diffuse.image(),
                                                              GpuCache::TextureUse::srgbColors)
                                              : 0);
        const Vec4 ambient = linearColor(material.ambient.color());
        glUniform3fv(surface.uniform("uAmbient"), 1, glm::value_ptr(ambient));
        glUniform1i(surface.uniform("uLocksAmbient"), material.locksAmbientWithDiffuse ? 1 : 0);
        const Vec4 specular = linearColor(material.specular.color());
        glUniform3fv(surface.uniform("uSpecular"), 1, glm::value_ptr(specular));
        glUniform1f(surface.uniform("uShininess"), std::max(material.shininess, 1.0f));
        glUniform1f(surface.uniform("uRoughness"), std::clamp(material.roughness, 0.02f, 1.0f));
        glUniform1i(surface.uniform("uDoubleSided"), material.doubleSided ? 1 : 0);
        if (material.doubleSided) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
        }
    }

    // The radius of the shadow's disk of taps in the map's texture units: the light's
    // shadowRadius in texels of its own map size.
    static float shadowSpread(const Light& light) {
        return std::max(light.shadowRadius, 0.0f) /
               float(std::clamp(light.shadowMapWidth, 64, 4096));
    }

    static bool showsOnlyShadows(const Geometry& geometry) {
        if (geometry.kind() != Geometry::Kind::floor || geometry.materials.empty()) return false;
        return std::all_of(geometry.materials.begin(), geometry.materials.end(),
                           [](const MaterialPtr& material) {
                               return material->lightingModel == LightingModel::shadowOnly;
                           });
    }

    // A shadow-only floor shows nothing but the shadow: it is drawn where the shadow can
    // fall only (most of an endless floor costs nothing then), and not at all without one.
    void drawShadowCatcher(const PreparedItem& p) {
        if (!frameShadow.cast) return;
        const auto outline = shadowOutline(p.item->world, frameShadow.lightViewProjection,
                                           frameShadow.casters, frameShadow.reach);
        setItemUniforms(catcher, p);
        glDisable(GL_CULL_FACE);
        if (!outline) {
            glBindVertexArray(p.vertexArray);
            const ElementRange& range = p.elements->front();
            glDrawElements(GL_TRIANGLES, range.count, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(range.offset));
            return;
        }
        std::vector<float> fan;
        fan.reserve(outline->size() * 8);
        for (const Vec2& corner : *outline)
            fan.insert(fan.end(), {corner.x, 0, corner.y, 0, 1, 0, 0, 0});
        glBindBuffer(GL_ARRAY_BUFFER, areaBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(fan.size() * sizeof(float)), fan.data(),
                     GL_STREAM_DRAW);
        glBindVertexArray(areaArray);
        glDrawArrays(GL_TRIANGLE_FAN, 0, GLsizei(outline->size()));
    }

    void drawSurfaces(const std::vector<PreparedItem>& prepared, bool blendedPass) {
        static const Material plain;
        for (const PreparedItem& p : prepared) {
            if (showsOnlyShadows(*p.item->geometry)) continue;
            const auto& materials = p.item->geometry->materials;
            bool itemBound = false;
            for (size_t e = 0; e < p.elements->size(); ++e) {
                const Material& material =
                    materials.empty() ? plain : *materials[e % materials.size()];
                if (isBlended(material) != blendedPass) continue;
                if (!itemBound) {
                    setItemUniforms(surface, p);
                    glBindVertexArray(p.vertexArray);
                    // A mirroring transform turns the winding around.
                    glFrontFace(glm::determinant(glm::mat3(p.model)) < 0 ? GL_CCW : GL_CW);
                    itemBound = true;
                }
                setMaterialUniforms(material);
                const ElementRange& range = (*p.elements)[e];
                glDrawElements(GL_TRIANGLES, range.count, GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(range.offset));
            }
        }
    }

    // Before a pass goes to the driver: a background renderer waits for the foreground.
    void takeDriverTurn() const {
        if (priority == RenderPriority::background) DriverTurns::shared().waitForForeground();
    }

    // Reads the frame back into `pixels`, whose rows are `rowPixels` pixels apart.
    Status render(const Scene& scene, const NodePtr& pointOfView, double time, Color clearColor,
                  std::uint8_t* pixels, int rowPixels) {
        if (std::this_thread::get_id() != thread)
            return fail("a renderer can only be used on the thread that made it");
        const auto& camera = pointOfView ? pointOfView->camera() : nullptr;
        if (!camera) return fail("the point of view has no camera");
        const ForegroundFrame underWay(priority == RenderPriority::foreground);
        if (auto status = context->makeCurrent(); !status) return status;

        scene.rootNode()->evaluateAnimations(time, Mat4(1.0f));
        NodePtr top = pointOfView;
        while (top->parent()) top = top->parent();
        if (top != scene.rootNode()) pointOfView->evaluateAnimations(time);

        const FrameContents contents = collectFrame(*scene.rootNode());
        CasterSamples casters;
        const std::vector<PreparedItem> prepared = prepare(contents, casters);

        Mat4 lightViewProjection(1.0f);
        const bool withShadow = contents.shadowLight >= 0 && !casters.bounds.empty;
        frameShadow = {};
        if (withShadow) {
            const OmniLight& light = contents.omniLights[size_t(contents.shadowLight)];
            lightViewProjection =
                shadowViewProjection(light.position, casters.bounds, kShadowReach);
            drawShadowMap(prepared, lightViewProjection, *light.light);
            // The farthest tap of the disk, the texel a filtered tap reads beyond its spot and
            // the texels a caster's edge may cover beyond its outline.
            const float reach = 1.25f * shadowSpread(*light.light) +
                                3.0f / float(std::min(shadowWidth, shadowHeight));
            frameShadow = {true, lightViewProjection, std::move(casters), reach};
        }

        // Binding the frame hands the shadow pass to the driver.
        takeDriverTurn();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, options.width, options.height);
        limitToArea();
        const Color* backgroundColor = std::get_if<Color>(&scene.background());
        const Color clear = backgroundColor ? *backgroundColor : clearColor;
        const ImagePtr* image = std::get_if<ImagePtr>(&scene.background());
        if (image && *image && !(*image)->empty()) {
            drawComposedBackground(*image, clear);
        } else {
            clearColorTo(clear);
            glDepthMask(GL_TRUE);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }

        // The frame is drawn upside down (y flipped in the projection) so that it reads back
        // top row first; the flip turns front faces clockwise.
        const Mat4 flip = glm::scale(Mat4(1.0f), Vec3(1, -1, 1));
        const Mat4 cameraWorld = pointOfView->presentationWorldTransform();
        const Mat4 viewProjection =
            flip * camera->projection(float(options.width) / float(options.height)) *
            glm::inverse(cameraWorld);
        setViewAndShadowUniforms(catcher, contents, viewProjection, lightViewProjection,
                                 withShadow);
        setViewAndShadowUniforms(surface, contents, viewProjection, lightViewProjection,
                                 withShadow);
        setLightUniforms(contents, Vec3(cameraWorld[3]));

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glCullFace(GL_BACK);
        glDisable(GL_BLEND);
        drawSurfaces(prepared, false);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        drawSurfaces(prepared, true);
        catcher.use();
        for (const PreparedItem& p : prepared) {
            if (showsOnlyShadows(*p.item->geometry)) drawShadowCatcher(p);
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glBindVertexArray(0);

        takeDriverTurn();
        // With timings on, the drawing is waited for first, so that the read-back's time is
        // the copy alone.
        if (StageTimings::enabled()) {
            StageTimings::Scope timing("draw (wait)");
            glFinish();
        }
        StageTimings::Scope timing("read-back");
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, rowPixels == areaWidth ? 0 : rowPixels);
        glReadPixels(areaX, areaY, areaWidth, areaHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glDisable(GL_SCISSOR_TEST);
        cache.purge();
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
            return fail("OpenGL ES error " + std::to_string(error) + " while rendering");
        }
        return {};
    }
};

OffscreenRenderer::OffscreenRenderer(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

OffscreenRenderer::~OffscreenRenderer() {
    if (impl_ && impl_->context) (void)impl_->context->makeCurrent();
}

Result<std::unique_ptr<OffscreenRenderer>> OffscreenRenderer::create(
    const RendererOptions& options) {
    if (options.width <= 0 || options.height <= 0) return fail("the frame size must be positive");
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->priority = options.priority.value_or(priorityOfThisThread());
    impl->areaWidth = options.width;
    impl->areaHeight = options.height;
    auto context = GlContext::create();
    if (!context) return fail(context.error());
    impl->context = std::move(context).value();
    if (auto status = impl->setUp(); !status) return fail(status.error());
    return std::make_unique<OffscreenRenderer>(Key{}, std::move(impl));
}

int OffscreenRenderer::width() const {
    return impl_->options.width;
}
int OffscreenRenderer::height() const {
    return impl_->options.height;
}
SkinningMode OffscreenRenderer::skinningMode() const {
    return impl_->options.skinning;
}
RenderPriority OffscreenRenderer::priority() const {
    return impl_->priority;
}

int OffscreenRenderer::backgroundFramesWaiting() {
    return DriverTurns::shared().waiting();
}

void OffscreenRenderer::setReadBackArea(Rect area) {
    Impl& d = *impl_;
    const int left = std::clamp(int(std::floor(area.minX())), 0, d.options.width);
    const int top = std::clamp(int(std::floor(area.minY())), 0, d.options.height);
    const int right = std::clamp(int(std::ceil(area.maxX())), left, d.options.width);
    const int bottom = std::clamp(int(std::ceil(area.maxY())), top, d.options.height);
    if (area.isEmpty() || right == left || bottom == top) {
        d.areaX = d.areaY = 0;
        d.areaWidth = d.options.width;
        d.areaHeight = d.options.height;
        return;
    }
    d.areaX = left;
    d.areaY = top;
    d.areaWidth = right - left;
    d.areaHeight = bottom - top;
}

Rect OffscreenRenderer::readBackArea() const {
    return {double(impl_->areaX), double(impl_->areaY), double(impl_->areaWidth),
            double(impl_->areaHeight)};
}

Result<platform::image::Image> OffscreenRenderer::render(const Scene& scene,
                                                         const NodePtr& pointOfView, double time,
                                                         Color clearColor) {
    const int w = impl_->areaWidth, h = impl_->areaHeight;
    std::vector<std::uint8_t> rgba(size_t(w) * h * 4);
    if (auto status = impl_->render(scene, pointOfView, time, clearColor, rgba.data(), w); !status)
        return fail(status.error());
    auto frame =
        platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, w, h,
                                           std::move(rgba), platform::image::ColorSpace::deviceRGB);
    if (!frame) return fail("the rendered frame has the wrong size");
    return *std::move(frame);
}

Status OffscreenRenderer::render(const Scene& scene, const NodePtr& pointOfView, double time,
                                 Color clearColor, platform::image::PixelBuffer& target) {
    const int w = impl_->areaWidth, h = impl_->areaHeight;
    if (target.format() != platform::image::PixelFormat::rgba32 || target.width() != w ||
        target.height() != h || !target.baseAddress() || target.bytesPerRow() % 4 != 0) {
        return fail("the renderer draws into a " + std::to_string(w) + "x" + std::to_string(h) +
                    " RGBA buffer");
    }
    return impl_->render(scene, pointOfView, time, clearColor, target.baseAddress(),
                         static_cast<int>(target.bytesPerRow() / 4));
}

}  // namespace platform::scene

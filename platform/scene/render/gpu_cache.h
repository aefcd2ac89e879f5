#pragma once
// GPU copies of geometry, skin weights, CPU-skinned vertices and textures, made on first
// use and dropped once their scene object is gone. Lives on the renderer's thread with
// its context.

#include <memory>
#include <unordered_map>
#include <vector>

#include <GLES3/gl3.h>

#include "platform/scene/geometry.h"
#include "platform/scene/shared_image.h"
#include "platform/scene/skinner.h"

namespace platform::scene::render {

struct ElementRange {
    GLsizei count = 0;
    GLintptr offset = 0;  // bytes into the index buffer
};

// Static vertex data (position, normal, texture coordinate interleaved) and indices.
struct GpuGeometry {
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    std::vector<ElementRange> elements;
};

class GpuCache {
  public:
    GpuCache() = default;
    GpuCache(const GpuCache&) = delete;
    GpuCache& operator=(const GpuCache&) = delete;
    ~GpuCache();

    const GpuGeometry& geometry(const GeometryPtr& geometry);
    // A vertex array over the geometry's buffers plus the skin's bone indices and weights,
    // for skinning in the shader.
    GLuint skinnedVertexArray(const GeometryPtr& geometry, const Skinner& skinner);
    // Uploads world-space positions and normals skinned on the CPU for one skinner and
    // returns a vertex array that draws them with the geometry's indices.
    GLuint uploadSkinned(const Skinner& skinner, const std::shared_ptr<Skinner>& owner,
                         const GeometryPtr& geometry, const std::vector<Vec3>& positions,
                         const std::vector<Vec3>& normals);
    // How a texture's pixels are read: `authored` gives the stored values (a picture shown
    // as it is), `srgbColors` decodes them from sRGB to linear light when sampled (colours
    // that are lit).
    enum class TextureUse { authored, srgbColors };
    // `minified` says whether the picture may be drawn smaller than it is. Only then does the
    // texture get its smaller levels (made the first time they are asked for): making them is
    // most of an upload's cost here, and a picture drawn at or above its size never reads them.
    GLuint texture(const ImagePtr& image, TextureUse use = TextureUse::authored,
                   bool minified = true);

    // Frees what belongs to objects that no longer exist.
    void purge();

  private:
    struct GeometryEntry {
        std::weak_ptr<const Geometry> owner;
        GpuGeometry gpu;
    };
    struct SkinEntry {
        std::weak_ptr<const SkinWeights> owner;
        const Geometry* geometry = nullptr;
        GLuint vertexArray = 0;
        GLuint skinBuffer = 0;
    };
    struct CpuSkinEntry {
        std::weak_ptr<const Skinner> owner;
        const Geometry* geometry = nullptr;
        GLuint vertexArray = 0;
        GLuint dynamicBuffer = 0;
        std::vector<float> staging;
    };
    struct TextureEntry {
        std::weak_ptr<const platform::image::Image> owner;
        GLuint texture = 0;
        bool mipmapped = false;
    };

    static void release(GeometryEntry& entry);
    static void release(SkinEntry& entry);
    static void release(CpuSkinEntry& entry);
    static void release(TextureEntry& entry);

    std::unordered_map<const void*, GeometryEntry> geometries_;
    std::unordered_map<const void*, SkinEntry> skins_;
    std::unordered_map<const void*, CpuSkinEntry> cpuSkins_;
    std::unordered_map<const void*, TextureEntry> textures_;
    std::unordered_map<const void*, TextureEntry> colorTextures_;  // decoded from sRGB
};

}  // namespace platform::scene::render

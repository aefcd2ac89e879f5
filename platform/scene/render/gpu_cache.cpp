/*
 * Keeps GPU copies of scene geometry, skinning weights, CPU-skinned vertices and images, keyed by
 * the address of their source object. Each entry holds only a weak reference to its source. A
 * lookup whose source has expired releases the old GL objects and builds new ones, since a freed
 * address can be reused by a new object, and purge() sweeps all expired entries at once. Skinned
 * vertex arrays reuse the base geometry's vertex and index buffers, so each skinned lookup goes
 * through geometry() first. Every method issues GL calls and needs the cache's context current.
 */
#include "platform/scene/render/gpu_cache.h"

#include <array>
#include <cstring>

#include "platform/scene/render/shaders.h"

namespace platform::scene::render {

namespace {

// An endless floor is drawn as a square this far out in every direction: beyond any
// camera's far plane in practice.
constexpr float kFloorExtent = 2000.0f;
// One interleaved static vertex: position (3 floats), normal (3) and texture coordinate (2), 32
// bytes in all.
constexpr GLsizei kStaticStride = 8 * sizeof(float);

// Records, in the vertex array that is bound, reads from `vertexBuffer` at byte offsets 0, 12 and
// 24. The CPU-skinned path passes false: its positions and normals come from its own buffer, and
// only the texture coordinates come from this one.
void bindStaticAttributes(GLuint vertexBuffer, bool withPositionAndNormal) {
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    if (withPositionAndNormal) {
        glEnableVertexAttribArray(kPositionSlot);
        glVertexAttribPointer(kPositionSlot, 3, GL_FLOAT, GL_FALSE, kStaticStride, nullptr);
        glEnableVertexAttribArray(kNormalSlot);
        glVertexAttribPointer(kNormalSlot, 3, GL_FLOAT, GL_FALSE, kStaticStride,
                              reinterpret_cast<const void*>(3 * sizeof(float)));
    }
    glEnableVertexAttribArray(kTexCoordSlot);
    glVertexAttribPointer(kTexCoordSlot, 2, GL_FLOAT, GL_FALSE, kStaticStride,
                          reinterpret_cast<const void*>(6 * sizeof(float)));
}

GpuGeometry upload(const Geometry& geometry) {
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<ElementRange> ranges;
    if (geometry.kind() == Geometry::Kind::floor) {
        const float e = kFloorExtent;
        // Four corners at plus or minus kFloorExtent on y = 0, each with an upward normal and
        // texture coordinates of 0 or 1; the indices make two triangles over them.
        vertices = {-e, 0, -e, 0, 1, 0, 0, 0, e, 0, -e, 0, 1, 0, 1, 0,
                    -e, 0, e,  0, 1, 0, 0, 1, e, 0, e,  0, 1, 0, 1, 1};
        indices = {0, 2, 1, 1, 2, 3};
        // One range: six indices starting at byte offset 0.
        ranges.push_back({6, 0});
    } else {
        const auto& sources = geometry.sources();
        vertices.reserve(sources.positions.size() * 8);
        for (size_t v = 0; v < sources.positions.size(); ++v) {
            const Vec3& p = sources.positions[v];
            // Vertices beyond the given normals or texture coordinates get an upward normal and
            // (0, 0).
            const Vec3 n = v < sources.normals.size() ? sources.normals[v] : Vec3(0, 1, 0);
            const Vec2 t = v < sources.texCoords.size() ? sources.texCoords[v] : Vec2(0);
            vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y});
        }
        for (const GeometryElement& element : geometry.elements()) {
            // Each element draws its own slice of one shared index buffer, given as a count and a
            // byte offset: elements of 6 and 3 indices give ranges (6, 0) and (3, 24).
            ranges.push_back({GLsizei(element.indices.size()),
                              GLintptr(indices.size() * sizeof(std::uint32_t))});
            indices.insert(indices.end(), element.indices.begin(), element.indices.end());
        }
    }
    GpuGeometry gpu;
    gpu.elements = std::move(ranges);
    glGenVertexArrays(1, &gpu.vertexArray);
    glGenBuffers(1, &gpu.vertexBuffer);
    glGenBuffers(1, &gpu.indexBuffer);
    glBindVertexArray(gpu.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    bindStaticAttributes(gpu.vertexBuffer, true);
    // Bound while the vertex array is bound, so the array records this index buffer for its draws.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    // Unbound so that later buffer binds do not change this vertex array.
    glBindVertexArray(0);
    return gpu;
}

}  // namespace

// Releases every entry, live or expired; the GL context must still be current.
GpuCache::~GpuCache() {
    for (auto& [key, entry] : geometries_) release(entry);
    for (auto& [key, entry] : skins_) release(entry);
    for (auto& [key, entry] : cpuSkins_) release(entry);
    for (auto& [key, entry] : textures_) release(entry);
    for (auto& [key, entry] : colorTextures_) release(entry);
}

const GpuGeometry& GpuCache::geometry(const GeometryPtr& geometry) {
    auto found = geometries_.find(geometry.get());
    // Reused only while the geometry it was made from is alive, because an expired entry at this
    // address belonged to a freed object.
    if (found != geometries_.end() && !found->second.owner.expired()) return found->second.gpu;
    if (found != geometries_.end()) {
        release(found->second);
        geometries_.erase(found);
    }
    GeometryEntry entry{geometry, upload(*geometry)};
    // Holds only a weak reference, so the cache does not keep geometries alive.
    return geometries_.emplace(geometry.get(), std::move(entry)).first->second.gpu;
}

GLuint GpuCache::skinnedVertexArray(const GeometryPtr& geometry, const Skinner& skinner) {
    const auto& weights = skinner.sharedWeights();
    // Keyed by the shared weights, so skinners that share one weight set also share one vertex
    // array, as long as it is for the same geometry.
    auto found = skins_.find(weights.get());
    if (found != skins_.end()) {
        if (!found->second.owner.expired() && found->second.geometry == geometry.get())
            return found->second.vertexArray;
        release(found->second);
        skins_.erase(found);
    }
    const GpuGeometry& gpu = this->geometry(geometry);
    const size_t count = geometry->vertexCount();
    // 24 bytes a vertex: four 16-bit bone indices (8 bytes), then four float weights (16 bytes);
    // for example, vertex 2 starts at byte 48.
    std::vector<std::uint8_t> data(count * 24);  // 4 x uint16 indices, 4 x float weights
    for (size_t v = 0; v < count; ++v) {
        std::array<std::uint16_t, 4> indices{0, 0, 0, 0};
        Vec4 bone(0);
        // A vertex with no bone data keeps index 0 with weight 0.
        if (v < weights->boneIndices.size()) {
            indices = weights->boneIndices[v];
            bone = weights->weights[v];
        }
        std::memcpy(data.data() + v * 24, indices.data(), 8);
        std::memcpy(data.data() + v * 24 + 8, &bone[0], 16);
    }
    SkinEntry entry;
    entry.owner = weights;
    entry.geometry = geometry.get();
    glGenVertexArrays(1, &entry.vertexArray);
    glGenBuffers(1, &entry.skinBuffer);
    glBindVertexArray(entry.vertexArray);
    // Position, normal and texture coordinates come from the geometry's static buffer, and only
    // the bone data lives in the new buffer.
    bindStaticAttributes(gpu.vertexBuffer, true);
    glBindBuffer(GL_ARRAY_BUFFER, entry.skinBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size()), data.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(kBoneIndexSlot);
    // The integer form hands the bone indices to the shader as integers rather than converting
    // them to floats.
    glVertexAttribIPointer(kBoneIndexSlot, 4, GL_UNSIGNED_SHORT, 24, nullptr);
    glEnableVertexAttribArray(kBoneWeightSlot);
    glVertexAttribPointer(kBoneWeightSlot, 4, GL_FLOAT, GL_FALSE, 24,
                          reinterpret_cast<const void*>(8));
    // The geometry's own index buffer, so skinned draws use its element ranges.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
    glBindVertexArray(0);
    const GLuint vertexArray = entry.vertexArray;
    skins_.emplace(weights.get(), std::move(entry));
    return vertexArray;
}

GLuint GpuCache::uploadSkinned(const Skinner& skinner, const std::shared_ptr<Skinner>& owner,
                               const GeometryPtr& geometry, const std::vector<Vec3>& positions,
                               const std::vector<Vec3>& normals) {
    auto found = cpuSkins_.find(&skinner);
    // Rebuilt when the skinner has gone or now deforms another geometry.
    if (found != cpuSkins_.end() &&
        (found->second.owner.expired() || found->second.geometry != geometry.get())) {
        release(found->second);
        cpuSkins_.erase(found);
        found = cpuSkins_.end();
    }
    if (found == cpuSkins_.end()) {
        const GpuGeometry& gpu = this->geometry(geometry);
        CpuSkinEntry entry;
        entry.owner = owner;
        entry.geometry = geometry.get();
        glGenVertexArrays(1, &entry.vertexArray);
        glGenBuffers(1, &entry.dynamicBuffer);
        glBindVertexArray(entry.vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, entry.dynamicBuffer);
        // Only sized here; the data is written below on every call, this first one included.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * 6 * sizeof(float)), nullptr,
                     GL_STREAM_DRAW);
        glEnableVertexAttribArray(kPositionSlot);
        glVertexAttribPointer(kPositionSlot, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glEnableVertexAttribArray(kNormalSlot);
        glVertexAttribPointer(kNormalSlot, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        // Texture coordinates still come from the static buffer, while positions and normals come
        // from the dynamic one.
        bindStaticAttributes(gpu.vertexBuffer, false);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
        glBindVertexArray(0);
        found = cpuSkins_.emplace(&skinner, std::move(entry)).first;
    }
    CpuSkinEntry& entry = found->second;
    // The staging vector stays in the entry, so its storage is reused from one call to the next.
    entry.staging.resize(positions.size() * 6);
    for (size_t v = 0; v < positions.size(); ++v) {
        float* out = entry.staging.data() + v * 6;
        out[0] = positions[v].x;
        out[1] = positions[v].y;
        out[2] = positions[v].z;
        const Vec3 n = v < normals.size() ? normals[v] : Vec3(0, 1, 0);
        out[3] = n.x;
        out[4] = n.y;
        out[5] = n.z;
    }
    glBindBuffer(GL_ARRAY_BUFFER, entry.dynamicBuffer);
    // glBufferData replaces the whole storage on each call, at the size of this call's data.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(entry.staging.size() * sizeof(float)),
                 entry.staging.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return entry.vertexArray;
}

namespace {

// Gives the bound texture its smaller levels and filters between them.
void makeMipmaps() {
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}

}  // namespace

GLuint GpuCache::texture(const ImagePtr& image, TextureUse use, bool minified) {
    // sRGB and plain textures of the same image are kept apart, because their internal formats
    // differ.
    auto& textures = use == TextureUse::srgbColors ? colorTextures_ : textures_;
    auto found = textures.find(image.get());
    if (found != textures.end()) {
        TextureEntry& entry = found->second;
        if (!entry.owner.expired()) {
            // A texture first made without mipmaps gets them once it is drawn minified, and it
            // keeps them from then on.
            if (minified && !entry.mipmapped) {
                glBindTexture(GL_TEXTURE_2D, entry.texture);
                makeMipmaps();
                glBindTexture(GL_TEXTURE_2D, 0);
                entry.mipmapped = true;
            }
            return entry.texture;
        }
        release(entry);
        textures.erase(found);
    }
    TextureEntry entry;
    entry.owner = image;
    glGenTextures(1, &entry.texture);
    glBindTexture(GL_TEXTURE_2D, entry.texture);
    // Rows are read tightly packed, with no padding to four bytes at their ends.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row 0 of the image (its top) lands at t = 0, which matches texture coordinates with
    // their origin at the top-left. Grey pictures are spread over the colour channels.
    const bool grey = image->layout() == platform::image::Image::Layout::gray8;
    std::vector<std::uint8_t> expanded;
    if (grey) {
        expanded.reserve(image->pixels().size() * 4);
        // Each grey byte v becomes (v, v, v, 255).
        for (std::uint8_t value : image->pixels())
            expanded.insert(expanded.end(), {value, value, value, 255});
    }
    // GL_SRGB8_ALPHA8 makes sampling decode the colour channels to linear light, where lighting is
    // done.
    glTexImage2D(GL_TEXTURE_2D, 0, use == TextureUse::srgbColors ? GL_SRGB8_ALPHA8 : GL_RGBA8,
                 image->width(), image->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 grey ? expanded.data() : image->pixels().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Replaces the linear minifying filter set just above.
    if (minified) makeMipmaps();
    entry.mipmapped = minified;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    const GLuint texture = entry.texture;
    textures.emplace(image.get(), std::move(entry));
    return texture;
}

void GpuCache::purge() {
    // Generic over the entry types: the matching release overload frees the GL objects of each
    // expired entry.
    auto sweep = [](auto& map) {
        for (auto it = map.begin(); it != map.end();) {
            if (it->second.owner.expired()) {
                release(it->second);
                it = map.erase(it);
            } else {
                ++it;
            }
        }
    };
    sweep(skins_);
    sweep(cpuSkins_);
    sweep(geometries_);
    sweep(textures_);
    sweep(colorTextures_);
}

void GpuCache::release(GeometryEntry& entry) {
    glDeleteVertexArrays(1, &entry.gpu.vertexArray);
    glDeleteBuffers(1, &entry.gpu.vertexBuffer);
    glDeleteBuffers(1, &entry.gpu.indexBuffer);
}

void GpuCache::release(SkinEntry& entry) {
    glDeleteVertexArrays(1, &entry.vertexArray);
    glDeleteBuffers(1, &entry.skinBuffer);
}

void GpuCache::release(CpuSkinEntry& entry) {
    glDeleteVertexArrays(1, &entry.vertexArray);
    glDeleteBuffers(1, &entry.dynamicBuffer);
}

void GpuCache::release(TextureEntry& entry) {
    glDeleteTextures(1, &entry.texture);
}

}  // namespace platform::scene::render

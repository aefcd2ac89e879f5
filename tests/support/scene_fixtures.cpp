/*
 * Builds the scene tests' fixtures as text and pixels: a small humanoid skeleton, an ASCII FBX
 * file of that skeleton with optional animation curves, a skinned glTF avatar with its binary data
 * embedded as base64, and RGBA images painted or read pixel by pixel. fixtureHumanoid's bone list
 * feeds both fbxSkeleton and gltfAvatar, so a dance and an avatar share bone names and rest
 * positions, and fixtureRestPosition turns local offsets into rest positions. In gltfAvatar,
 * MeshData collects boxes and hands its arrays to GltfBuffer, which lays out bytes, views and
 * accessors; GltfBuffer::writeInto must run after the last add, because it copies the buffer as it
 * stands.
 */
#include "tests/support/scene_fixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/base/base64.h"

namespace korvane::test {

namespace {

// FBX key times and LocalStop are whole ticks: seconds times this constant, truncated by the long
// long cast, so a key at 1/30 s becomes 1539538600.
constexpr long long kFbxTicksPerSecond = 46186158000LL;

// y-up (x, y, z) as seen inside an armature turned -90° about x: (x, -z, y).
glm::vec3 zUp(const glm::vec3& v) {
    // Hips' (0, 1, 0) becomes (0, 0, 1), which the armature's -90° turn about x brings back to (0,
    // 1, 0).
    return {v.x, -v.z, v.y};
}

std::string number(double value) {
    std::ostringstream out;
    out.precision(9);
    out << value;
    return out.str();
}

// Comma-separated with no spaces, matching the value tail of an FBX P: line.
std::string triple(const glm::vec3& v) {
    return number(v.x) + "," + number(v.y) + "," + number(v.z);
}

}  // namespace

// Each parent index points to an earlier bone, and the trailing comments give each bone's index,
// which gltfAvatar also uses as its joint number; Hips is the only root (parent -1).
std::vector<FixtureBone> fixtureHumanoid() {
    return {
        {"Hips", -1, {0, 1.0f, 0}},                // 0
        {"Spine", 0, {0, 0.25f, 0}},               // 1
        {"Head", 1, {0, 0.45f, 0}},                // 2
        {"LeftArm", 1, {0.2f, 0.4f, 0}},           // 3
        {"LeftForeArm", 3, {0.3f, 0, 0}},          // 4
        {"RightArm", 1, {-0.2f, 0.4f, 0}},         // 5
        {"RightForeArm", 5, {-0.3f, 0, 0}},        // 6
        {"LeftUpLeg", 0, {0.1f, -0.05f, 0}},       // 7
        {"LeftLeg", 7, {0, -0.45f, 0}},            // 8
        {"LeftFoot", 8, {0, -0.42f, 0}},           // 9
        {"LeftToeBase", 9, {0, -0.05f, 0.12f}},    // 10
        {"RightUpLeg", 0, {-0.1f, -0.05f, 0}},     // 11
        {"RightLeg", 11, {0, -0.45f, 0}},          // 12
        {"RightFoot", 12, {0, -0.42f, 0}},         // 13
        {"RightToeBase", 13, {0, -0.05f, 0.12f}},  // 14
    };
}

// Walks from the first bone with this name up through its parents, adding local offsets, then
// scales: LeftForeArm gives (0.3,0,0)+(0.2,0.4,0)+(0,0.25,0)+(0,1,0) = (0.5, 1.65, 0). An unknown
// name throws std::invalid_argument.
glm::vec3 fixtureRestPosition(const std::vector<FixtureBone>& bones, const std::string& name,
                              float scale) {
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].name != name) continue;
        glm::vec3 position(0);
        for (int at = int(i); at >= 0; at = bones[size_t(at)].parent)
            position += bones[size_t(at)].translation;
        return position * scale;
    }
    throw std::invalid_argument("no fixture bone " + name);
}

std::string fbxSkeleton(const std::vector<FixtureBone>& bones, const FbxSkeletonOptions& options) {
    std::ostringstream objects;
    std::ostringstream connections;
    // The armature is a Null node turned -90° about x and hung from the root object 0; bone i gets
    // id 1001 + i.
    const long long armature = 1000;
    objects << "\tModel: " << armature
            << ", \"Model::Armature\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
            << "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",-90,0,0\n\t\t}\n\t}\n";
    connections << "\tC: \"OO\"," << armature << ",0\n";
    std::map<std::string, long long> ids;
    for (size_t i = 0; i < bones.size(); ++i) {
        // Tracks look bones up in ids by their unprefixed name, so ids.at throws std::out_of_range
        // for a track whose bone is not in the list.
        const long long id = 1001 + static_cast<long long>(i);
        ids[bones[i].name] = id;
        objects << "\tModel: " << id << ", \"Model::" << options.prefix << bones[i].name
                << "\", \"LimbNode\" {\n"
                << "\t\tVersion: 232\n\t\tProperties70:  {\n"
                << "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\","
                << triple(zUp(bones[i].translation) * options.scale) << "\n\t\t}\n\t}\n";
        // Parent index p maps to id 1001 + p by the same rule; a root bone hangs under the
        // armature.
        const long long parent = bones[i].parent < 0 ? armature : 1001 + bones[i].parent;
        connections << "\tC: \"OO\"," << id << "," << parent << "\n";
    }
    // With no tracks the file has no animation stack or layer at all.
    if (!options.tracks.empty()) {
        const long long stack = 5000, layer = 5001;
        // LocalStop is the duration in ticks; danceOptions' 2.0 s gives 92372316000.
        objects << "\tAnimationStack: " << stack << ", \"AnimStack::" << options.stackName
                << "\", \"\" {\n"
                << "\t\tProperties70:  {\n\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\","
                << (long long)(options.duration * kFbxTicksPerSecond) << "\n\t\t}\n\t}\n"
                << "\tAnimationLayer: " << layer << ", \"AnimLayer::Base\", \"\" {\n\t}\n";
        connections << "\tC: \"OO\"," << layer << "," << stack << "\n";
        // Each track takes four consecutive ids, its curve node and then its X, Y and Z curves:
        // the first track uses 6000 to 6003, the second 6004 to 6007.
        long long next = 6000;
        for (const FixtureTrack& track : options.tracks) {
            const long long curveNode = next++;
            // Any property other than "rotation" is written as a translation track.
            const bool rotation = track.property == "rotation";
            // The curve node's d|X, d|Y and d|Z defaults come from the first key, so a track needs
            // at least one value.
            objects << "\tAnimationCurveNode: " << curveNode
                    << ", \"AnimCurveNode::" << (rotation ? "R" : "T")
                    << "\", \"\" {\n\t\tProperties70:  {\n"
                    << "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\","
                    << number(track.values.front().x) << "\n"
                    << "\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\","
                    << number(track.values.front().y) << "\n"
                    << "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\","
                    << number(track.values.front().z) << "\n"
                    << "\t\t}\n\t}\n";
            // The OO connection puts the curve node in the base layer; the OP connection drives
            // the bone's Lcl Rotation or Lcl Translation.
            connections << "\tC: \"OO\"," << curveNode << "," << layer << "\n"
                        << "\tC: \"OP\"," << curveNode << "," << ids.at(track.bone) << ", \""
                        << (rotation ? "Lcl Rotation" : "Lcl Translation") << "\"\n";
            for (int axis = 0; axis < 3; ++axis) {
                const long long curve = next++;
                // The key count comes from times, and values is read at the same indices, so
                // values must be at least as long as times.
                const size_t count = track.times.size();
                objects << "\tAnimationCurve: " << curve
                        << ", \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n"
                        << "\t\tKeyVer: 4008\n\t\tKeyTime: *" << count << " {\n\t\t\ta: ";
                for (size_t k = 0; k < count; ++k) {
                    objects << (k ? "," : "") << (long long)(track.times[k] * kFbxTicksPerSecond);
                }
                objects << "\n\t\t}\n\t\tKeyValueFloat: *" << count << " {\n\t\t\ta: ";
                for (size_t k = 0; k < count; ++k)
                    objects << (k ? "," : "") << number(track.values[k][axis]);
                objects << "\n\t\t}\n\t\tKeyAttrFlags: *1 {\n\t\t\ta: 24836\n\t\t}\n"
                        << "\t\tKeyAttrDataFloat: *4 {\n\t\t\ta: 0,0,255790911,0\n\t\t}\n"
                        << "\t\tKeyAttrRefCount: *1 {\n\t\t\ta: " << count << "\n\t\t}\n\t}\n";
                // "XYZ"[axis] picks the channel letter, tying curve 0 to d|X, 1 to d|Y and 2 to
                // d|Z.
                connections << "\tC: \"OP\"," << curve << "," << curveNode << ", \"d|"
                            << "XYZ"[axis] << "\"\n";
            }
        }
    }
    std::ostringstream file;
    // Objects and connections were gathered in separate streams while walking bones and tracks,
    // and are joined here after the header and global settings.
    file << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: "
            "1003\n\tFBXVersion: 7400\n}\n"
         << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
         << "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n\t\tP: \"UpAxisSign\", \"int\", "
            "\"Integer\", \"\",1\n"
         << "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n\t\tP: \"FrontAxisSign\", "
            "\"int\", \"Integer\", \"\",1\n"
         << "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n\t\tP: \"CoordAxisSign\", "
            "\"int\", \"Integer\", \"\",1\n"
         << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n\t\tP: \"TimeMode\", "
            "\"enum\", \"\", \"\",6\n"
         << "\t}\n}\nObjects:  {\n"
         << objects.str() << "}\nConnections:  {\n"
         << connections.str() << "}\n";
    return file.str();
}

namespace {

// Vertex attribute views use the first target, the index view the second; the inverse bind
// matrices pass 0, so their view gets no target.
constexpr int kVertices = 34962;  // buffer view targets
constexpr int kIndices = 34963;

// Builds the binary buffer of a glTF file with its views and accessors.
class GltfBuffer {
  public:
    // Appends the items' raw bytes after padding to four bytes, records a view over them and an
    // accessor on that view, and returns the accessor's index.
    template <class T>
    int add(const std::vector<T>& items, const std::string& type, int componentType, int target,
            nlohmann::json minimum = nullptr, nlohmann::json maximum = nullptr) {
        while (bytes_.size() % 4) bytes_.push_back(0);
        // Padding first keeps each view's offset a multiple of four.
        const size_t offset = bytes_.size();
        const size_t size = items.size() * sizeof(T);
        bytes_.resize(offset + size);
        std::memcpy(bytes_.data() + offset, items.data(), size);
        nlohmann::json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}};
        if (target) view["target"] = target;
        views_.push_back(view);
        static const std::map<std::string, size_t> components = {
            {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
        // Floats (5126) and unsigned ints (5125) take four bytes and any other type two, so count
        // = items × components in T ÷ components of type: a 12-byte vec3 gives 3 per item and VEC3
        // count = items; a uint16 array of 4 gives 4 per item and VEC4 count = items.
        const size_t perItem = sizeof(T) / (componentType == 5126 || componentType == 5125 ? 4 : 2);
        nlohmann::json accessor = {{"bufferView", views_.size() - 1},
                                   {"componentType", componentType},
                                   {"count", items.size() * perItem / components.at(type)},
                                   {"type", type}};
        // Only POSITION passes bounds here; the other accessors carry no min or max.
        if (!minimum.is_null()) accessor["min"] = minimum;
        if (!maximum.is_null()) accessor["max"] = maximum;
        accessors_.push_back(accessor);
        return int(accessors_.size() - 1);
    }

    // Writes a single buffer as a base64 data URI together with every view and accessor added so
    // far.
    void writeInto(nlohmann::json& gltf) const {
        gltf["buffers"] = {{{"byteLength", bytes_.size()},
                            {"uri", "data:application/octet-stream;base64," +
                                        platform::base64Encode(bytes_.data(), bytes_.size())}}};
        gltf["bufferViews"] = views_;
        gltf["accessors"] = accessors_;
    }

  private:
    std::vector<unsigned char> bytes_;
    nlohmann::json views_ = nlohmann::json::array();
    nlohmann::json accessors_ = nlohmann::json::array();
};

// Parallel per-vertex arrays plus triangle indices; each vertex has one joint at full weight.
struct MeshData {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<std::array<std::uint16_t, 4>> joints;
    std::vector<glm::vec4> weights;
    std::vector<std::uint32_t> indices;

    // An axis-aligned box around the segment from a to b, skinned to one joint.
    void addBox(glm::vec3 a, glm::vec3 b, float thickness, std::uint16_t joint) {
        // The box reaches thickness past the segment on every side.
        const glm::vec3 low = glm::min(a, b) - thickness, high = glm::max(a, b) + thickness;
        const glm::vec3 normalsOfFaces[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                             {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
        for (const glm::vec3& n : normalsOfFaces) {
            // Two axes spanning the face, chosen so that (u × v) = n (counter-clockwise outside).
            const glm::vec3 u = glm::abs(n.x) > 0 ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
            const glm::vec3 v = glm::cross(n, u);
            const auto base = std::uint32_t(positions.size());
            // The face's centre is the box centre pushed out along n by half the box's extent on
            // that axis.
            const glm::vec3 center = (low + high) * 0.5f + n * (high - low) * 0.5f;
            const glm::vec3 halfU = u * (high - low) * 0.5f, halfV = v * (high - low) * 0.5f;
            for (const glm::vec2 corner :
                 {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
                positions.push_back(center + halfU * corner.x + halfV * corner.y);
                normals.push_back(n);
                joints.push_back({joint, 0, 0, 0});
                weights.emplace_back(1, 0, 0, 0);
            }
            // Two triangles per face, 0-1-2 and 0-2-3, so each box adds 24 vertices and 36
            // indices.
            for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
        }
    }

    // Bounds come from the positions, so the mesh must have at least one box before this is
    // called.
    nlohmann::json primitive(GltfBuffer& buffer, int material) const {
        glm::vec3 low = positions.front(), high = positions.front();
        for (const auto& p : positions) {
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
        const int position = buffer.add(positions, "VEC3", 5126, kVertices, {low.x, low.y, low.z},
                                        {high.x, high.y, high.z});
        const int normal = buffer.add(normals, "VEC3", 5126, kVertices);
        const int joint = buffer.add(joints, "VEC4", 5123, kVertices);
        const int weight = buffer.add(weights, "VEC4", 5126, kVertices);
        const int index = buffer.add(indices, "SCALAR", 5125, kIndices);
        return {{"attributes",
                 {{"POSITION", position},
                  {"NORMAL", normal},
                  {"JOINTS_0", joint},
                  {"WEIGHTS_0", weight}}},
                {"indices", index},
                {"material", material}};
    }
};

}  // namespace

std::string gltfAvatar(const std::vector<FixtureBone>& bones, const GltfAvatarOptions& options) {
    GltfBuffer buffer;
    MeshData body, head;
    std::vector<glm::vec3> world(bones.size());
    // Rest positions at scale 1, used both to place boxes and for the inverse bind matrices.
    for (size_t i = 0; i < bones.size(); ++i) world[i] = fixtureRestPosition(bones, bones[i].name);
    for (size_t i = 0; i < bones.size(); ++i) {
        // The head mesh is one box 0.05 to 0.2 above the Head joint, 0.1 thick, skinned to Head.
        if (bones[i].name == "Head") {
            head.addBox(world[i] + glm::vec3(0, 0.05f, 0), world[i] + glm::vec3(0, 0.2f, 0), 0.1f,
                        std::uint16_t(i));
        }
        // Every bone with a parent adds a bone-shaped box from its parent to itself, skinned to
        // the parent: 14 boxes for fixtureHumanoid.
        if (bones[i].parent >= 0) {
            body.addBox(world[size_t(bones[i].parent)], world[i], 0.05f,
                        std::uint16_t(bones[i].parent));
        }
    }
    // Gives the first body vertex two influences whose weights add up to 1.6.
    if (options.unnormalisedVertex) {
        body.joints[0] = {1, 2, 0, 0};
        body.weights[0] = {0.8f, 0.8f, 0, 0};
    }

    nlohmann::json gltf;
    gltf["asset"] = {{"version", "2.0"}, {"generator", "korvane scene test fixtures"}};
    gltf["materials"] = {{{"name", "skin"},
                          {"pbrMetallicRoughness",
                           {{"baseColorFactor", {0.8, 0.5, 0.3, 1.0}}, {"metallicFactor", 0.0}}}},
                         {{"name", "face"},
                          {"pbrMetallicRoughness",
                           {{"baseColorFactor", {0.9, 0.8, 0.7, 1.0}}, {"metallicFactor", 0.0}}}}};
    gltf["meshes"] = {{{"name", "body"}, {"primitives", {body.primitive(buffer, 0)}}},
                      {{"name", "head"}, {"primitives", {head.primitive(buffer, 1)}}}};

    // Nodes 0 and 1 are the two mesh nodes, so bone i is node i + 2.
    const int firstBone = 2;
    nlohmann::json nodes = {{{"name", "model_T"}, {"mesh", 0}, {"skin", 0}},
                            {{"name", "head"}, {"mesh", 1}, {"skin", 0}}};
    std::vector<glm::mat4> inverseBinds;
    nlohmann::json joints = nlohmann::json::array();
    for (size_t i = 0; i < bones.size(); ++i) {
        nlohmann::json node = {
            {"name", options.prefix + bones[i].name},
            {"translation",
             {bones[i].translation.x, bones[i].translation.y, bones[i].translation.z}}};
        nlohmann::json children = nlohmann::json::array();
        // Children are found by scanning for bones whose parent is i.
        for (size_t c = 0; c < bones.size(); ++c) {
            if (bones[c].parent == int(i)) children.push_back(firstBone + int(c));
        }
        if (!children.empty()) node["children"] = children;
        nodes.push_back(node);
        joints.push_back(firstBone + int(i));
        // The rest pose has no rotation, so the inverse bind is just a translation by minus the
        // bone's world rest position.
        glm::mat4 inverse(1.0f);
        inverse[3] = glm::vec4(-world[i], 1.0f);
        inverseBinds.push_back(inverse);
    }
    gltf["nodes"] = nodes;
    gltf["skins"] = {{{"joints", joints},
                      {"inverseBindMatrices", buffer.add(inverseBinds, "MAT4", 5126, 0)},
                      {"skeleton", firstBone}}};
    // Only bone 0's node is a scene root; the other bones are reached through children.
    gltf["scenes"] = {{{"nodes", {0, 1, firstBone}}}};
    gltf["scene"] = 0;
    buffer.writeInto(gltf);
    // Indented by one space per level.
    return gltf.dump(1);
}

// Creates missing parent folders; a failed write throws std::runtime_error.
void writeFixture(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("could not write fixture " + file.string());
}

// 61 keys at 30 per second span 0 to 2 s: Hips turns 1.5° per frame about z, reaching 90° at frame
// 60, while its z offset alternates 1.1 and 1.2 every frame; LeftArm turns from 0° to 90° about z
// in two keys.
FbxSkeletonOptions SceneFixtureFiles::danceOptions() {
    FbxSkeletonOptions options;
    options.scale = 1.1f;
    options.duration = 2.0;
    std::vector<double> times;
    std::vector<glm::vec3> turns, heights;
    for (int frame = 0; frame <= 60; ++frame) {
        times.push_back(frame / 30.0);
        turns.emplace_back(0, 0, frame * 1.5f);
        heights.emplace_back(0, 0, frame % 2 ? 1.2f : 1.1f);
    }
    options.tracks = {{"Hips", "rotation", times, turns},
                      {"Hips", "translation", times, heights},
                      {"LeftArm", "rotation", {0.0, 2.0}, {{0, 0, 0}, {0, 0, 90}}}};
    return options;
}

// Reads four bytes per pixel from rows packed with no gaps; x and y must lie inside the image,
// since nothing is checked.
platform::scene::Color pixelAt(const platform::image::Image& image, int x, int y) {
    const uint8_t* p = image.pixels().data() + (size_t(y) * image.width() + x) * 4;
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

// Paints row by row, top to bottom; each channel is clamped to 0..1 and rounded, so 0.5 becomes
// lround(127.5) = 128.
platform::image::Image paintedImage(
    int width, int height, const std::function<platform::scene::Color(int x, int y)>& paint) {
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t(width) * height * 4);
    auto byte = [](float value) {
        return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255));
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const platform::scene::Color c = paint(x, y);
            pixels.insert(pixels.end(), {byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha)});
        }
    }
    return *platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, width, height,
                                               std::move(pixels),
                                               platform::image::ColorSpace::deviceRGB);
}

// Every pixel gets the same colour through paintedImage's clamping and rounding.
platform::image::Image solidImage(int width, int height, platform::scene::Color color) {
    return paintedImage(width, height, [color](int, int) { return color; });
}

}  // namespace korvane::test

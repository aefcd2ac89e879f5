#pragma once
// Small model files made in code for the scene tests: a humanoid skeleton written as an
// ASCII FBX (reference skeleton and dances, Blender-style: an "Armature" turned -90° about
// x holds z-up bones) and a skinned avatar written as glTF (y-up bones at the root, a
// "model_T" body and a "head" mesh, both skinned).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/base/geometry.h"
#include "platform/image/image.h"

namespace korvane::test {

struct FixtureBone {
    std::string name;  // without prefix: "Hips", "LeftToeBase", …
    int parent = -1;
    glm::vec3 translation{0};  // y-up, metres, relative to the parent
};

// Hips at 1 m; the toes' tips end 3 cm above the ground.
std::vector<FixtureBone> fixtureHumanoid();
// World position of a bone of `bones` in their own y-up rest pose, times `scale`.
glm::vec3 fixtureRestPosition(const std::vector<FixtureBone>& bones, const std::string& name,
                              float scale = 1);

// One animated property of a bone: "rotation" (Euler degrees about x, y, z, in the bone's
// z-up armature space) or "translation" (z-up, metres).
struct FixtureTrack {
    std::string bone;
    std::string property;
    std::vector<double> times;  // seconds
    std::vector<glm::vec3> values;
};

struct FbxSkeletonOptions {
    std::string prefix = "mixamorig:";
    float scale = 1.0f;  // bone offsets multiplied by this
    std::vector<FixtureTrack> tracks;
    double duration = 0;  // seconds of the animation stack; 0 without tracks
    std::string stackName = "dance";
};

// ASCII FBX 7.4: RootNode → "Armature" (Lcl Rotation -90, 0, 0) → the bones.
std::string fbxSkeleton(const std::vector<FixtureBone>& bones, const FbxSkeletonOptions& options);

struct GltfAvatarOptions {
    std::string prefix = "Armature_mixamorig_";
    // One vertex of the body gets two weights of 0.8 each (the import must renormalise).
    bool unnormalisedVertex = true;
};

// glTF 2.0 with embedded buffers.
std::string gltfAvatar(const std::vector<FixtureBone>& bones, const GltfAvatarOptions& options);

void writeFixture(const std::filesystem::path& file, const std::string& content);

// The fixture files of one test: a skinned avatar, the reference skeleton (1.1 times the
// avatar's size, as the app's resource "mirtan_T_pose_fixed.fbx") and a two-second dance
// on it. Points the app's resources at a temporary folder that holds the shipped
// settings and the reference skeleton, and turns the retargeting pause off; undoes both
// when it goes.
class SceneFixtureFiles {
  public:
    // `withReference` false leaves the reference skeleton out of the resources.
    explicit SceneFixtureFiles(const std::filesystem::path& folder, bool withReference = true);
    ~SceneFixtureFiles();
    SceneFixtureFiles(const SceneFixtureFiles&) = delete;
    SceneFixtureFiles& operator=(const SceneFixtureFiles&) = delete;

    std::filesystem::path avatar;     // glTF, bones "Armature_mixamorig_…"
    std::filesystem::path reference;  // in the resources folder
    std::filesystem::path dance;      // "dance.fbx": key "dance-1"

    // The dance: "Hips" turns about its armature's z by 1.5° a frame (61 frames, 30 fps)
    // and bobs between 1.1 and 1.2 m; "LeftArm" turns 90° about z in two keys.
    static FbxSkeletonOptions danceOptions();

  private:
    std::string previousResources_;
    bool hadResources_ = false;
};

// The colour of one pixel of an RGBA image (as stored), x and y from the top-left.
platform::Color pixelAt(const platform::image::Image& image, int x, int y);
// An RGBA image of one colour, or drawn pixel by pixel by `paint`.
platform::image::Image solidImage(int width, int height, platform::Color color);
platform::image::Image paintedImage(int width, int height,
                                    const std::function<platform::Color(int x, int y)>& paint);

}  // namespace korvane::test

// ctest-label: capture
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "korvane_build_info.h"
#include "platform/vision/detectors.h"
#include "tests/support/temp_home.h"

namespace platform::vision {
namespace {

namespace fs = std::filesystem;

// Loads a test picture from the source tree; a failed load is recorded without stopping the test
// and an empty Image is returned, so the detection checks that follow fail as well.
image::Image photo(const char* name) {
    const fs::path path = fs::path(KORVANE_SOURCE_DIR) / "tests/data/vision" / name;
    auto loaded = image::Image::load(path);
    EXPECT_TRUE(loaded) << path;
    return loaded.value_or(image::Image());
}

class RealDetectors : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so a machine without the two model
    // files reports this message instead of wrong detector results.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(modelsFolder() / "movenet-thunder.onnx") &&
                    fs::exists(modelsFolder() / "blazeface-back-256.onnx"))
            << "the detection models are missing from " << modelsFolder() << ": run scripts/setup";
    }
};

// A joint counts as seen only when the observation has a point for it with a confidence above
// zero.
bool visible(const HumanBodyPoseObservation& body, JointName joint) {
    auto point = body.recognizedPoint(joint);
    return point && point->confidence > 0;
}

// With seen false, each listed joint must be absent; the joint's name goes with any failing check.
void expectVisible(const HumanBodyPoseObservation& body, std::initializer_list<JointName> joints,
                   bool seen = true) {
    for (JointName joint : joints) EXPECT_EQ(visible(body, joint), seen) << jointNameText(joint);
}

// The one body the detector finds on a photo; none, with a failure, otherwise.
std::optional<HumanBodyPoseObservation> onlyBody(const image::Image& picture) {
    auto bodies = detectHumanBodyPose(picture);
    if (!bodies.ok()) {
        // Non-fatal, so the caller's ASSERT_TRUE on the empty optional is what ends the test.
        ADD_FAILURE() << bodies.error().message;
        return std::nullopt;
    }
    // No body and several bodies both fail: the tests below expect exactly one person.
    if (bodies->size() != 1) {
        ADD_FAILURE() << bodies->size() << " bodies";
        return std::nullopt;
    }
    return (*bodies)[0];
}

TEST_F(RealDetectors, FindsTheAstronautsFaceInLowerLeftCoordinates) {
    // With both model files present, the face detector in use is the blazeface one.
    EXPECT_EQ(faceDetectorKind(), "blazeface");
    auto faces = detectFaceRectangles(photo("astronaut.png"));
    ASSERT_TRUE(faces.ok()) << faces.error().message;
    ASSERT_EQ(faces->size(), 1u);
    const auto& box = (*faces)[0].boundingBox;
    // The face sits left of centre in the upper part of the picture.
    EXPECT_NEAR(box.minX(), 0.34, 0.05);
    EXPECT_NEAR(box.maxX(), 0.54, 0.05);
    // Coordinates are fractions of the picture with y rising from the bottom, so minY 0.65 and
    // maxY 0.86 put the face in the upper third.
    EXPECT_NEAR(box.minY(), 0.65, 0.05);
    EXPECT_NEAR(box.maxY(), 0.86, 0.05);
    // The returned face scored above the detector's own threshold.
    EXPECT_GT((*faces)[0].confidence, kFaceScoreThreshold);
}

TEST_F(RealDetectors, AnEmptySceneHasNoFaceAndNoBody) {
    const auto wall = photo("brick.png");
    // Both calls succeed with empty lists: an empty result means nothing was found, which is kept
    // apart from a failure.
    auto faces = detectFaceRectangles(wall);
    ASSERT_TRUE(faces.ok());
    EXPECT_TRUE(faces->empty());
    auto bodies = detectHumanBodyPose(wall);
    ASSERT_TRUE(bodies.ok());
    EXPECT_TRUE(bodies->empty());
}

TEST_F(RealDetectors, UpperBodyShowsEyesAndShouldersButNoKnees) {
    // Cropped at the upper body, the astronaut picture gives one body with head and shoulder
    // joints but none of the legs.
    const auto found = onlyBody(photo("astronaut.png"));
    ASSERT_TRUE(found);
    const auto& body = *found;
    expectVisible(body, {JointName::nose, JointName::leftEye, JointName::rightEye,
                         JointName::leftShoulder, JointName::rightShoulder, JointName::neck});
    expectVisible(
        body,
        {JointName::leftKnee, JointName::rightKnee, JointName::leftAnkle, JointName::rightAnkle},
        false);
    // Eyes above shoulders in lower-left coordinates.
    EXPECT_GT(body.recognizedPoint(JointName::rightEye)->location.y,
              body.recognizedPoint(JointName::rightShoulder)->location.y);
    // The subject's right is the picture's left.
    EXPECT_LT(body.recognizedPoint(JointName::rightShoulder)->location.x,
              body.recognizedPoint(JointName::leftShoulder)->location.x);
}

TEST_F(RealDetectors, HeadToHipsFindsHipsButNoKnees) {
    const auto body = onlyBody(photo("camera.png"));
    ASSERT_TRUE(body);
    expectVisible(*body,
                  {JointName::rightEye, JointName::leftHip, JointName::rightHip, JointName::root});
    expectVisible(*body, {JointName::leftKnee, JointName::rightKnee}, false);
    // The same picture also gives exactly one face.
    auto faces = detectFaceRectangles(photo("camera.png"));
    ASSERT_TRUE(faces.ok());
    EXPECT_EQ(faces->size(), 1u);
}

// The preset avatar rendered in its A-pose by tests/support/render_test_photos_program.cpp.
TEST_F(RealDetectors, FullBodyFromTheFrontShowsEyesWristsAndKnees) {
    const auto front = photo("body_front.png");
    const auto found = onlyBody(front);
    ASSERT_TRUE(found);
    const auto& body = *found;
    expectVisible(body,
                  {JointName::nose, JointName::leftEye, JointName::rightEye, JointName::leftWrist,
                   JointName::rightWrist, JointName::leftKnee, JointName::rightKnee,
                   JointName::leftAnkle, JointName::rightAnkle, JointName::root});
    // Facing the camera: the subject's right on the picture's left; wrists spread wide of
    // the hips, knees halfway between hips and ankles.
    EXPECT_LT(body.recognizedPoint(JointName::rightWrist)->location.x, 0.2);
    EXPECT_GT(body.recognizedPoint(JointName::leftWrist)->location.x, 0.8);
    // The knee sits at about a third of the height from the bottom, and the eyes above 0.7.
    EXPECT_NEAR(body.recognizedPoint(JointName::leftKnee)->location.y, 0.32, 0.05);
    EXPECT_GT(body.recognizedPoint(JointName::leftEye)->location.y, 0.7);

    auto faces = detectFaceRectangles(front);
    ASSERT_TRUE(faces.ok());
    ASSERT_EQ(faces->size(), 1u);
    const auto& box = (*faces)[0].boundingBox;
    // The box straddles the vertical midline and starts above 0.7.
    EXPECT_TRUE(box.minX() < 0.5 && box.maxX() > 0.5 && box.minY() > 0.7)
        << "the avatar's face, top middle";
}

TEST_F(RealDetectors, FullBodyFromBehindHasWristsAndKneesButNoFace) {
    const auto back = photo("body_back.png");
    const auto found = onlyBody(back);
    ASSERT_TRUE(found);
    const auto& body = *found;
    expectVisible(body,
                  {JointName::leftWrist, JointName::rightWrist, JointName::leftKnee,
                   JointName::rightKnee, JointName::leftEar, JointName::rightEar, JointName::neck});
    // MoveNet scores nose and eyes on the back of the head at about 0.5-0.6; seen from behind
    // (the subject's left on the picture's left) they are not recognised.
    EXPECT_LT(body.recognizedPoint(JointName::leftShoulder)->location.x,
              body.recognizedPoint(JointName::rightShoulder)->location.x);
    // Nose and eyes are absent and no face is found, though ears, neck, wrists and knees are seen.
    expectVisible(body, {JointName::nose, JointName::leftEye, JointName::rightEye}, false);
    auto faces = detectFaceRectangles(back);
    ASSERT_TRUE(faces.ok());
    EXPECT_TRUE(faces->empty());
}

TEST(VisionModels, HaarCascadeStandsInForAMissingFaceModel) {
    // TempHome gives an empty folder, so neither model file is found there.
    korvane::test::TempHome home;
    const auto previous = modelsFolder();
    setModelsFolder(home.root());
    // Without the face model the detector kind falls back to haar.
    EXPECT_EQ(faceDetectorKind(), "haar");
    auto faces = detectFaceRectangles(photo("astronaut.png"));
    ASSERT_TRUE(faces.ok());
    ASSERT_GE(faces->size(), 1u);
    // The cascade's box gets a wider tolerance, 0.08, than the model's 0.05.
    EXPECT_NEAR((*faces)[0].boundingBox.minX(), 0.36, 0.08);
    auto bodies = detectHumanBodyPose(photo("astronaut.png"));
    // Body pose has no such fallback: no model file means noDetector.
    ASSERT_FALSE(bodies.ok());
    EXPECT_EQ(bodies.error().kind, DetectionFailure::Kind::noDetector);

    // With the cascade path cleared as well, face detection has no detector left and fails with
    // noDetector instead of returning an empty list.
    setFaceCascadePath("");
    auto none = detectFaceRectangles(photo("astronaut.png"));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind, DetectionFailure::Kind::noDetector);
    // Restores the default cascade and the earlier models folder for the tests that follow.
    setFaceCascadePath(defaultFaceCascadePath());
    setModelsFolder(previous);
}

TEST(VisionModels, AnUnreadableModelIsADetectorFailureOrNoDetectorNeverAnEmptyResult) {
    korvane::test::TempHome home;
    const auto previous = modelsFolder();
    // Points the models folder at the temporary home; the file below is written inside its own
    // braces so its stream is closed before the detector reads it.
    setModelsFolder(home.root());
    { std::ofstream(home.root() / "movenet-thunder.onnx") << "not a model"; }
    auto bodies = detectHumanBodyPose(photo("astronaut.png"));
    // A file that is not a model yields a failed result, not an empty list of bodies.
    EXPECT_FALSE(bodies.ok());
    setModelsFolder(previous);
}

}  // namespace
}  // namespace platform::vision

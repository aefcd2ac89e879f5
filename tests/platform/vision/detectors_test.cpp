// ctest-label: capture
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/vision/detectors.h"
#include "tests/support/temp_home.h"

namespace platform::vision {
namespace {

namespace fs = std::filesystem;

image::Image photo(const char* name) {
    const fs::path path = fs::path(KORVANE_SOURCE_DIR) / "tests/data/vision" / name;
    auto loaded = image::Image::load(path);
    EXPECT_TRUE(loaded) << path;
    return loaded.value_or(image::Image());
}

class RealDetectors : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(modelsFolder() / "movenet-thunder.onnx") &&
                    fs::exists(modelsFolder() / "blazeface-back-256.onnx"))
            << "the detection models are missing from " << modelsFolder() << ": run scripts/setup";
    }
};

bool visible(const HumanBodyPoseObservation& body, JointName joint) {
    auto point = body.recognizedPoint(joint);
    return point && point->confidence > 0;
}

TEST_F(RealDetectors, FindsTheAstronautsFaceInLowerLeftCoordinates) {
    EXPECT_EQ(faceDetectorKind(), "blazeface");
    auto faces = detectFaceRectangles(photo("astronaut.png"));
    ASSERT_TRUE(faces.ok()) << faces.error().message;
    ASSERT_EQ(faces->size(), 1u);
    const auto& box = (*faces)[0].boundingBox;
    // The face sits left of centre in the upper part of the picture.
    EXPECT_NEAR(box.minX(), 0.34, 0.05);
    EXPECT_NEAR(box.maxX(), 0.54, 0.05);
    EXPECT_NEAR(box.minY(), 0.65, 0.05);
    EXPECT_NEAR(box.maxY(), 0.86, 0.05);
    EXPECT_GT((*faces)[0].confidence, kFaceScoreThreshold);
}

TEST_F(RealDetectors, AnEmptySceneHasNoFaceAndNoBody) {
    const auto wall = photo("brick.png");
    auto faces = detectFaceRectangles(wall);
    ASSERT_TRUE(faces.ok());
    EXPECT_TRUE(faces->empty());
    auto bodies = detectHumanBodyPose(wall);
    ASSERT_TRUE(bodies.ok());
    EXPECT_TRUE(bodies->empty());
}

TEST_F(RealDetectors, UpperBodyShowsEyesAndShouldersButNoKnees) {
    auto bodies = detectHumanBodyPose(photo("astronaut.png"));
    ASSERT_TRUE(bodies.ok()) << bodies.error().message;
    ASSERT_EQ(bodies->size(), 1u);
    const auto& body = (*bodies)[0];
    for (JointName joint : {JointName::nose, JointName::leftEye, JointName::rightEye, JointName::leftShoulder,
                            JointName::rightShoulder, JointName::neck}) {
        EXPECT_TRUE(visible(body, joint)) << jointNameText(joint);
    }
    for (JointName joint : {JointName::leftKnee, JointName::rightKnee, JointName::leftAnkle, JointName::rightAnkle}) {
        EXPECT_FALSE(visible(body, joint)) << jointNameText(joint);
    }
    // Eyes above shoulders in lower-left coordinates.
    EXPECT_GT(body.recognizedPoint(JointName::rightEye)->location.y,
              body.recognizedPoint(JointName::rightShoulder)->location.y);
    // The subject's right is the picture's left.
    EXPECT_LT(body.recognizedPoint(JointName::rightShoulder)->location.x,
              body.recognizedPoint(JointName::leftShoulder)->location.x);
}

TEST_F(RealDetectors, HeadToHipsFindsHipsButNoKnees) {
    auto bodies = detectHumanBodyPose(photo("camera.png"));
    ASSERT_TRUE(bodies.ok());
    ASSERT_EQ(bodies->size(), 1u);
    const auto& body = (*bodies)[0];
    for (JointName joint : {JointName::rightEye, JointName::leftHip, JointName::rightHip, JointName::root}) {
        EXPECT_TRUE(visible(body, joint)) << jointNameText(joint);
    }
    EXPECT_FALSE(visible(body, JointName::leftKnee));
    EXPECT_FALSE(visible(body, JointName::rightKnee));
    auto faces = detectFaceRectangles(photo("camera.png"));
    ASSERT_TRUE(faces.ok());
    EXPECT_EQ(faces->size(), 1u);
}

TEST(VisionModels, HaarCascadeStandsInForAMissingFaceModel) {
    korvane::test::TempHome home;
    const auto previous = modelsFolder();
    setModelsFolder(home.root());
    EXPECT_EQ(faceDetectorKind(), "haar");
    auto faces = detectFaceRectangles(photo("astronaut.png"));
    ASSERT_TRUE(faces.ok());
    ASSERT_GE(faces->size(), 1u);
    EXPECT_NEAR((*faces)[0].boundingBox.minX(), 0.36, 0.08);
    auto bodies = detectHumanBodyPose(photo("astronaut.png"));
    ASSERT_FALSE(bodies.ok());
    EXPECT_EQ(bodies.error().kind, DetectionFailure::Kind::noDetector);

    setFaceCascadePath("");
    auto none = detectFaceRectangles(photo("astronaut.png"));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind, DetectionFailure::Kind::noDetector);
    setFaceCascadePath(defaultFaceCascadePath());
    setModelsFolder(previous);
}

TEST(VisionModels, AnUnreadableModelIsADetectorFailureOrNoDetectorNeverAnEmptyResult) {
    korvane::test::TempHome home;
    const auto previous = modelsFolder();
    setModelsFolder(home.root());
    {
        std::ofstream(home.root() / "movenet-thunder.onnx") << "not a model";
    }
    auto bodies = detectHumanBodyPose(photo("astronaut.png"));
    EXPECT_FALSE(bodies.ok());
    setModelsFolder(previous);
}

}  // namespace
}  // namespace platform::vision

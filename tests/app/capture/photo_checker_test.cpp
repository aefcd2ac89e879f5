// ctest-label: capture
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "app/capture/photo_checker.h"
#include "korvane_build_info.h"
#include "platform/vision/detectors.h"
#include "tests/support/temp_home.h"

namespace korvane {
namespace {

using platform::vision::RecognizedPoint;
using Type = PhotoChecker::DetectionType;

// Builds a face with a fixed 0.1 by 0.1 box whose corner is at (x, y) and confidence 0.9, for
// tests where only position matters.
FaceObservation face(double x, double y) {
    return FaceObservation{{x, y, 0.1, 0.1}, 0.9f};
}

// A body whose listed joints are recognised (others at confidence 0), all at (x, y) + a step.
HumanBodyPoseObservation body(std::initializer_list<JointName> visible, double x = 0.3,
                              double y = 0.2) {
    // Every joint from the first enum value through JointName::root gets a confidence-0 entry
    // first, so the map names every joint and any joint not listed reads as not visible.
    std::map<JointName, RecognizedPoint> points;
    for (int joint = 0; joint <= static_cast<int>(JointName::root); ++joint) {
        points[static_cast<JointName>(joint)] = RecognizedPoint{{0.0, 0.0}, 0.0f};
    }
    // Each listed joint is offset by a further 0.01, so no two share a point: body({leftWrist,
    // rightEye}, 0.1) puts leftWrist at (0.1, 0.2) and rightEye at (0.11, 0.21).
    double step = 0;
    for (JointName joint : visible) {
        points[joint] = RecognizedPoint{{x + step, y + step}, 0.8f};
        step += 0.01;
    }
    return HumanBodyPoseObservation(points);
}

// Both wrists and both knees; the table below shows the front and the back rule each refuse a body
// missing any one of them.
const std::initializer_list<JointName> kLimbs = {JointName::leftWrist, JointName::rightWrist,
                                                 JointName::leftKnee, JointName::rightKnee};

template <class Observation>
DetectionOutcome<Observation> found(std::vector<Observation> observations) {
    // Only the observations are set; every other field, including problem, keeps the default of
    // DetectionOutcome.
    DetectionOutcome<Observation> outcome;
    outcome.observations = std::move(observations);
    return outcome;
}

// Runs a fresh PhotoChecker and records the verdict its callback hands back. The EXPECT checks
// that the callback fired before checkBody returned; if it never fired, the result falls back to
// false so the test reports a failure instead of reading an empty optional.
bool checkBody(std::vector<HumanBodyPoseObservation> bodies, Type type) {
    std::optional<bool> verdict;
    PhotoChecker().checkBody(
        found(std::move(bodies)), [&](bool accepted) { verdict = accepted; }, type);
    EXPECT_TRUE(verdict.has_value());  // synchronous
    return verdict.value_or(false);
}

// The front rule needs the four limbs plus at least one eye; the back rule needs the four limbs
// and no eye at all; Type::face is judged by the back rule.
TEST(PhotoChecker, BodyRulesForFrontAndBack) {
    struct Case {
        const char* name;
        std::vector<JointName> joints;
        Type type;
        bool accepted;
    };
    const std::vector<JointName> limbs(kLimbs);
    // Returns the four limbs followed by the extra joints, so each case states only what differs
    // from a complete body.
    auto with = [&](std::initializer_list<JointName> extra) {
        auto joints = limbs;
        joints.insert(joints.end(), extra);
        return joints;
    };
    const std::vector<Case> cases = {
        {"front, right eye only", with({JointName::rightEye}), Type::bodyFront, true},
        {"front, both eyes", with({JointName::leftEye, JointName::rightEye}), Type::bodyFront,
         true},
        {"front, no eyes", with({}), Type::bodyFront, false},
        {"back, right eye visible", with({JointName::rightEye}), Type::bodyBack, false},
        {"back, no eyes", with({}), Type::bodyBack, true},
        {"back, left knee missing",
         {JointName::leftWrist, JointName::rightWrist, JointName::rightKnee},
         Type::bodyBack,
         false},
        {"front, a wrist missing",
         {JointName::leftWrist, JointName::leftKnee, JointName::rightKnee, JointName::leftEye},
         Type::bodyFront,
         false},
        {"face type takes the back rule", with({}), Type::face, true},
    };
    for (const auto& c : cases) {
        // Unlike body(), this map holds only the listed joints, so a joint absent from the map
        // must also count as not visible.
        std::map<JointName, RecognizedPoint> points;
        for (JointName joint : c.joints) points[joint] = RecognizedPoint{{0.5, 0.5}, 0.7f};
        EXPECT_EQ(checkBody({HumanBodyPoseObservation(points)}, c.type), c.accepted) << c.name;
    }
}

// The incomplete body is first in the list and the complete one second; a front verdict of false
// shows the second body is never consulted. An empty list is refused too.
TEST(PhotoChecker, OnlyTheFirstBodyCounts) {
    auto incompleteLeft = body({JointName::leftWrist, JointName::rightEye}, 0.1);
    auto completeRight = body({JointName::leftWrist, JointName::rightWrist, JointName::leftKnee,
                               JointName::rightKnee, JointName::rightEye},
                              0.6);
    EXPECT_FALSE(checkBody({incompleteLeft, completeRight}, Type::bodyFront));
    EXPECT_FALSE(checkBody({}, Type::bodyFront));
}

TEST(PhotoChecker, AnyFaceIsEnough) {
    std::optional<bool> verdict;
    // A face of 0.001 by 0.001 still passes, so no size threshold applies; only an empty list is
    // refused.
    PhotoChecker().checkFace(
        found<FaceObservation>({FaceObservation{{0.4, 0.4, 0.001, 0.001}, 0.8f}}),
        [&](bool accepted) { verdict = accepted; });
    EXPECT_EQ(verdict, true);
    PhotoChecker().checkFace(found<FaceObservation>({}),
                             [&](bool accepted) { verdict = accepted; });
    EXPECT_EQ(verdict, false);
}

TEST(PhotoChecker, ADetectionThatCouldNotRunIsARefusalNotAnEmptyResult) {
    test::TempHome home;
    // Each problem value is tried with observations present, to show that problem, not the
    // observation count, decides the verdict for both faces and bodies.
    for (auto problem : {DetectionProblem::noDetector, DetectionProblem::detectorFailed}) {
        DetectionOutcome<FaceObservation> faces;
        faces.observations = {face(0.2, 0.2)};  // even with observations, a failed run refuses
        faces.problem = problem;
        std::optional<bool> verdict;
        PhotoChecker().checkFace(faces, [&](bool accepted) { verdict = accepted; });
        EXPECT_EQ(verdict, false);
        DetectionOutcome<HumanBodyPoseObservation> bodies;
        bodies.problem = problem;
        PhotoChecker().checkBody(
            bodies, [&](bool accepted) { verdict = accepted; }, Type::bodyBack);
        EXPECT_EQ(verdict, false);
    }
}

TEST(VisionSorting, FacesByLeftEdgeThenBottomEdge) {
    // Sorting by minX, then minY, gives (0.2, 0.3), (0.2, 0.5), (0.6, 0.1), which the three checks
    // below confirm.
    std::vector<FaceObservation> faces = {face(0.6, 0.1), face(0.2, 0.5), face(0.2, 0.3)};
    sortByPosition(faces);
    EXPECT_EQ(faces[0].boundingBox.minY(), 0.3);
    EXPECT_EQ(faces[1].boundingBox.minY(), 0.5);
    EXPECT_EQ(faces[2].boundingBox.minX(), 0.6);
}

TEST(VisionSorting, BodiesByTheirConfidentPointsAndEqualKeysKeepTheirOrder) {
    // Each body is keyed by the box around its confident points. noPoints has none and gets the
    // zero rectangle, so it sorts first. The twins each have a single point at (0.5, 0.5), so
    // their keys tie and they stay in input order. rightBody at x 0.6 comes last.
    auto rightBody = body({JointName::leftWrist}, 0.6, 0.1);
    auto noPoints = body({});
    auto firstTwin = body({JointName::nose}, 0.5, 0.5);
    auto secondTwin = body({JointName::leftEye}, 0.5, 0.5);
    std::vector<HumanBodyPoseObservation> bodies = {rightBody, noPoints, firstTwin, secondTwin};
    sortByPosition(bodies);
    EXPECT_EQ(pointsBoundingBox(bodies[0]),
              NormalizedRect{});  // no confident point: the zero rectangle
    EXPECT_TRUE(isJointVisible(bodies[1], JointName::nose));  // equal keys keep their order
    EXPECT_TRUE(isJointVisible(bodies[2], JointName::leftEye));
    EXPECT_TRUE(isJointVisible(bodies[3], JointName::leftWrist));
}

TEST(VisionSorting, PointsBoundingBoxSpansConfidentPoints) {
    // The rightKnee point has confidence 0, so it is left out of the box; only nose (0.4, 0.8) and
    // leftKnee (0.6, 0.2) count, giving x 0.4, y 0.2, width 0.6 − 0.4 = 0.2 and height 0.8 − 0.2 =
    // 0.6.
    std::map<JointName, RecognizedPoint> points = {{JointName::nose, {{0.4, 0.8}, 0.9f}},
                                                   {JointName::leftKnee, {{0.6, 0.2}, 0.5f}},
                                                   {JointName::rightKnee, {{0.9, 0.1}, 0.0f}}};
    const auto rect = pointsBoundingBox(HumanBodyPoseObservation(points));
    EXPECT_DOUBLE_EQ(rect.x, 0.4);
    EXPECT_DOUBLE_EQ(rect.y, 0.2);
    EXPECT_DOUBLE_EQ(rect.width, 0.2);
    EXPECT_DOUBLE_EQ(rect.height, 0.6);
    EXPECT_FALSE(isJointVisible(HumanBodyPoseObservation(points), JointName::rightKnee));
    // leftEye has no entry in the map at all, and isJointVisible reports it as not visible rather
    // than failing.
    EXPECT_FALSE(
        isJointVisible(HumanBodyPoseObservation(points), JointName::leftEye));  // cannot be read
}

TEST(VisionDetector, AnEmptyImageAnswersAtOnceOnTheCallingThread) {
    // The callback must run before detectFaces returns: count is read straight after the call,
    // with no main-queue pumping in between.
    std::optional<size_t> count;
    VisionDetector::detectFaces(platform::image::Image(), [&](auto outcome) {
        EXPECT_EQ(outcome.problem, DetectionProblem::none);
        count = outcome.observations.size();
    });
    EXPECT_EQ(count, 0u);
    count.reset();
    VisionDetector::detectBodyPose(platform::image::Image(),
                                   [&](auto outcome) { count = outcome.observations.size(); });
    EXPECT_EQ(count, 0u);
}

TEST(VisionDetector, MissingModelsAreReportedAsNoDetectorWithoutAHop) {
    test::TempHome home;
    const auto previous = platform::vision::modelsFolder();
    // With the models folder pointing at a missing directory and an empty cascade path, neither
    // detector can be built. Both problems are read right after the calls, with no pumping, so the
    // noDetector answer comes back on the calling thread.
    platform::vision::setModelsFolder(home.root() / "no-models");
    platform::vision::setFaceCascadePath("");
    auto picture = platform::image::Image::fromPixels(platform::image::Image::Layout::gray8, 4, 4,
                                                      std::vector<uint8_t>(16, 128),
                                                      platform::image::ColorSpace::deviceGray);
    std::optional<DetectionProblem> faceProblem, bodyProblem;
    VisionDetector::detectFaces(*picture, [&](auto outcome) { faceProblem = outcome.problem; });
    VisionDetector::detectBodyPose(*picture, [&](auto outcome) { bodyProblem = outcome.problem; });
    EXPECT_EQ(faceProblem, DetectionProblem::noDetector);
    EXPECT_EQ(bodyProblem, DetectionProblem::noDetector);
    // Restores the global detector paths so later tests in the same process find the real models
    // again.
    platform::vision::setModelsFolder(previous);
    platform::vision::setFaceCascadePath(platform::vision::defaultFaceCascadePath());
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(VisionDetector, RealPhotosReachTheChecksOnTheMainQueue) {
    auto astronaut = platform::image::Image::load(std::filesystem::path(KORVANE_SOURCE_DIR) /
                                                  "tests/data/vision/astronaut.png");
    ASSERT_TRUE(astronaut);
    std::optional<bool> faceAccepted, bodyAccepted;
    std::thread::id deliveredOn;
    // For a real image the callback is delivered through the main queue, not during the call:
    // faceAccepted is still empty right after, and deliveredOn matches the test thread that pumps
    // that queue.
    VisionDetector::detectFaces(*astronaut, [&](DetectionOutcome<FaceObservation> outcome) {
        deliveredOn = std::this_thread::get_id();
        PhotoChecker().checkFace(outcome, [&](bool accepted) { faceAccepted = accepted; });
    });
    VisionDetector::detectBodyPose(*astronaut,
                                   [&](DetectionOutcome<HumanBodyPoseObservation> outcome) {
                                       PhotoChecker().checkBody(
                                           outcome, [&](bool accepted) { bodyAccepted = accepted; },
                                           PhotoChecker::DetectionType::bodyFront);
                                   });
    EXPECT_FALSE(faceAccepted.has_value());  // not before the main queue runs
    ASSERT_TRUE(test::pumpMainUntil([&] { return faceAccepted && bodyAccepted; }));
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    EXPECT_TRUE(*faceAccepted);
    // A waist-up picture yields a face but no knees, so the front body rule refuses it.
    EXPECT_FALSE(*bodyAccepted);  // from the waist up: no knees
}

// What the capture flow does with a photo: detect on the real models, then judge.
template <class Observation, class Detect>
DetectionOutcome<Observation> detectOnMainQueue(const char* name, Detect detect) {
    // If loading fails, an empty Image is passed instead, so the detector still answers (an empty
    // image answers at once with no observations). If pumping times out, a default outcome is
    // returned, and the EXPECTs above report the failure.
    auto picture = platform::image::Image::load(std::filesystem::path(KORVANE_SOURCE_DIR) /
                                                "tests/data/vision" / name);
    EXPECT_TRUE(picture) << name;
    std::optional<DetectionOutcome<Observation>> delivered;
    detect(picture.value_or(platform::image::Image()),
           [&](DetectionOutcome<Observation> outcome) { delivered = outcome; });
    EXPECT_TRUE(test::pumpMainUntil([&] { return delivered.has_value(); })) << name;
    return delivered.value_or(DetectionOutcome<Observation>{});
}

TEST(VisionDetector, RealPhotosGetTheirKnownVerdicts) {
    struct Case {
        const char* photo;
        bool face;       // checkFace
        bool bodyFront;  // checkBody for the body-front step
        bool bodyBack;   // checkBody for the body-back step
    };
    const Case cases[] = {
        {"body_front.png", true, true, false},  // whole body, eyes seen
        {"body_back.png", false, false, true},  // whole body, no eyes
        {"astronaut.png", true, false, false},  // waist up: no knees
        {"brick.png", false, false, false},     // nobody
    };
    for (const auto& c : cases) {
        // Labels every failure inside this loop iteration with the photo's file name.
        SCOPED_TRACE(c.photo);
        const auto faces = detectOnMainQueue<FaceObservation>(c.photo, VisionDetector::detectFaces);
        const auto bodies =
            detectOnMainQueue<HumanBodyPoseObservation>(c.photo, VisionDetector::detectBodyPose);
        // Both detector runs must have worked before the verdicts mean anything; on failure the
        // detector's message is printed.
        ASSERT_EQ(faces.problem, DetectionProblem::none) << faces.message;
        ASSERT_EQ(bodies.problem, DetectionProblem::none) << bodies.message;
        std::optional<bool> verdict;
        PhotoChecker().checkFace(faces, [&](bool accepted) { verdict = accepted; });
        EXPECT_EQ(verdict, c.face) << "face";
        // checkBody wraps the observations in a new outcome with a default problem, which the
        // ASSERTs above have already matched to none.
        EXPECT_EQ(checkBody(bodies.observations, Type::bodyFront), c.bodyFront) << "body front";
        EXPECT_EQ(checkBody(bodies.observations, Type::bodyBack), c.bodyBack) << "body back";
    }
}

}  // namespace
}  // namespace korvane

// ctest-label: avatar-screens
#include <gtest/gtest.h>

#include <thread>

#include "app/avatars/avatar_manager.h"
#include "app/capture/screens/create_avatar_view_model.h"
#include "app/core/core_data_model.h"
#include "app/core/filer.h"
#include "app/qubo/avatar_storer.h"
#include "korvane_build_info.h"
#include "platform/cloud/analytics_services.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/application.h"
#include "platform/system/localized_strings.h"
#include "platform/vision/detectors.h"
#include "tests/support/partner_service_fixture.h"

using namespace korvane;
using korvane::test::pumpMainUntil;
using Mode = CreateAvatarViewModel::PreviewMode;
using Segue = CreateAvatarViewModel::SegueType;
using AccessStatus = AccessChecker::Status;
namespace fs = std::filesystem;

namespace {

// testPhoto loads the named image from the tests/data/vision folder under the source tree and sets
// only the camera type in its parameters. A missing file fails the current test through
// EXPECT_TRUE but still returns a photo holding a default-constructed image, so the caller carries
// on rather than crashing.
PhotoWithParams testPhoto(
    const char* name, CameraParameters::CameraType type = CameraParameters::CameraType::rgbBack) {
    auto image =
        platform::image::Image::load(fs::path(KORVANE_SOURCE_DIR) / "tests/data/vision" / name);
    EXPECT_TRUE(image) << name;
    PhotoWithParams photo{image.value_or(platform::image::Image()), {}};
    photo.params.cameraType = type;
    return photo;
}

// A camera authorisation the test sets; answers to requests come on another thread.
struct TestAccess {
    // Both fields are atomics that tests write and the checker's callbacks read: status is what
    // every status query returns, and answer is what a request grants.
    std::atomic<AccessStatus> status{AccessStatus::authorized};
    std::atomic<bool> answer{true};
    // The request callback reads answer once, runs the completion on a fresh thread and joins it.
    // The answer therefore always comes from a thread other than the caller's, yet it has arrived
    // before the request call returns.
    std::shared_ptr<AccessChecker> checker = AccessChecker::make(
        {[this](AccessChecker::MediaType) { return status.load(); },
         [this](AccessChecker::MediaType, std::function<void(bool)> completion) {
             std::thread([completion, granted = answer.load()] { completion(granted); }).join();
         },
         nullptr});
};

class CreateAvatarViewModelTest : public ::testing::Test {
  protected:
    // Member initialisers run before this body, so access.checker and storer already exist here.
    // The store function fails with "disk full" while failStore is set; otherwise it counts the
    // call in stores and passes the scan to storer. Face and body-pose checks use the real vision
    // detectors.
    CreateAvatarViewModelTest() {
        platform::cloud::Analytics::shared().setSink(analytics);
        manager->startListen();
        services.accessChecker = access.checker;
        services.detectFaces = VisionDetector::detectFaces;
        services.detectBodyPose = VisionDetector::detectBodyPose;
        services.storeScan = [this](const UserScan& scan) -> platform::Result<std::string> {
            if (failStore) return platform::fail(platform::Error("disk full"));
            ++stores;
            return storer.store(scan);
        };
    }
    // The analytics singleton outlives the fixture, so the sink is detached here; otherwise later
    // tests would keep writing into this fixture's sink.
    ~CreateAvatarViewModelTest() override { platform::cloud::Analytics::shared().setSink(nullptr); }

    // Even with access authorized, the camera turns on only after queued main-loop work runs. The
    // model is not ready to capture until this pump succeeds.
    std::shared_ptr<CreateAvatarViewModel> makeAppearedModel() {
        auto model = CreateAvatarViewModel::make(services);
        model->setViewIsAppeared(true);
        EXPECT_TRUE(pumpMainUntil([&] { return model->enableCamera(); }));
        return model;
    }

    // Captures and waits for the review.
    static void capture(CreateAvatarViewModel& model, const PhotoWithParams& photo, Mode expected) {
        model.didCapture(photo);
        // Photo checks finish asynchronously, so the review mode leaves disable only after the
        // main loop has run. The mode that follows is then compared with expected.
        ASSERT_TRUE(pumpMainUntil([&] { return model.previewMode() != Mode::disable; }));
        EXPECT_EQ(model.previewMode(), expected);
    }

    // Matching parameters are returned in recording order, so back() is always the latest event of
    // that name.
    std::vector<nlohmann::json> eventsNamed(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (const auto& record : analytics->records("event")) {
            if (record["name"] == name) found.push_back(record["parameters"]);
        }
        return found;
    }

    test::PartnerTestEnvironment env;
    std::shared_ptr<platform::cloud::MemorySink> analytics =
        std::make_shared<platform::cloud::MemorySink>();
    std::shared_ptr<AvatarManager> manager = AvatarManager::make(env.provider());
    // The storer writes scans through a UserScanStorer rooted in the caches directory and hands
    // them to the same manager whose items the tests inspect.
    AvatarStorer storer{manager, UserScanStorer(Filer(Filer::Directory::caches))};
    bool failStore = false;
    // Counts only store calls that got past the failStore check.
    int stores = 0;
    TestAccess access;
    CreateAvatarViewModel::Services services;
};

TEST_F(CreateAvatarViewModelTest, FivePhotosCheckedByTheRealDetectorsMakeAProcessingAvatar) {
    auto model = makeAppearedModel();
    struct Shot {
        PhotoStep step;
        const char* refused;   // a photo the step's check refuses, retaken
        const char* accepted;  // the photo kept
    };
    // For each step, a photo that step's check refuses is taken first, then one it accepts. The
    // photos are chosen so that the same image can be refused at one step and kept at another, as
    // body_front.png is.
    const Shot shots[] = {
        {PhotoStep::bodyFront, "brick.png", "body_front.png"},
        {PhotoStep::bodyBack, "body_front.png", "body_back.png"},  // eyes seen from the back
        {PhotoStep::faceFront, "brick.png", "astronaut.png"},
        {PhotoStep::faceProfile, "body_back.png", "astronaut.png"},
        {PhotoStep::faceProfileAlt, "brick.png", "body_front.png"},
    };
    for (const auto& shot : shots) {
        // Labels any failure in this iteration with the step's analytics name.
        SCOPED_TRACE(analyticsValue(shot.step));
        ASSERT_EQ(model->currentStep(), shot.step);
        capture(*model, testPhoto(shot.refused), Mode::wrongPhoto);
        EXPECT_TRUE(model->enableCamera());  // the camera runs behind the review
        model->tapRetake();
        EXPECT_EQ(model->previewMode(), Mode::disable);
        EXPECT_EQ(model->currentStep(), shot.step);
        capture(*model, testPhoto(shot.accepted), Mode::enable);
        ASSERT_TRUE(model->currentTakenImage());
        // Matching widths show that the kept image is the accepted photo and not the refused one.
        EXPECT_EQ(model->currentTakenImage()->width(), testPhoto(shot.accepted).image.width());
        model->tapNext();
    }
    EXPECT_EQ(model->segueType(), Segue::finish);
    EXPECT_FALSE(model->alert());
    // A second tap on "Next" before the screen has gone (a double click the window handles
    // in one turn) stores nothing more.
    model->tapNext();
    // A single store covers both taps on "Next" after the last step.
    EXPECT_EQ(stores, 1);

    const auto steps = eventsNamed("create_avatar_pasted_step");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back()["create_avatar_pasted_step"], "faceProfile");  // not the last step
    // rgbBack comes from testPhoto's default camera type.
    EXPECT_EQ(steps.back()["camera_type"], "rgbBack");

    // The manager learns of the stored scan asynchronously, so its items are polled on the main
    // loop.
    ASSERT_TRUE(pumpMainUntil([&] { return manager->items().size() == 1; }));
    const auto record = manager->items().front();
    EXPECT_EQ(record->avatarStatus(), "processing");
    // The archive name is the record id plus ".zip", inside the scans folder of the documents
    // directory.
    const auto archive = documentsDirectory() / "scans" / (record->id().value_or("") + ".zip");
    EXPECT_TRUE(fs::exists(archive)) << archive;
}

// With the switch off, the first photo goes through the detectors and needs a pump. After the
// switch is turned on, later photos reach enable at once without pumping.
TEST_F(CreateAvatarViewModelTest, AFailedStoreIsShownAndKeepsThePhotosForAnotherTry) {
    ASSERT_TRUE(platform::storage::UserDefaults::standard().set(
        CreateAvatarViewModel::debugEnableDefaultScanKey, false));
    auto model = makeAppearedModel();
    model->didCapture(testPhoto("body_front.png"));
    ASSERT_TRUE(pumpMainUntil([&] { return model->previewMode() == Mode::enable; }));
    // The developer switch takes every later photo unchecked.
    ASSERT_TRUE(platform::storage::UserDefaults::standard().set(
        CreateAvatarViewModel::debugEnableDefaultScanKey, true));
    model->tapNext();
    // Steps 1 to 4 each get a brick photo. "Next" is tapped only after steps 1 to 3, so the fifth
    // photo stays on review and the tap after failStore is set is the one that tries to store.
    for (int step = 1; step < 5; ++step) {
        model->didCapture(testPhoto("brick.png"));
        EXPECT_EQ(model->previewMode(), Mode::enable);  // at once, without detection
        if (step < 4) model->tapNext();
    }
    failStore = true;
    model->tapNext();
    ASSERT_TRUE(model->alert());
    EXPECT_EQ(model->alert()->title, platform::system::localized("alertScanNotStoredTitle"));
    // A failed store raises the alert but sets no segue. All five photos, the last step and the
    // empty manager stay as they were, so the same photos can be stored again.
    EXPECT_FALSE(model->segueType());
    EXPECT_EQ(model->dictionary().size(), 5u);
    EXPECT_EQ(model->currentStep(), PhotoStep::faceProfileAlt);
    EXPECT_TRUE(manager->items().empty());

    failStore = false;
    // The retry uses the photos kept from the failed attempt, and no new capture is needed.
    model->tapNext();
    EXPECT_EQ(model->segueType(), Segue::finish);
    ASSERT_TRUE(pumpMainUntil([&] { return manager->items().size() == 1; }));
}

TEST_F(CreateAvatarViewModelTest, AMissingPhotoLeadsBackToItsStepInsteadOfFinishing) {
    ASSERT_TRUE(platform::storage::UserDefaults::standard().set(
        CreateAvatarViewModel::debugEnableDefaultScanKey, true));
    auto model = makeAppearedModel();
    model->didCapture(testPhoto("brick.png"));
    model->tapNext();
    // Each tap moves to the next step whether or not that step has a photo. This leaves four
    // photos when the final tap tries to finish.
    model->tapNext();  // body back passed without a photo
    for (int step = 2; step < 5; ++step) {
        model->didCapture(testPhoto("brick.png"));
        model->tapNext();
    }
    // Instead of finishing, the model raises an alert and returns to the first step without a
    // photo, bodyBack, with the preview cleared.
    EXPECT_FALSE(model->segueType());
    ASSERT_TRUE(model->alert());
    EXPECT_EQ(model->alert()->title, platform::system::localized("alertScanMissingPhotoTitle"));
    EXPECT_EQ(model->currentStep(), PhotoStep::bodyBack);
    EXPECT_EQ(model->previewMode(), Mode::disable);
    EXPECT_EQ(model->dictionary().size(), 4u);
    EXPECT_TRUE(manager->items().empty());
    // A step without a photo reports an empty camera type.
    bool bodyBackReported = false;
    for (const auto& event : eventsNamed("create_avatar_pasted_step")) {
        if (event["create_avatar_pasted_step"] != "bodyBack") continue;
        bodyBackReported = true;
        EXPECT_EQ(event["camera_type"], "");
    }
    EXPECT_TRUE(bodyBackReported);
}

// The model folder and face cascade path are process-wide settings. Pointing them at nothing makes
// the check itself unavailable, and they are put back at the end for the tests that follow.
TEST_F(CreateAvatarViewModelTest, WithoutADetectorModelThePhotoIsRefusedAndTheAlertSaysWhy) {
    const auto previous = platform::vision::modelsFolder();
    platform::vision::setModelsFolder(env.home.root() / "no-models");
    platform::vision::setFaceCascadePath("");
    auto model = makeAppearedModel();
    capture(*model, testPhoto("body_front.png"), Mode::wrongPhoto);
    ASSERT_TRUE(model->alert());
    EXPECT_EQ(model->alert()->title,
              platform::system::localized("alertPhotoCheckUnavailableTitle"));
    platform::vision::setModelsFolder(previous);
    platform::vision::setFaceCascadePath(platform::vision::defaultFaceCascadePath());
}

// On the first step, close leaves at once and logs no close event. After one step has been passed,
// close asks first. The second button keeps the screen, and the first button closes it and logs
// the step the user was on.
TEST_F(CreateAvatarViewModelTest, CloseLeavesAtOnceOnTheFirstStepAndAsksOnLaterOnes) {
    ASSERT_TRUE(platform::storage::UserDefaults::standard().set(
        CreateAvatarViewModel::debugEnableDefaultScanKey, true));
    auto first = makeAppearedModel();
    first->close();
    EXPECT_EQ(first->segueType(), Segue::close);
    EXPECT_FALSE(first->alert());
    EXPECT_TRUE(eventsNamed("create_avatar_screen_closed").empty());

    auto model = makeAppearedModel();
    model->didCapture(testPhoto("brick.png"));
    model->tapNext();
    model->close();
    ASSERT_TRUE(model->alert());
    EXPECT_EQ(model->alert()->title, platform::system::localized("alertCloseAvatarScanningTitle"));
    EXPECT_EQ(model->alert()->second->title,
              platform::system::localized("alertButtonContinueScanning"));
    model->alert()->second->run();  // continue: nothing changes
    EXPECT_FALSE(model->segueType());
    model->close();  // asked again
    model->alert()->first.run();
    EXPECT_EQ(model->segueType(), Segue::close);
    const auto closed = eventsNamed("create_avatar_screen_closed");
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(closed.back()["create_avatar_pasted_step"], "bodyBack");
}

// With status notDetermined, appearing alone does not start the camera. tapCamera requests access,
// and the answer arrives from TestAccess's helper thread.
TEST_F(CreateAvatarViewModelTest, TheCameraRunsWhileGrantedAndShownAndFollowsTheScene) {
    access.status = AccessStatus::notDetermined;
    access.checker->refresh();
    auto model = CreateAvatarViewModel::make(services);
    model->setViewIsAppeared(true);
    platform::dispatch::main().drain();
    EXPECT_FALSE(model->isCameraAccessGranted());
    EXPECT_FALSE(model->enableCamera());

    // The prompt's answer comes on another thread and is published on the main loop.
    std::vector<std::thread::id> deliveries;
    auto watch = access.checker->videoAccessStatusPublisher().sink(
        [&](const AccessStatus&) { deliveries.push_back(std::this_thread::get_id()); });
    model->tapCamera();
    ASSERT_TRUE(pumpMainUntil([&] { return model->enableCamera(); }));
    EXPECT_TRUE(model->isCameraAccessGranted());
    // Every status delivery must come on the test's main thread, even though the answer was given
    // on another thread.
    for (auto id : deliveries) EXPECT_EQ(id, std::this_thread::get_id());
    // Setting status here makes the status queries that follow the foreground notice below report
    // authorized, so the camera comes back on.
    access.status = AccessStatus::authorized;  // the answer is stored, as on Linux

    auto& center = platform::dispatch::NotificationCenter::defaultCenter();
    // Going to the background stops the camera and returning to the foreground restarts it. After
    // that, hiding the view stops it again.
    center.post(platform::system::Application::sceneDidEnterBackgroundNotification);
    ASSERT_TRUE(pumpMainUntil([&] { return !model->enableCamera(); }));
    center.post(platform::system::Application::sceneWillEnterForegroundNotification);
    ASSERT_TRUE(pumpMainUntil([&] { return model->enableCamera(); }));
    model->setViewIsAppeared(false);
    ASSERT_TRUE(pumpMainUntil([&] { return !model->enableCamera(); }));
}

TEST_F(CreateAvatarViewModelTest, TheCameraButtonFollowsTheStatus) {
    struct Case {
        AccessStatus status;
        std::optional<Segue> segue;
        bool logsRequest;
    };
    // Denied and restricted send the user to settings without asking. notDetermined asks, logging
    // request_video_access, and stays on the screen. Authorized does neither. Analytics are
    // cleared for each case so that only this case's request event is checked.
    const Case cases[] = {
        {AccessStatus::denied, Segue::iOSSettings, false},
        {AccessStatus::restricted, Segue::iOSSettings, false},
        {AccessStatus::notDetermined, std::nullopt, true},
        {AccessStatus::authorized, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        analytics->clear();
        access.status = c.status;
        access.checker->refresh();
        auto model = CreateAvatarViewModel::make(services);
        model->tapCamera();
        EXPECT_EQ(model->segueType(), c.segue);
        EXPECT_EQ(!eventsNamed("request_video_access").empty(), c.logsRequest);
        model->tapAudio();  // never anything
        EXPECT_EQ(model->segueType(), c.segue);
    }
}

// Steps wrap around: the step after faceProfileAlt is bodyFront. Raw values 0 to 4 are valid.
// faceProfileAlt shares faceProfile's title and example picture, which is shown flipped for it
// only.
TEST(PhotoSteps, OrderNamesAndExamples) {
    EXPECT_EQ(next(PhotoStep::faceProfileAlt), PhotoStep::bodyFront);
    EXPECT_EQ(next(PhotoStep::bodyFront), PhotoStep::bodyBack);
    EXPECT_EQ(photoStepFromRawValue(4), PhotoStep::faceProfileAlt);
    EXPECT_FALSE(photoStepFromRawValue(5));
    EXPECT_FALSE(photoStepFromRawValue(-1));
    EXPECT_EQ(titleKey(PhotoStep::faceProfileAlt), titleKey(PhotoStep::faceProfile));
    EXPECT_EQ(exampleImageName(PhotoStep::faceProfileAlt), "picFaceProfile");
    EXPECT_TRUE(exampleImageFlipped(PhotoStep::faceProfileAlt));
    EXPECT_FALSE(exampleImageFlipped(PhotoStep::faceProfile));
    EXPECT_EQ(analyticsValue(PhotoStep::faceProfileAlt), "faceProfileAlt");
}

}  // namespace

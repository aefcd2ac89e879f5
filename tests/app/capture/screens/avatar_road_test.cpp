// ctest-label: avatar-screens
// The avatar road as the user walks it, without a window: the tutorial leads to the capture;
// the camera the user's settings name is a video file of our rendered avatar (body turning
// round, face turning to both profiles), and its shots of the five poses pass the real
// detectors; the scan is stored, the partner stand-in makes the avatar, the list shows it
// finished with a rendered thumbnail, and choosing it makes it the selected avatar.
#include <gtest/gtest.h>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatar_thumbnail_renderer.h"
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/capture/camera_controls_model.h"
#include "app/capture/capture_devices.h"
#include "app/capture/screens/create_avatar_view_model.h"
#include "app/capture/tutorial_progress.h"
#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
#include "app/core/filer.h"
#include "app/core/settings.h"
#include "app/engagement/remote_notification.h"
#include "app/qubo/avatar_uploader.h"
#include "korvane_build_info.h"
#include "platform/capture/device.h"
#include "platform/capture/video_file_source.h"
#include "platform/dispatch/main_loop.h"
#include "platform/system/user_notifications.h"
#include "tests/support/avatar_camera_clip.h"
#include "tests/support/partner_service_fixture.h"
#include "tests/support/partner_test_clock.h"

using namespace korvane;
using korvane::test::pumpMainUntil;
using Mode = CreateAvatarViewModel::PreviewMode;
namespace fs = std::filesystem;

namespace {

namespace capture = platform::capture;

// Where the camera's picture would show; the road needs no window.
class PreviewStub : public PreviewHost {
  public:
    platform::Rect bounds() const override { return {0, 0, 390, 844}; }
    void addPreviewLayer(std::shared_ptr<capture::VideoPreviewLayer> layer) override {
        std::lock_guard lock(mutex_);
        layers_.push_back(std::move(layer));
    }
    platform::Cancellable observeBounds(std::function<void(platform::Rect)>) override { return {}; }

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<capture::VideoPreviewLayer>> layers_;
};

// The user's settings name the clip as the only camera; the test's clock runs the film.
class FilmCamera {
  public:
    explicit FilmCamera(std::shared_ptr<capture::FrameClock> clock)
        : previous_(Settings::shared().value("/capture/devices")) {
        const auto film = fs::path(KORVANE_SOURCE_DIR) / "tests/data/capture/avatar_turning.mp4";
        Settings::shared().merge(
            {{"capture",
              {{"devices", nlohmann::json::array({{{"id", "film"},
                                                   {"name", "Avatar film"},
                                                   {"source", "videoFile"},
                                                   {"path", film.string()},
                                                   {"position", "back"}}})}}}});
        capture::DeviceRegistry::shared().removeAll();
        added_ = loadCaptureDevices(std::move(clock));
    }
    ~FilmCamera() {
        capture::DeviceRegistry::shared().removeAll();
        Settings::shared().merge({{"capture", {{"devices", previous_}}}});
    }
    int added() const { return added_; }

  private:
    nlohmann::json previous_;
    int added_ = 0;
};

TEST(AvatarRoad, FromTheTutorialToTheSelectedNewAvatar) {
    test::PartnerTestEnvironment env;
    auto clock = std::make_shared<test::ManualQuboClock>();
    clock->setAutoAdvance(true);
    setQuboClock(clock);
    using platform::system::AuthorizationStatus;
    platform::system::UserNotificationCenter::current().setAuthorizationStatus(
        AuthorizationStatus::denied);
    RemoteNotification::shared()->authorizationStatus.set(AuthorizationStatus::denied);
    auto& registry = ServiceLocator::shared();
    registry.avatarAvailableModels()->startListen();
    registry.selectedAvatarModelManager()->startListen();
    registry.avatarUploader().start();

    // The tutorial pushes the capture screen; only then is it marked as seen.
    TutorialProgress tutorial;
    tutorial.screenWillAppear();
    std::shared_ptr<CreateAvatarViewModel> capture;
    ASSERT_TRUE(tutorial.goToCapture([&] {
        capture = CreateAvatarViewModel::make(fromRegistry<CreateAvatarViewModel::Services>());
        return true;
    }));
    EXPECT_TRUE(TutorialProgress::alreadyShown());

    // Our own permission prompt: the camera button is the user's yes.
    capture->setViewIsAppeared(true);
    platform::dispatch::main().drain();
    EXPECT_FALSE(capture->isCameraAccessGranted());  // not asked yet
    capture->tapCamera();
    ASSERT_TRUE(pumpMainUntil([&] { return capture->enableCamera(); }));

    // The camera starts on the film once the user has allowed it.
    auto filmClock = std::make_shared<capture::FrameClock>();
    FilmCamera film(filmClock);
    ASSERT_EQ(film.added(), 1);
    auto camera = PhotoCapture::make();
    std::atomic<bool> started{false};
    camera->start(std::make_shared<PreviewStub>(), [&] { started = true; });
    ASSERT_TRUE(pumpMainUntil([&] { return started.load(); }));
    auto controls = CameraControlsModel::make(
        [camera](PhotoCapture::Completion completion) { camera->capture(std::move(completion)); });
    controls->setDelegate(capture);

    // Step by step the film runs on to the middle of the pose the step asks for; then the
    // shot button arms the camera and the film's next frame, still in that pose, is the photo.
    const auto poses = test::avatar_clip::heldPoseMiddles();
    ASSERT_EQ(poses.size(), 5u);
    const double frame = 1.0 / test::avatar_clip::kFramesPerSecond;
    for (size_t step = 0; step < poses.size(); ++step) {
        SCOPED_TRACE(step);
        filmClock->advanceTo(poses[step]);
        ASSERT_TRUE(filmClock->waitUntilPassed(poses[step]));
        camera->dataOutputQueue()->sync([] {});
        controls->tapShot();
        EXPECT_FALSE(controls->shotEnabled());
        filmClock->advanceTo(poses[step] + 1.5 * frame);
        ASSERT_TRUE(pumpMainUntil([&] { return capture->previewMode() != Mode::disable; }));
        ASSERT_EQ(capture->previewMode(), Mode::enable) << "the detectors refused the photo";
        const auto photo = capture->currentTakenImage();
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->width(), test::avatar_clip::kWidth);  // a frame of the film, upright
        EXPECT_EQ(photo->height(), test::avatar_clip::kHeight);
        EXPECT_TRUE(controls->shotEnabled());
        capture->tapNext();
    }
    camera->stop();
    ASSERT_EQ(capture->segueType(), CreateAvatarViewModel::SegueType::finish);

    // The uploader runs the creation at the partner stand-in until the avatar is finished.
    auto list = AvatarsViewModel::make(AvatarsViewModel::Screen::afterPreview, {},
                                       fromRegistry<AvatarsViewModel::Services>());
    std::vector<AvatarsViewModel::ScreenshotRequest> requests;
    auto watch = list->makeScreenshotForObjetPublisher().sink([&](const auto& request) {
        if (request) requests.push_back(*request);
    });
    list->setViewDidAppeared(true);
    auto finishedAvatar = [&]() -> std::optional<AvatarModel> {
        for (const auto& item : list->items()) {
            if (auto* avatar = item.avatarModel();
                avatar && avatar->sourceType == AvatarModel::DataSourceType::server) {
                return *avatar;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(
        pumpMainUntil([&] { return finishedAvatar().has_value(); }, std::chrono::seconds(20)));

    // Its thumbnail is rendered offscreen and stored.
    ASSERT_TRUE(pumpMainUntil([&] { return !requests.empty(); }));
    auto renderer = AvatarThumbnailRenderer::make();
    ASSERT_TRUE(renderer);
    renderRequest(renderer.get(), *list, requests.back());
    EXPECT_TRUE(fs::exists(avatarsDirectory() / finishedAvatar()->identifier / "thumbnail.png"));

    // Chosen and confirmed, it becomes the selected avatar the preview stages.
    list->didSelect(AvatarItemModel::avatar(*finishedAvatar()));
    EXPECT_TRUE(list->mainButtonIsEnabled());
    list->tapMain();
    ASSERT_TRUE(list->segueType());
    EXPECT_EQ(list->segueType()->avatar, finishedAvatar());
    auto selected = registry.selectedAvatarModelManager();
    ASSERT_TRUE(pumpMainUntil([&] { return selected->avatarModel() == finishedAvatar(); }));
}

}  // namespace

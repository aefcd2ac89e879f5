// ctest-label: avatar-screens
// The avatar road as the user walks it, without a window: the tutorial leads to the capture,
// the camera's shots (stills of our rendered avatar and a photographed face) pass the real
// detectors, the scan is stored, the partner stand-in makes the avatar, the list shows it
// finished with a rendered thumbnail, and choosing it makes it the selected avatar.
#include <gtest/gtest.h>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatar_thumbnail_renderer.h"
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/capture/camera_controls_model.h"
#include "app/capture/create_avatar_view_model.h"
#include "app/capture/tutorial_progress.h"
#include "app/composition/service_locator.h"
#include "app/core/filer.h"
#include "app/engagement/remote_notification.h"
#include "app/qubo/avatar_uploader.h"
#include "korvane_build_info.h"
#include "platform/dispatch/main_loop.h"
#include "platform/system/user_notifications.h"
#include "tests/support/partner_service_fixture.h"
#include "tests/support/partner_test_clock.h"

using namespace korvane;
using korvane::test::pumpMainUntil;
using Mode = CreateAvatarViewModel::PreviewMode;
namespace fs = std::filesystem;

namespace {

PhotoWithParams roadStill(const char* name) {
    auto image =
        platform::image::Image::load(fs::path(KORVANE_SOURCE_DIR) / "tests/data/vision" / name);
    EXPECT_TRUE(image) << name;
    PhotoWithParams photo{image.value_or(platform::image::Image()), {}};
    photo.params.cameraType = CameraParameters::CameraType::rgbBack;
    return photo;
}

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
        capture = CreateAvatarViewModel::make();
        return true;
    }));
    EXPECT_TRUE(TutorialProgress::alreadyShown());

    // Our own permission prompt: the camera button is the user's yes.
    capture->setViewIsAppeared(true);
    platform::dispatch::main().drain();
    EXPECT_FALSE(capture->isCameraAccessGranted());  // not asked yet
    capture->tapCamera();
    ASSERT_TRUE(pumpMainUntil([&] { return capture->enableCamera(); }));

    // The camera's shot button: each shot delivers the next still.
    std::vector<PhotoWithParams> shots = {roadStill("body_front.png"), roadStill("body_back.png"),
                                          roadStill("astronaut.png"), roadStill("astronaut.png"),
                                          roadStill("astronaut.png")};
    size_t shot = 0;
    auto controls = CameraControlsModel::make(
        [&](PhotoCapture::Completion completion) { completion(shots.at(shot++)); });
    controls->setDelegate(capture);
    for (size_t step = 0; step < shots.size(); ++step) {
        SCOPED_TRACE(step);
        controls->tapShot();
        ASSERT_TRUE(pumpMainUntil([&] { return capture->previewMode() != Mode::disable; }));
        ASSERT_EQ(capture->previewMode(), Mode::enable);
        EXPECT_TRUE(controls->shotEnabled());
        capture->tapNext();
    }
    ASSERT_EQ(capture->segueType(), CreateAvatarViewModel::SegueType::finish);

    // The uploader runs the creation at the partner stand-in until the avatar is finished.
    auto list = AvatarsViewModel::make(AvatarsViewModel::Screen::afterPreview, {});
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

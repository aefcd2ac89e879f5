// ctest-label: avatar-screens
// The create-avatar screen in a headless window: which layer shows for the view model's state,
// the review's two looks, and leaving. Set KORVANE_UI_PNG_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../../ui/ui_fixture.h"
#include "app/capture/capture_devices.h"
#include "app/capture/photo_capture.h"
#include "app/capture/screens/camera_view.h"
#include "app/capture/screens/capture_views.h"
#include "app/capture/screens/create_avatar_view_controller.h"
#include "app/core/settings.h"
#include "app/ui/headings.h"
#include "app/ui/theme_button.h"
#include "korvane_build_info.h"
#include "platform/capture/device.h"
#include "platform/capture/scripted_source.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/folder_opener.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/screens/navigation_controller.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using AccessStatus = AccessChecker::Status;
using Mode = CreateAvatarViewModel::PreviewMode;
namespace fs = std::filesystem;

namespace {

// Loads a still from the source tree's vision data. A file that fails to load is reported as a
// non-fatal failure naming it, and an empty image with default params is returned so the test
// still runs to its end.
PhotoWithParams screenStill(const char* name) {
    auto image =
        platform::image::Image::load(fs::path(KORVANE_SOURCE_DIR) / "tests/data/vision" / name);
    EXPECT_TRUE(image) << name;
    return PhotoWithParams{image.value_or(platform::image::Image()), {}};
}

// A desktop without xdg-open: the folder cannot be shown.
class NoDesktopOpener : public platform::system::FolderOpener {
  public:
    // Counts each call in `asked` and fails with the message a missing xdg-open gives. It never
    // calls `Ended`, so nothing downstream hears that the open finished.
    platform::Result<void> open(const std::filesystem::path&, Ended = {}) override {
        ++asked;
        return platform::fail("xdg-open could not start: No such file or directory");
    }
    int asked = 0;
};

// Builds the screen with services that answer at once. The access status is read live from
// `status`, a request for access always answers yes, and storing a scan returns the id "new"
// without writing anything.
class CreateAvatarScreenTest : public ::testing::Test {
  protected:
    CreateAvatarScreenTest() {
        // The device registry is shared by the whole process, so it is emptied before each test
        // and again after it; no camera from one test leaks into the next.
        platform::capture::DeviceRegistry::shared().removeAll();
        // The status lambda captures `this`, so whatever a test writes into `status` before
        // `show()` is the status the checker reports. The request lambda answers `true` on the
        // spot, as a user allowing the camera would.
        services.accessChecker = AccessChecker::make(
            {[this](AccessChecker::MediaType) { return status; },
             [](AccessChecker::MediaType, std::function<void(bool)> answer) { answer(true); },
             nullptr});
        services.storeScan = [](const UserScan&) -> platform::Result<std::string> {
            return std::string("new");
        };
        services.detectFaces = VisionDetector::detectFaces;
        services.detectBodyPose = VisionDetector::detectBodyPose;
    }

    ~CreateAvatarScreenTest() override { platform::capture::DeviceRegistry::shared().removeAll(); }

    // A back camera whose frames the test would script (none here: the camera only runs).
    void addCamera() {
        // A scripted camera with an empty script: the device exists and its session can run, but
        // it delivers no frames, so a shot needs stills fed to the view model.
        auto profile = platform::capture::deviceProfileFromJson(nlohmann::json::parse(
            R"({"id": "scripted-back", "source": "scripted", "position": "back",)"
            R"( "type": "builtInWideAngleCamera"})"));
        ASSERT_TRUE(profile.ok());
        platform::capture::DeviceRegistry::shared().add(
            std::make_shared<platform::capture::CaptureDevice>(
                *profile, std::make_shared<platform::capture::ScriptedSource>(
                              platform::capture::ScriptedSource::Script{})));
    }

    // The screen inside a navigation controller, presented full screen from the root.
    void show() {
        // Called before the screen is built, so a new screen starts from the current value of
        // `status`, even one set after the fixture was constructed.
        services.accessChecker->refresh();
        // Each call builds a new screen and navigation controller and replaces the old pointers.
        // `settingsOpener` is read here, so a test must swap it before calling `show()`.
        screen = platform::ui::ViewController::create<CreateAvatarViewController>(
            CreateAvatarViewController::Services{services, PhotoCapture::make(), settingsOpener});
        navigation =
            platform::ui::ViewController::create<platform::ui::NavigationController>(screen);
        ui.root->present(navigation, false);
        settle();
    }
    void settle() {
        // Four rounds of draining the main dispatch queue and then running the UI for 0.4 s. Work
        // that one round posts, and animations it starts, finish in a later round, about 1.6 s of
        // UI time in all.
        for (int i = 0; i < 4; ++i) {
            platform::dispatch::main().drain();
            ui.run(0.4);
        }
    }
    void keep(const char* name) {
        // Renders every time, so the drawing path is exercised even when `KORVANE_UI_PNG_DIR` is
        // unset and no file is written.
        ui.surface.render();
        if (const char* out = std::getenv("KORVANE_UI_PNG_DIR")) {
            (void)ui.surface.writePNG(fs::path(out) / name);
        }
    }

    test::TempHome home;
    test::UiFixture ui;
    AccessStatus status = AccessStatus::notDetermined;
    CreateAvatarViewModel::Services services;
    // By default a folder opener that only records its calls, so no test starts a real desktop
    // program.
    std::shared_ptr<platform::system::FolderOpener> settingsOpener =
        std::make_shared<platform::system::RecordingFolderOpener>();
    std::shared_ptr<CreateAvatarViewController> screen;
    std::shared_ptr<platform::ui::NavigationController> navigation;
};

// With the status still `notDetermined` the prompt shows, and only its camera button is offered.
// The tap goes through the checker's request, which answers yes, and then the camera layer takes
// the prompt's place.
TEST_F(CreateAvatarScreenTest, ThePromptGivesWayToTheCameraOnceAllowed) {
    addCamera();
    show();
    EXPECT_FALSE(screen->accessPhotoAudioView()->isHidden());
    EXPECT_TRUE(screen->accessPhotoAudioView()->audioAccessButton()->isHidden());
    keep("create_avatar_permission.png");
    ui.tap(*screen->accessPhotoAudioView()->cameraAccessButton());
    settle();
    EXPECT_TRUE(screen->viewModel()->isCameraAccessGranted());
    EXPECT_TRUE(screen->accessPhotoAudioView()->isHidden());
    EXPECT_TRUE(screen->cameraPreview()->isHidden());
    // Body front: the flip button shows, the face mask does not.
    EXPECT_FALSE(screen->cameraVC()->cameraView()->flipButton()->isHidden());
    EXPECT_TRUE(screen->faceMask()->isHidden());
    keep("create_avatar_camera_body_front.png");
}

// No camera is added: the test hands stills straight to `didCapture` and waits on the main loop
// until the photo check has set the preview mode.
TEST_F(CreateAvatarScreenTest, TheReviewShowsAcceptedAndRefusedPhotos) {
    status = AccessStatus::authorized;
    show();
    auto model = screen->viewModel();
    model->didCapture(screenStill("brick.png"));  // nobody: refused
    ASSERT_TRUE(test::pumpMainUntil([&] { return model->previewMode() == Mode::wrongPhoto; }));
    settle();
    const auto& review = screen->cameraPreview();
    EXPECT_FALSE(review->isHidden());
    EXPECT_TRUE(review->nextButton()->isHidden());
    EXPECT_FALSE(review->cameraPreviewWrong()->isHidden());
    // The retake button's theme marks the two looks: primary when the photo was refused and it is
    // the only way on, secondary when "Next" is also shown.
    EXPECT_EQ(review->retakeButton()->theme(), ButtonBuilder::Theme::primary);
    keep("create_avatar_review_refused.png");

    ui.tap(*review->retakeButton());
    settle();
    EXPECT_EQ(model->previewMode(), Mode::disable);
    EXPECT_TRUE(review->isHidden());

    model->didCapture(screenStill("body_front.png"));
    ASSERT_TRUE(test::pumpMainUntil([&] { return model->previewMode() == Mode::enable; }));
    settle();
    EXPECT_FALSE(review->nextButton()->isHidden());
    EXPECT_TRUE(review->cameraPreviewWrong()->isHidden());
    EXPECT_EQ(review->retakeButton()->theme(), ButtonBuilder::Theme::secondary);
    keep("create_avatar_review_accepted.png");

    ui.tap(*review->nextButton());
    settle();
    // "Next" moves to the body's back, where the flip button is hidden, unlike on the front.
    EXPECT_EQ(model->currentStep(), PhotoStep::bodyBack);
    EXPECT_TRUE(screen->cameraVC()->cameraView()->flipButton()->isHidden());
}

TEST_F(CreateAvatarScreenTest, CloseOnTheFirstStepLeavesTheScreen) {
    status = AccessStatus::authorized;
    show();
    // The navigation controller is what the root presents, so its absence after the tap shows the
    // whole capture was dismissed.
    EXPECT_EQ(ui.root->presentedViewController().get(), navigation.get());
    ui.tap(*screen->closeButton());
    settle();
    EXPECT_EQ(screen->viewModel()->segueType(), CreateAvatarViewModel::SegueType::close);
    EXPECT_FALSE(ui.root->presentedViewController());
}

// A home whose camera settings name a device this machine does not have: with access allowed
// the screen says there is no camera instead of showing black, the shot button is disabled and
// looks it, and the screen's button leads back out.
TEST_F(CreateAvatarScreenTest, WithoutACameraTheScreenSaysSoAndLeadsBack) {
    // Writes a settings file naming a v4l2 device at a path that does not exist, then reloads it;
    // `loadCaptureDevices` finds no usable device, giving 0.
    const auto settings = platform::storage::AppFolders::current().config / "settings.json";
    std::filesystem::create_directories(settings.parent_path());
    ASSERT_TRUE(platform::storage::writeAtomically(
                    settings, std::string(R"({"capture": {"devices": [)"
                                          R"({"id": "gone", "source": "v4l2",)"
                                          R"( "path": "/dev/video-none", "position": "back"}]}})"))
                    .ok());
    Settings::reload();
    EXPECT_EQ(loadCaptureDevices(), 0);
    status = AccessStatus::authorized;
    show();
    const auto& camera = screen->cameraVC();
    // Waits, for at most 60 s, until the camera controller reports that no camera is available,
    // before any view is checked.
    ASSERT_TRUE(
        test::pumpMainUntil([&] { return !camera->cameraAvailable(); }, std::chrono::seconds(60)));
    settle();
    const auto& view = camera->cameraView();
    EXPECT_FALSE(view->noCameraView()->isHidden());
    EXPECT_EQ(view->noCameraView()->titleLabel()->text(), "No camera found");
    EXPECT_FALSE(view->noCameraView()->backButton()->isHidden());
    EXPECT_FALSE(view->shotButton()->isEnabled());
    EXPECT_FLOAT_EQ(view->shotButton()->imageView()->alpha(),
                    platform::ui::Button::kDisabledImageAlpha);
    EXPECT_TRUE(view->flipButton()->isHidden());
    EXPECT_FALSE(camera->photoCapture()->session()->isRunning());
    // The shutter's icon is drawn at the button's 80 points, not at its own 24.
    EXPECT_EQ(view->shotButton()->bounds().size, (platform::Size{80, 80}));
    EXPECT_EQ(view->shotButton()->imageView()->frame().size, view->shotButton()->bounds().size);
    keep("create_avatar_no_camera.png");

    ui.tap(*view->noCameraView()->backButton());
    settle();
    EXPECT_EQ(screen->viewModel()->segueType(), CreateAvatarViewModel::SegueType::close);
    EXPECT_FALSE(ui.root->presentedViewController());
    // Removes the settings file and reloads, so later tests in the process read settings without
    // the missing device.
    std::filesystem::remove(settings);
    Settings::reload();
}

// The settings name a camera that is missing when the app starts and connected afterwards (a
// video file that appears, as a webcam plugged in would): the screen says there is none, and
// opened again it finds the camera, with no restart of the app.
TEST_F(CreateAvatarScreenTest, ACameraConnectedAfterTheStartIsFoundWhenTheScreenOpensAgain) {
    const auto settings = platform::storage::AppFolders::current().config / "settings.json";
    const auto clip = home.root() / "camera.mkv";
    // Its destructor runs on every way out of the test, a failed ASSERT included, and always
    // removes the settings file and reloads the settings.
    struct Restore {
        fs::path settings;
        ~Restore() {
            std::filesystem::remove(settings);
            Settings::reload();
        }
    } restore{settings};
    std::filesystem::create_directories(settings.parent_path());
    ASSERT_TRUE(platform::storage::writeAtomically(
                    settings, R"({"capture": {"devices": [{"id": "film", "source": "videoFile",)"
                              R"( "path": ")" +
                                  clip.string() + R"(", "position": "back"}]}})")
                    .ok());
    Settings::reload();
    EXPECT_EQ(loadCaptureDevices(), 0);  // the app's start
    status = AccessStatus::authorized;
    show();
    ASSERT_TRUE(test::pumpMainUntil([&] { return !screen->cameraVC()->cameraAvailable(); },
                                    std::chrono::seconds(60)));
    settle();
    EXPECT_FALSE(screen->cameraVC()->cameraView()->noCameraView()->isHidden());
    ui.tap(*screen->cameraVC()->cameraView()->noCameraView()->backButton());
    settle();
    ASSERT_FALSE(ui.root->presentedViewController());

    // Makes a one-second, 32×24, 10 fps test clip at the very path the settings name, so a device
    // that was missing at start now exists. `std::system` returns 0 when ffmpeg succeeds.
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=10 -t 1 -c:v ffv1 '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A second `show()` builds a fresh screen; finding the camera here, with no new call to
    // `loadCaptureDevices`, is what the test proves.
    show();
    const auto& camera = screen->cameraVC();
    ASSERT_TRUE(test::pumpMainUntil([&] { return camera->photoCapture()->session()->isRunning(); },
                                    std::chrono::seconds(60)));
    settle();
    EXPECT_TRUE(camera->cameraAvailable());
    EXPECT_TRUE(camera->cameraView()->noCameraView()->isHidden());
    ASSERT_TRUE(camera->photoCapture()->deviceInput());
    // The device in use is the one the settings named, id "film".
    EXPECT_EQ(camera->photoCapture()->deviceInput()->device()->uniqueID(), "film");
    // Closes through the view model and settles, so the dismissal finishes before the `Restore`
    // destructor changes the settings.
    screen->viewModel()->close();
    settle();
}

// While the camera is closed to the app (refused, or its device node closed to the user) the
// prompt's button opens the app's settings page, the config folder that names the cameras, and
// says whether the desktop took it; while the question is open it asks instead.
TEST_F(CreateAvatarScreenTest, TheCameraButtonOpensTheSettingsFolderWhileTheCameraIsClosed) {
    // The config folder, which the recording opener must be asked to open.
    const auto folder = platform::storage::AppFolders::current().config;
    struct Case {
        AccessStatus status;
        bool desktop;         // xdg-open can be started
        const char* console;  // the line written, or none
        bool askedForTheFolder;
    };
    // Refused and restricted access both lead to the folder: with a desktop the console says
    // "true", without one it says "false". While the question is still open the button asks for
    // access and opens no folder.
    const Case cases[] = {
        {AccessStatus::denied, true, "Settings opened: true", true},
        {AccessStatus::restricted, true, "Settings opened: true", true},
        {AccessStatus::restricted, false, "Settings opened: false", true},
        {AccessStatus::notDetermined, true, nullptr, false},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(std::string("status ") + std::to_string(int(given.status)) +
                     (given.desktop ? "" : ", no desktop"));
        status = given.status;
        auto recording = std::make_shared<platform::system::RecordingFolderOpener>();
        auto refusing = std::make_shared<NoDesktopOpener>();
        // Both openers are made each round but only one is handed to the screen; the other must
        // stay untouched, which the checks below verify for both.
        settingsOpener = given.desktop ? std::shared_ptr<platform::system::FolderOpener>(recording)
                                       : std::shared_ptr<platform::system::FolderOpener>(refusing);
        show();
        ASSERT_FALSE(screen->accessPhotoAudioView()->isHidden());
        // Standard output is captured only around the tap, so the console check sees just the line
        // the button writes.
        testing::internal::CaptureStdout();
        ui.tap(*screen->accessPhotoAudioView()->cameraAccessButton());
        settle();
        const std::string console = testing::internal::GetCapturedStdout();

        const auto calls = recording->calls().calls();
        if (given.desktop && given.askedForTheFolder) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].name, "folderOpener.open");
            EXPECT_EQ(calls[0].detail, folder.string());
        } else {
            EXPECT_TRUE(calls.empty());
        }
        // Only the restricted case without a desktop reaches the refusing opener, exactly once;
        // every other case leaves its count at 0.
        EXPECT_EQ(refusing->asked, !given.desktop && given.askedForTheFolder ? 1 : 0);
        if (given.console) {
            EXPECT_NE(console.find(given.console), std::string::npos) << console;
        } else {
            EXPECT_EQ(console.find("Settings opened"), std::string::npos) << console;
        }
        // A closed camera stays closed: the prompt stays until the user changes the settings.
        EXPECT_EQ(screen->accessPhotoAudioView()->isHidden(), !given.askedForTheFolder);
        // Dismissed without animation and settled, so the next case presents a fresh screen from
        // the root.
        ui.root->dismiss(false);
        settle();
    }
}

}  // namespace

namespace {

// Records each delegate call in order as a name and the view that sent it, so both which button
// fired and from which view can be compared at once.
class TapRecorder : public CameraViewDelegate {
  public:
    void tapShot(CameraView& view) override { heard.push_back({"shot", &view}); }
    void tapFlash(CameraView& view) override { heard.push_back({"flash", &view}); }
    void tapTimer(CameraView& view) override { heard.push_back({"timer", &view}); }
    void tapFlip(CameraView& view) override { heard.push_back({"flip", &view}); }
    std::vector<std::pair<std::string, CameraView*>> heard;
};

}  // namespace

// Each of the camera's buttons tells the delegate which one was tapped, naming the view; once
// the view is gone, a button someone still holds tells nobody.
TEST(CameraViewTest, EachButtonTellsTheDelegateWhichOneWasTapped) {
    test::UiFixture ui;
    auto view = CameraView::create();
    TapRecorder delegate;
    view->setDelegate(&delegate);
    ui.root->view()->addSubview(view);
    view->setFrame(ui.root->view()->bounds());

    ui.tap(*view->shotButton());
    ui.tap(*view->flashButton());
    ui.tap(*view->timerButton());
    ui.tap(*view->flipButton());
    const std::vector<std::pair<std::string, CameraView*>> expected = {
        {"shot", view.get()}, {"flash", view.get()}, {"timer", view.get()}, {"flip", view.get()}};
    EXPECT_EQ(delegate.heard, expected);

    // The shot button is kept alive past its view. Firing it after the view is removed and
    // released must reach no delegate, so `heard` stays at its four entries.
    std::shared_ptr<platform::ui::Button> shot = view->shotButton();
    view->removeFromSuperview();
    view.reset();
    shot->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_EQ(delegate.heard.size(), expected.size());
}

// ctest-label: recorder
// The V4L2 source against a fake camera behind its device calls (the machines running the
// tests have none): stopping, or letting the source go, from inside its own sink; a camera
// pulled out or no longer answering while it streams; the locked modes, which keep what the
// automatic ones reached; what a camera without a control answers; and stop giving the
// controls back their earlier values.
#include "platform/capture/v4l2_source.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/support/fake_v4l2_device.h"

namespace platform::capture {
namespace {

using korvane::test::FakeV4L2Device;
constexpr const char* kNode = "/dev/video7";

// Polls until `done` holds, for at most ten seconds.
template <class Done>
bool eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A UVC-like camera: exposure aperture-priority (menu: manual, aperture priority), automatic
// white balance and automatic focus on; their automatic modes have chosen 157, 5200 and 35,
// while the values last set by hand are 250, 4600 and 0.
std::shared_ptr<FakeV4L2Device> uvcCamera() {
    auto camera = std::make_shared<FakeV4L2Device>(kNode, std::vector<std::pair<int, int>>{{8, 4}});
    camera->addControl(V4L2_CID_EXPOSURE_AUTO,
                       {V4L2_EXPOSURE_APERTURE_PRIORITY,
                        0,
                        3,
                        {V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY}});
    camera->addControl(V4L2_CID_EXPOSURE_ABSOLUTE, {250, 3, 2047, {}});
    camera->addControl(V4L2_CID_AUTO_WHITE_BALANCE, {1, 0, 1, {}});
    camera->addControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, {4600, 2800, 6500, {}});
    camera->addControl(V4L2_CID_FOCUS_AUTO, {1, 0, 1, {}});
    camera->addControl(V4L2_CID_FOCUS_ABSOLUTE, {0, 0, 250, {}});
    camera->setChosen(V4L2_CID_EXPOSURE_ABSOLUTE, 157);
    camera->setChosen(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5200);
    camera->setChosen(V4L2_CID_FOCUS_ABSOLUTE, 35);
    return camera;
}

DeviceSettings allLocked() {
    DeviceSettings settings;
    settings.exposureMode = ExposureMode::locked;
    settings.whiteBalanceMode = WhiteBalanceMode::locked;
    settings.focusMode = FocusMode::locked;
    return settings;
}

TEST(V4L2SourceTest, StoppingOrLettingGoFromTheSinkEndsTheReadingThreadAfterIt) {
    for (const bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "the last owner let go in the sink" : "stop in the sink");
        auto camera = uvcCamera();
        auto made = makeV4L2Source(kNode, 8, 4, camera);
        ASSERT_TRUE(made.ok()) << made.error();
        std::shared_ptr<FrameSource> source = std::move(*made);
        FrameSource* const running = source.get();
        std::atomic<int> frames{0};
        std::atomic<bool> acted{false};
        ASSERT_TRUE(running
                        ->start([&, running](Frame frame) {
                            ++frames;
                            EXPECT_TRUE(frame.image);
                            if (letGo)
                                source.reset();
                            else
                                running->stop();
                            acted = true;
                        })
                        .ok());
        camera->deliver(3);
        ASSERT_TRUE(eventually([&] { return acted.load(); }));
        // The thread closes the node on its way out, once the sink has returned.
        ASSERT_TRUE(eventually([&] { return camera->openNodes() == 0; }));
        EXPECT_FALSE(camera->streaming());
        EXPECT_EQ(frames, 1);
        if (!letGo) {
            // A later start works as ever; stopping from here waits for the thread.
            ASSERT_TRUE(source->start([](Frame) {}).ok());
            EXPECT_TRUE(camera->streaming());
            source->stop();
            EXPECT_EQ(camera->openNodes(), 0);
        }
    }
}

TEST(V4L2SourceTest, ACameraThatGoesAwayEndsTheReadingOnceAndNothingSpins) {
    struct Row {
        const char* what;
        int error;           // what every call on the camera answers
        bool stopInEndSink;  // the end sink stops the source itself
        size_t mostCalls;    // calls on the camera from the unplugging until the thread is over
    };
    // Pulled out: the first failure ends it. No longer answering: a run of failures does.
    const Row rows[] = {
        {"pulled out", ENODEV, false, 10},
        {"pulled out, stopped from the end sink", ENODEV, true, 10},
        {"no longer answering", EIO, false, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto camera = uvcCamera();
        auto made = makeV4L2Source(kNode, 8, 4, camera);
        ASSERT_TRUE(made.ok()) << made.error();
        std::shared_ptr<FrameSource> source = std::move(*made);
        std::atomic<int> frames{0}, ends{0};
        std::atomic<int> endCode{0};
        source->setEndSink([&](const Error& error) {
            endCode = error.code;
            ++ends;
            if (row.stopInEndSink) source->stop();
        });
        ASSERT_TRUE(source->start([&](Frame) { ++frames; }).ok());
        camera->deliver(2);
        ASSERT_TRUE(eventually([&] { return frames.load() == 2; }));

        const size_t before = camera->callCount();
        camera->unplug(row.error);
        ASSERT_TRUE(eventually([&] { return ends.load() == 1; }))
            << "the source went on reading a camera that is gone";
        if (row.stopInEndSink) {
            ASSERT_TRUE(eventually([&] { return camera->openNodes() == 0; }));
        }
        source->stop();  // the reading thread is over once this returns
        EXPECT_LE(camera->callCount() - before, row.mostCalls);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(endCode, row.error);
        EXPECT_EQ(frames, 2);
        EXPECT_EQ(camera->openNodes(), 0);
    }
}

TEST(V4L2SourceTest, LockedModesKeepWhatTheAutomaticModesReachedAndStopRestoresThem) {
    auto camera = uvcCamera();
    auto source = makeV4L2Source(kNode, 8, 4, camera);
    ASSERT_TRUE(source.ok()) << source.error();
    ASSERT_TRUE((*source)->start([](Frame) {}).ok());
    EXPECT_TRUE((*source)->supportsExposureMode(ExposureMode::locked));
    EXPECT_TRUE((*source)->supportsWhiteBalanceMode(WhiteBalanceMode::locked));
    EXPECT_TRUE((*source)->supportsFocusMode(FocusMode::locked));

    const AppliedSettings applied = (*source)->apply(allLocked());
    EXPECT_TRUE(applied.exposureMode);
    EXPECT_TRUE(applied.whiteBalanceMode);
    EXPECT_TRUE(applied.focusMode);
    EXPECT_EQ(camera->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(camera->control(V4L2_CID_EXPOSURE_ABSOLUTE), 157);  // not the old 250
    EXPECT_EQ(camera->control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(camera->control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5200);
    EXPECT_EQ(camera->control(V4L2_CID_FOCUS_AUTO), 0);
    EXPECT_EQ(camera->control(V4L2_CID_FOCUS_ABSOLUTE), 35);

    // Automatic again, then stop: the camera is as it was found.
    DeviceSettings automatic;
    automatic.exposureMode = ExposureMode::continuousAutoExposure;
    EXPECT_TRUE((*source)->apply(automatic).exposureMode);
    EXPECT_EQ(camera->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    (*source)->stop();
    EXPECT_EQ(camera->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    EXPECT_EQ(camera->control(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_EQ(camera->control(V4L2_CID_FOCUS_AUTO), 1);
    EXPECT_EQ(camera->openNodes(), 0);
}

TEST(V4L2SourceTest, StopRestoresAManualCameraWithItsValues) {
    // Found by hand: exposure 300, white balance 4000 K, focus 12. Recording switches all three
    // to automatic and locks them again; stopping without streaming opens the node for it.
    auto camera = uvcCamera();
    camera->addControl(
        V4L2_CID_EXPOSURE_AUTO,
        {V4L2_EXPOSURE_MANUAL, 0, 3, {V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY}});
    camera->addControl(V4L2_CID_EXPOSURE_ABSOLUTE, {300, 3, 2047, {}});
    camera->addControl(V4L2_CID_AUTO_WHITE_BALANCE, {0, 0, 1, {}});
    camera->addControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, {4000, 2800, 6500, {}});
    camera->addControl(V4L2_CID_FOCUS_AUTO, {0, 0, 1, {}});
    camera->addControl(V4L2_CID_FOCUS_ABSOLUTE, {12, 0, 250, {}});
    auto source = makeV4L2Source(kNode, 8, 4, camera);
    ASSERT_TRUE(source.ok()) << source.error();

    DeviceSettings automatic;
    automatic.exposureMode = ExposureMode::continuousAutoExposure;
    automatic.whiteBalanceMode = WhiteBalanceMode::continuousAutoWhiteBalance;
    automatic.focusMode = FocusMode::continuousAutoFocus;
    (*source)->apply(automatic);
    EXPECT_EQ(camera->control(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    (*source)->apply(allLocked());
    EXPECT_EQ(camera->control(V4L2_CID_EXPOSURE_ABSOLUTE), 157);
    (*source)->stop();
    EXPECT_EQ(camera->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(camera->control(V4L2_CID_EXPOSURE_ABSOLUTE), 300);
    EXPECT_EQ(camera->control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(camera->control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4000);
    EXPECT_EQ(camera->control(V4L2_CID_FOCUS_AUTO), 0);
    EXPECT_EQ(camera->control(V4L2_CID_FOCUS_ABSOLUTE), 12);
    EXPECT_EQ(camera->openNodes(), 0);
}

TEST(V4L2SourceTest, AModeWhoseControlTheCameraLacksIsNotSupportedAndNotWritten) {
    // Automatic white balance only, and an exposure menu without a manual item.
    auto camera = std::make_shared<FakeV4L2Device>(kNode, std::vector<std::pair<int, int>>{{8, 4}});
    camera->addControl(V4L2_CID_EXPOSURE_AUTO,
                       {V4L2_EXPOSURE_APERTURE_PRIORITY, 0, 3, {V4L2_EXPOSURE_APERTURE_PRIORITY}});
    camera->addControl(V4L2_CID_AUTO_WHITE_BALANCE, {1, 0, 1, {}});
    auto source = makeV4L2Source(kNode, 8, 4, camera);
    ASSERT_TRUE(source.ok()) << source.error();

    EXPECT_FALSE((*source)->supportsExposureMode(ExposureMode::locked));
    EXPECT_TRUE((*source)->supportsExposureMode(ExposureMode::continuousAutoExposure));
    EXPECT_FALSE((*source)->supportsFocusMode(FocusMode::locked));
    EXPECT_FALSE((*source)->supportsFocusMode(FocusMode::continuousAutoFocus));
    EXPECT_TRUE((*source)->supportsWhiteBalanceMode(WhiteBalanceMode::locked));

    const AppliedSettings applied = (*source)->apply(allLocked());
    EXPECT_FALSE(applied.exposureMode);
    EXPECT_FALSE(applied.focusMode);
    EXPECT_TRUE(applied.whiteBalanceMode);
    EXPECT_EQ(camera->writes(),
              (std::vector<std::pair<uint32_t, int>>{{V4L2_CID_AUTO_WHITE_BALANCE, 0}}));
    EXPECT_EQ(camera->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    (*source)->stop();
    EXPECT_EQ(camera->control(V4L2_CID_AUTO_WHITE_BALANCE), 1);
}

}  // namespace
}  // namespace platform::capture

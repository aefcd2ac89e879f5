// ctest-label: recorder
// The recorder as a host links it: the cameras each configured source offers, and the preview
// view a host makes, resizes and dumps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qv7/recorder.h"
#include "qv7/scan_service.h"
#include "qv7/setup.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;

class RecorderApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own folder, named from the process id and the test's name, so tests
        // and runs never share one; TearDown removes it with all it holds.
        folder_ = fs::temp_directory_path() /
                  ("qv7-api-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Builds a fresh host on this test's folder with the given capture settings, sets the library
    // up, opens a recording with a head, and returns the cameras a recorder on its body sequence
    // reports for the given sequence type.
    std::vector<CameraType> offered(CaptureSettings capture, const ScanSequenceType& type) {
        RecorderHost host;
        host.documentsFolder = folder_;
        host.capture = std::move(capture);
        setUp(host);
        QV7ScanService service(host.scanService);
        auto recording = service.newRecording(/*withHead=*/true);
        ScanRecorder recorder(recording->bodySequence(), 170);
        return recorder.availableCameras(type);
    }

    fs::path folder_;
};

TEST_F(RecorderApiTest, EachConfiguredSourceOffersWhatItHas) {
    using C = CameraType;
    // The synthetic source with no device model offers all four cameras for a body and only
    // trueDepth for a head; naming a device model drops trueDepth, leaving a head with none.
    CaptureSettings synthetic;
    synthetic.source = CaptureSettings::Source::synthetic;
    EXPECT_EQ(offered(synthetic, ScanSequenceType::body()),
              (std::vector{C::rgbBack, C::rgbFront, C::trueDepth, C::lidar}));
    EXPECT_EQ(offered(synthetic, ScanSequenceType::head()), std::vector{C::trueDepth});
    synthetic.deviceModel = "iPhone12,8";
    EXPECT_EQ(offered(synthetic, ScanSequenceType::body()),
              (std::vector{C::rgbBack, C::rgbFront, C::lidar}));
    EXPECT_TRUE(offered(synthetic, ScanSequenceType::head()).empty());

    // A default CaptureSettings offers only the two colour cameras for a custom type, and nothing
    // for a head.
    CaptureSettings camera;  // V4L2: colour only
    EXPECT_EQ(offered(camera, ScanSequenceType::custom("arm")),
              (std::vector{C::rgbBack, C::rgbFront}));
    EXPECT_TRUE(offered(camera, ScanSequenceType::head()).empty());
}

TEST_F(RecorderApiTest, APreviewViewHoldsTheClearColourUntilDrawnAndDumpsAsPNG) {
    // A zero or negative side gives no view. A 6 × 4 view holds 6 × 4 × 4 = 96 bytes, and before
    // any draw each pixel holds the clear colour.
    EXPECT_EQ(PreviewView::make(0, 10), nullptr);
    EXPECT_EQ(PreviewView::make(10, -1), nullptr);
    auto view = PreviewView::make(6, 4);
    ASSERT_NE(view, nullptr);
    const auto pixels = view->pixels();
    ASSERT_EQ(pixels.size(), 6u * 4 * 4);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4),
              (std::vector<uint8_t>{204, 255, 255, 255}));
    EXPECT_EQ(view->drawnFrames(), 0);
    view->setDrawableSize(8, 2);
    // Because this call is ignored, the view keeps the 8 × 2 set just before.
    view->setDrawableSize(0, 2);  // ignored
    EXPECT_EQ(view->width(), 8);
    EXPECT_EQ(view->height(), 2);

    const fs::path png = folder_ / "preview.png";
    ASSERT_TRUE(view->writePNG(png));
    std::ifstream in(png, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    // Bytes 1 to 3 of a PNG file's eight-byte signature are the letters PNG. Writing into a folder
    // that does not exist fails rather than creating it.
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    EXPECT_FALSE(view->writePNG(folder_ / "missing" / "preview.png"));
}

}  // namespace
}  // namespace qv7

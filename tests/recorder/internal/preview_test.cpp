// ctest-label: recorder
// The preview: the scene-depth display transform, the two software renderers (fill, turn,
// colours, the one frame in flight, a view the host let go) and the preview a recording draws,
// probed in its PNG dump.
#include <gtest/gtest.h>

#include <array>
#include <future>

#include "platform/image/codecs.h"
#include "platform/storage/files.h"
#include "recorder/Capture/synthetic_capture.h"
#include "recorder/Core/scan_recorder_impl.h"
#include "recorder/Preview/display_transform.h"
#include "recorder/Preview/preview_renderers.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder_doubles.h"
#include "recorder_fixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using Point = AffineTransform::Point;

void expectPoint(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

TEST(DisplayTransformTest, TurnsTheImageUprightAndFillsThePortraitView) {
    struct Row {
        FrameSize image, viewport;
        Point topLeft, bottomRight;  // where the image's corners land in the view
    };
    const std::vector<Row> rows{
        // Same aspect: the image's top-left corner goes to the view's top-right.
        {{256, 192}, {192, 256}, {1, 0}, {0, 1}},
        {{1920, 1440}, {390, 520}, {1, 0}, {0, 1}},
        // A wider view: the upright image is cropped at top and bottom.
        {{256, 192}, {300, 256}, {1, -0.28125}, {0, 1.28125}},
        // A taller view: cropped at the sides.
        {{256, 192}, {192, 512}, {1.5, 0}, {-0.5, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.viewport.width);
        const AffineTransform transform = displayTransform(row.image, row.viewport);
        expectPoint(transform.apply({0, 0}), row.topLeft);
        expectPoint(transform.apply({1, 1}), row.bottomRight);
        expectPoint(transform.apply({0.5, 0.5}), {0.5, 0.5});
        const AffineTransform inverse = transform.inverted();
        for (Point p : {Point{0, 0}, Point{0.3, 0.9}, Point{1, 0.25}})
            expectPoint(inverse.apply(transform.apply(p)), p);
    }
    EXPECT_EQ(displayTransform({0, 192}, {192, 256}), AffineTransform{});
}

// A BGRA picture whose pixel (x, y) is (blue x·10, green y·10, red 200).
PixelBuffer numbered(int width, int height) {
    auto frame = PixelBuffer::create(width, height, PixelFormat::bgra32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = frame.baseAddress() + frame.bytesPerRow() * y + 4 * x;
            p[0] = static_cast<uint8_t>(x * 10), p[1] = static_cast<uint8_t>(y * 10), p[2] = 200;
            p[3] = 255;
        }
    return frame;
}

std::array<int, 3> pixelAt(const PreviewView& view, int x, int y) {
    const auto pixels = view.pixels();
    const size_t at = (static_cast<size_t>(y) * view.width() + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

TEST(AVRendererTest, ScalesTheFrameToFillTheViewAndCropsTheRest) {
    auto view = PreviewView::make(8, 4);
    EXPECT_EQ(pixelAt(*view, 0, 0), (std::array<int, 3>{204, 255, 255})) << "the clear colour";
    AVRenderer renderer(view);
    renderer.display(numbered(4, 2));  // twice the size exactly
    EXPECT_EQ(view->drawnFrames(), 1);
    EXPECT_EQ(pixelAt(*view, 0, 0), (std::array<int, 3>{0, 0, 200}));
    EXPECT_EQ(pixelAt(*view, 7, 3), (std::array<int, 3>{30, 10, 200}));
    EXPECT_EQ(pixelAt(*view, 5, 1), (std::array<int, 3>{20, 0, 200}));
    // A square frame in a wide view: scaled by two, its top and bottom quarter cropped.
    renderer.display(numbered(4, 4));
    EXPECT_EQ(pixelAt(*view, 0, 0), (std::array<int, 3>{0, 10, 200}));
    EXPECT_EQ(pixelAt(*view, 7, 3), (std::array<int, 3>{30, 20, 200}));
    // Frames the renderer cannot draw leave the picture as it was.
    renderer.display(PixelBuffer::create(4, 4, PixelFormat::yCbCr420BiPlanar));
    renderer.display(PixelBuffer());
    EXPECT_EQ(view->drawnFrames(), 2);
    EXPECT_EQ(renderer.texture(), PixelBuffer()) << "nothing stays in flight";
}

TEST(AVRendererTest, ANewerFrameSetWhileOneIsDrawnIsNotLost) {
    auto view = PreviewView::make(4, 2);
    AVRenderer renderer(view);
    const PixelBuffer first = numbered(4, 2), second = numbered(8, 4);
    renderer.setTexture(first);
    renderer.setTexture(second);  // the next frame arrives while the first is in flight
    renderer.completed(first);    // the first one's completion must not clear the second
    EXPECT_EQ(renderer.texture(), second);
    EXPECT_TRUE(renderer.draw());
    EXPECT_EQ(renderer.texture(), PixelBuffer());
}

TEST(AVRendererTest, AViewTheHostLetGoIsNotDrawnInto) {
    auto view = PreviewView::make(4, 2);
    AVRenderer renderer(view);
    view.reset();
    renderer.display(numbered(4, 2));
    EXPECT_EQ(renderer.texture(), PixelBuffer());
}

// A landscape 8 × 4 image: the left half bright, the right half dark; the top half reddish,
// the bottom half bluish.
PixelBuffer landscapeImage() {
    auto image = PixelBuffer::create(8, 4, PixelFormat::yCbCr420BiPlanar);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            image.baseAddress(0)[image.bytesPerRow(0) * y + x] = x < 4 ? 200 : 50;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* cbcr = image.baseAddress(1) + image.bytesPerRow(1) * y + 2 * x;
            cbcr[0] = y == 0 ? 100 : 180;  // Cb
            cbcr[1] = y == 0 ? 180 : 100;  // Cr
        }
    return image;
}

TEST(ARRendererTest, ShowsTheLandscapeImageUprightInThePortraitView) {
    auto view = PreviewView::make(4, 8);
    ARRenderer renderer(view);
    EXPECT_EQ(renderer.imagePlaneVertices(), ARRenderer::kImagePlaneVertexData);
    renderer.display(landscapeImage());
    ASSERT_EQ(view->drawnFrames(), 1);
    // The image's left edge is the view's top, its top edge the view's right.
    const auto topRight = pixelAt(*view, 3, 0), topLeft = pixelAt(*view, 0, 0);
    const auto bottomRight = pixelAt(*view, 3, 7), bottomLeft = pixelAt(*view, 0, 7);
    EXPECT_GT(topRight[1] + topRight[2], bottomRight[1] + bottomRight[2]) << "bright above";
    EXPECT_GT(topLeft[0], bottomLeft[0] - 1);
    EXPECT_GT(topRight[2], topRight[0]) << "red on the right";
    EXPECT_GT(topLeft[0], topLeft[2]) << "blue on the left";
    EXPECT_GT(bottomRight[2], bottomRight[0]);
    EXPECT_GT(bottomLeft[0], bottomLeft[2]);
    // Full-range BT.601: Y 200, Cb 100, Cr 180 → B 150, G 172.5, R 273 → 255.
    EXPECT_EQ(topRight, (std::array<int, 3>{150, 173, 255}));
}

TEST(ARRendererTest, ADrawableSizeChangeRecomputesTheTextureCoordinatesOnce) {
    auto view = PreviewView::make(4, 8);
    ARRenderer renderer(view);
    renderer.display(landscapeImage());
    EXPECT_EQ(renderer.coordinateUpdates(), 1);
    const auto upright = renderer.imagePlaneVertices();
    // Vertex 2 (the view's top-left) shows the image's bottom-left corner.
    EXPECT_FLOAT_EQ(upright[10], 0);
    EXPECT_FLOAT_EQ(upright[11], 1);
    renderer.display(landscapeImage());
    EXPECT_EQ(renderer.coordinateUpdates(), 1) << "same size: the coordinates stay";

    view->setDrawableSize(8, 8);
    renderer.display(landscapeImage());
    EXPECT_EQ(renderer.coordinateUpdates(), 2);
    const auto square = renderer.imagePlaneVertices();
    const AffineTransform inverse = displayTransform({8, 4}, {8, 8}).inverted();
    for (int i = 0; i < 4; ++i) {
        const auto expected = inverse.apply({ARRenderer::kImagePlaneVertexData[4 * i + 2],
                                             ARRenderer::kImagePlaneVertexData[4 * i + 3]});
        EXPECT_NEAR(square[4 * i + 2], expected.x, 1e-6);
        EXPECT_NEAR(square[4 * i + 3], expected.y, 1e-6);
        EXPECT_FLOAT_EQ(square[4 * i], ARRenderer::kImagePlaneVertexData[4 * i]) << "positions";
    }
}

TEST(ARRendererTest, OnePlaneImagesAndAGoneViewAreNotDrawn) {
    auto view = PreviewView::make(4, 8);
    ARRenderer renderer(view);
    renderer.display(numbered(8, 4));
    renderer.display(PixelBuffer());
    EXPECT_EQ(view->drawnFrames(), 0);
    EXPECT_EQ(renderer.coordinateUpdates(), 0);
    std::weak_ptr<PreviewView> weak = view;
    view.reset();
    renderer.display(landscapeImage());
    EXPECT_TRUE(weak.expired());
}

class RecordingPreviewTest : public test::RecorderTest {};

// The preview of a recording from the synthetic cameras, dumped as PNG and probed.
TEST_F(RecordingPreviewTest, ARecordingDrawsEachFrameIntoThePreview) {
    struct Row {
        CameraType type;
        int width, height;
    };
    for (const Row& row : {Row{CameraType::trueDepth, 90, 160}, Row{CameraType::lidar, 120, 160}}) {
        SCOPED_TRACE(static_cast<int>(row.type));
        CaptureSettings settings;
        settings.source = CaptureSettings::Source::synthetic;
        settings.realTime = false;
        settings.frameLimit = 4;
        auto environment = RecorderEnvironment::fromSettings(settings);
        auto make = environment.makeSource;
        std::shared_ptr<test::GatedSource> gate;
        environment.makeSource = [&](CameraType type, std::weak_ptr<PreviewView> view)
            -> platform::Result<std::shared_ptr<CameraDataCapturer>> {
            auto made = make(type, view);
            gate = std::make_shared<test::GatedSource>(
                std::dynamic_pointer_cast<PacedCapturer>(*made));
            return std::shared_ptr<CameraDataCapturer>(gate);
        };
        auto recording = QV7ScanRecording::make(false);
        ScanRecorder recorder(std::make_shared<ScanRecorder::Impl>(recording->sequences()[0], 170,
                                                                   std::move(environment)));
        auto view = PreviewView::make(row.width, row.height);
        recorder.setPreviewView(view);
        std::optional<std::optional<QV7RecordInitError>> prepared;
        recorder.prepareForRecord(QV7RecorderSettings(row.type), nullptr, nullptr,
                                  [&](auto error) { prepared = error; });
        ASSERT_TRUE(prepared && !*prepared);
        gate->openAndDrain();
        EXPECT_EQ(view->drawnFrames(), 4);

        const fs::path png =
            home_.root() /
            ("preview-" + std::string(row.type == CameraType::lidar ? "lidar" : "trueDepth") +
             ".png");
        ASSERT_TRUE(view->writePNG(png));
        const auto bytes = platform::storage::readBytes(png);
        ASSERT_TRUE(bytes);
        auto decoded = platform::image::decodePicture(bytes->data(), bytes->size(),
                                                      platform::image::PictureChannels::rgb);
        ASSERT_TRUE(decoded);
        const auto& picture = *decoded;
        ASSERT_EQ(picture.width, row.width);
        ASSERT_EQ(picture.height, row.height);
        // The red, green and blue of a pixel.
        auto at = [&picture](int x, int y) {
            const uint8_t* p = picture.pixels.data() + (size_t(y) * picture.width + x) * 3;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        auto synthetic = std::dynamic_pointer_cast<SyntheticCapture>(gate->inner());
        const auto& options = synthetic->options();
        if (row.type == CameraType::trueDepth) {
            // 480 × 640 filled into 90 × 160: scale 1/4, 15 image pixels cropped left and
            // right. The pattern's red grows with x and its green with y.
            for (auto [x, y] : {std::pair{45, 80}, std::pair{10, 20}, std::pair{80, 150}}) {
                const int sourceX = static_cast<int>((x + 0.5 + 15) * 4);
                const int sourceY = static_cast<int>((y + 0.5) * 4);
                const auto found = at(x, y);
                EXPECT_EQ(found[0], 255 * sourceX / options.colourWidth) << x << "," << y;
                EXPECT_EQ(found[1], 255 * sourceY / options.colourHeight) << x << "," << y;
            }
        } else {
            // Scene depth: landscape 640 × 480 turned upright (480 × 640) and filled into
            // 120 × 160. The luma checkerboard has 16-pixel squares: a quarter-size preview
            // shows squares of 4 pixels, and neighbouring squares differ.
            const auto a = at(1, 1), b = at(5, 1);
            EXPECT_GT(std::abs(a[1] - b[1]), 60);
            const auto c = at(2, 1);  // the same square as a
            EXPECT_LT(std::abs(a[1] - c[1]), 10);
        }
        recorder.cancelRecord(nullptr);
    }
}

}  // namespace
}  // namespace qv7

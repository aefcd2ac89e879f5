// ctest-label: capture
#include <gtest/gtest.h>

#include <cstring>

#include "app/capture/camera_parameters_builder.h"

namespace korvane {
namespace {

namespace capture = platform::capture;

// Builds a 480x640 BGRA sample with an intrinsic-matrix attachment cut or padded to blockSize
// bytes; the default 48 is read as a full matrix, while 47 counts as absent.
platform::image::SampleBuffer sampleWithIntrinsics(size_t blockSize = 48) {
    platform::image::SampleBuffer sample;
    sample.setImageBuffer(
        platform::image::PixelBuffer::create(480, 640, platform::image::PixelFormat::bgra32));
    capture::Matrix3x3f matrix;
    matrix.columns = {{{600, 0, 0}, {0, 600, 0}, {240, 320, 1}}};
    auto block = capture::intrinsicMatrixData(matrix);
    block.resize(blockSize);
    sample.setAttachment(capture::kCameraIntrinsicMatrixKey, block);
    return sample;
}

// Packs the floats as raw 4-byte values followed by extraBytes zero bytes, for tables whose length
// is not a whole number of floats.
std::vector<uint8_t> floatBytes(std::initializer_list<float> values, size_t extraBytes = 0) {
    std::vector<uint8_t> bytes(values.size() * 4 + extraBytes, 0);
    std::memcpy(bytes.data(), std::data(values), values.size() * 4);
    return bytes;
}

// Calibration without lookup tables and with a default intrinsic matrix, so the tests see empty
// lists and an all-zero matrix.
capture::DepthData calibratedDepth() {
    capture::CameraCalibrationData calibration;
    calibration.pixelSize = 0.00001f;
    calibration.intrinsicMatrixReferenceDimensions = {640, 480};
    calibration.lensDistortionCenter = {1, 2};
    capture::DepthData depth;
    depth.cameraCalibrationData = calibration;
    return depth;
}

// The matrix comes from the attachment and the frame size from the pixel buffer, printed as
// integers; a bare sample gives empty texts but still keeps the camera type.
TEST(CameraParametersBuilder, RgbParametersUseTheHandBuiltFrameSize) {
    const auto params =
        rgbCameraParameters(sampleWithIntrinsics(), CameraParameters::CameraType::rgbBack);
    EXPECT_EQ(params.rgbIntrinsicMatrix,
              "simd_float3x3([[600.0, 0.0, 0.0], [0.0, 600.0, 0.0], [240.0, 320.0, 1.0]])");
    EXPECT_EQ(params.intrinsicMatrixReferenceDimensions, "(480, 640)");
    EXPECT_EQ(params.cameraType, CameraParameters::CameraType::rgbBack);

    platform::image::SampleBuffer bare;
    const auto empty = rgbCameraParameters(bare, CameraParameters::CameraType::rgbFront);
    EXPECT_EQ(empty.rgbIntrinsicMatrix, "");
    EXPECT_EQ(empty.intrinsicMatrixReferenceDimensions, "");
    EXPECT_EQ(empty.cameraType, CameraParameters::CameraType::rgbFront);
}

// Both a 47-byte block and an attachment holding a string count as absent, and the depth
// parameters fail too when the RGB intrinsics are absent.
TEST(CameraParametersBuilder, ShortOrMissingIntrinsicBlocksCountAsAbsent) {
    EXPECT_FALSE(rgbIntrinsicMatrixText(sampleWithIntrinsics(47)));
    platform::image::SampleBuffer wrongKind;
    wrongKind.setAttachment(capture::kCameraIntrinsicMatrixKey, std::string("matrix"));
    EXPECT_FALSE(rgbIntrinsicMatrixText(wrongKind));
    EXPECT_FALSE(depthCameraParameters(calibratedDepth(), wrongKind));
}

// A nullopt depth, or depth without calibration data, yields no parameters even when the sample
// has intrinsics.
TEST(CameraParametersBuilder, DepthParametersNeedIntrinsicsDepthAndCalibration) {
    EXPECT_FALSE(depthCameraParameters(std::nullopt, sampleWithIntrinsics()));
    EXPECT_FALSE(depthCameraParameters(capture::DepthData{}, sampleWithIntrinsics()));
    auto params = depthCameraParameters(calibratedDepth(), sampleWithIntrinsics());
    ASSERT_TRUE(params);
    EXPECT_EQ(params->cameraType, CameraParameters::CameraType::trueDepth);
    // 0.00001 is printed in exponent form, because plain notation in floatText stops below 0.0001.
    EXPECT_EQ(params->pixelSize, "1e-05");
    EXPECT_EQ(params->intrinsicMatrixReferenceDimensions, "(640.0, 480.0)");
    EXPECT_EQ(params->lensDistortionCenter, "(1.0, 2.0)");
    // Absent tables give empty lists while the other members are filled.
    EXPECT_EQ(params->lensDistortionLookupTable, "[]");
    EXPECT_EQ(params->inverseLensDistortionLookupTable, "[]");
    // The calibration's own intrinsic matrix was never set, so its default zeros are printed.
    EXPECT_EQ(params->intrinsicMatrix,
              "simd_float3x3([[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]])");
}

// The 10-byte table holds two whole floats plus 2 leftover bytes, which are ignored, so only two
// values are listed.
TEST(CameraParametersBuilder, LookupTablesReadWholeFloatsOnly) {
    auto depth = calibratedDepth();
    depth.cameraCalibrationData->lensDistortionLookupTable =
        floatBytes({0.25f, -1.5f}, 2);  // 10 bytes
    depth.cameraCalibrationData->inverseLensDistortionLookupTable = floatBytes({1.0f});
    auto params = depthCameraParameters(depth, sampleWithIntrinsics());
    ASSERT_TRUE(params);
    EXPECT_EQ(params->lensDistortionLookupTable, "[0.25, -1.5]");
    EXPECT_EQ(params->inverseLensDistortionLookupTable, "[1.0]");
}

}  // namespace
}  // namespace korvane

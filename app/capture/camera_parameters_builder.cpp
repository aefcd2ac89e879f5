/*
 * Turns a frame's sample and optional depth data into CameraParameters. The colour intrinsic
 * matrix is read from a raw attachment block. Calibration fields are formatted with the shared
 * text helpers, and lookup tables are reinterpreted from bytes as floats. depthCameraParameters
 * fills every calibration member, while rgbCameraParameters sets only the colour matrix, the frame
 * size and the type.
 */
#include "app/capture/camera_parameters_builder.h"

#include <cstring>
#include <variant>

namespace korvane {

namespace capture = platform::capture;

namespace {

// Only whole floats are kept: a 10-byte table gives two floats and drops the last 2 bytes. A
// missing table gives an empty list, and memcpy avoids any alignment assumption about the byte
// buffer.
std::vector<float> floatList(const std::optional<std::vector<uint8_t>>& table) {
    std::vector<float> values;
    if (!table) return values;
    values.resize(table->size() / sizeof(float));
    if (!values.empty()) std::memcpy(values.data(), table->data(), values.size() * sizeof(float));
    return values;
}

// Copies each three-float column into the helper's column type; N is 3 for the intrinsic matrix
// and 4 for the extrinsic one.
template <size_t N>
std::array<FloatColumn, N> columnsOf(const std::array<std::array<float, 3>, N>& columns) {
    std::array<FloatColumn, N> result{};
    for (size_t i = 0; i < N; ++i) result[i] = columns[i];
    return result;
}

}  // namespace

std::optional<std::string> rgbIntrinsicMatrixText(const platform::image::SampleBuffer& sample) {
    const auto* attachment = sample.attachment(capture::kCameraIntrinsicMatrixKey);
    if (!attachment) return std::nullopt;
    // Only a byte-block attachment counts; any other alternative of the variant gives none.
    const auto* block = std::get_if<std::vector<uint8_t>>(attachment);
    if (!block || block->size() < 48) return std::nullopt;
    std::array<FloatColumn, 3> columns{};
    // The block holds three 16-byte columns, so 48 bytes is the least that covers them. Column i
    // starts at byte i*16, and only its first 12 bytes, three floats, are copied.
    for (size_t column = 0; column < 3; ++column) {
        std::memcpy(columns[column].data(), block->data() + column * 16,
                    12);  // the fourth float is padding
    }
    return matrix3x3Text(columns);
}

std::optional<CameraParameters> depthCameraParameters(
    const std::optional<capture::DepthData>& depth, const platform::image::SampleBuffer& sample) {
    auto rgbMatrix = rgbIntrinsicMatrixText(sample);
    // The colour matrix is read first, but all three parts must be present or no record is made.
    if (!rgbMatrix || !depth || !depth->cameraCalibrationData) return std::nullopt;
    const auto& calibration = *depth->cameraCalibrationData;
    CameraParameters parameters;
    parameters.rgbIntrinsicMatrix = *rgbMatrix;
    parameters.pixelSize = floatText(calibration.pixelSize);
    parameters.intrinsicMatrix = matrix3x3Text(columnsOf(calibration.intrinsicMatrix.columns));
    parameters.extrinsicMatrix = matrix4x3Text(columnsOf(calibration.extrinsicMatrix.columns));
    parameters.intrinsicMatrixReferenceDimensions =
        sizeText(calibration.intrinsicMatrixReferenceDimensions.width,
                 calibration.intrinsicMatrixReferenceDimensions.height);
    parameters.inverseLensDistortionLookupTable =
        floatListText(floatList(calibration.inverseLensDistortionLookupTable));
    parameters.lensDistortionCenter =
        pointText(calibration.lensDistortionCenter.x, calibration.lensDistortionCenter.y);
    parameters.lensDistortionLookupTable =
        floatListText(floatList(calibration.lensDistortionLookupTable));
    parameters.cameraType = CameraParameters::CameraType::trueDepth;
    return parameters;
}

CameraParameters rgbCameraParameters(const platform::image::SampleBuffer& sample,
                                     CameraParameters::CameraType cameraType) {
    CameraParameters parameters;
    // A sample without the matrix still yields a record, with an empty matrix string.
    parameters.rgbIntrinsicMatrix = rgbIntrinsicMatrixText(sample).value_or("");
    // Without an image buffer, the reference dimensions stay empty.
    if (const auto& picture = sample.imageBuffer()) {
        parameters.intrinsicMatrixReferenceDimensions =
            pixelSizeText(picture->width(), picture->height());
    }
    parameters.cameraType = cameraType;
    return parameters;
}

}  // namespace korvane

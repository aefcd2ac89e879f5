/*
 * Turns a camera calibration into the text record of camera_parameters.json and back, and builds
 * that record for three kinds of capture. encode and decode walk two tables that pair each JSON
 * key with a member pointer, so a new field needs one table entry. The builders format matrices,
 * sizes and lists through the value_text helpers. The last two functions unpack the raw byte
 * blocks that frames carry.
 */
#include "recorder/Capture/camera_parameters.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/base/value_text.h"
#include "recorder/Core/environment.h"

namespace qv7 {

namespace {

using OptionalMember = std::optional<std::string> CameraParameters::*;
using RequiredMember = std::string CameraParameters::*;

// Optional keys are written only when the member holds a value, and on decode they are skipped
// when absent or null.
constexpr std::array<std::pair<const char*, OptionalMember>, 6> kOptional{{
    {"rgbIntrinsicMatrix", &CameraParameters::rgbIntrinsicMatrix},
    {"pixelSize", &CameraParameters::pixelSize},
    {"intrinsicMatrixReferenceDimensions", &CameraParameters::intrinsicMatrixReferenceDimensions},
    {"inverseLensDistortionLookupTable", &CameraParameters::inverseLensDistortionLookupTable},
    {"lensDistortionCenter", &CameraParameters::lensDistortionCenter},
    {"lensDistortionLookupTable", &CameraParameters::lensDistortionLookupTable},
}};
constexpr std::array<std::pair<const char*, RequiredMember>, 4> kRequired{{
    {"intrinsicMatrix", &CameraParameters::intrinsicMatrix},
    {"extrinsicMatrix", &CameraParameters::extrinsicMatrix},
    {"cameraType", &CameraParameters::cameraType},
    {"version", &CameraParameters::version},
}};

std::string matrixText(const Matrix3x3& matrix) {
    return platform::matrix3x3Text(matrix);
}

}  // namespace

std::string CameraParameters::encode() const {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, member] : kOptional) {
        // An empty string still counts as a value and is written.
        if (this->*member) object[key] = *(this->*member);
    }
    for (const auto& [key, member] : kRequired) object[key] = this->*member;
    // nlohmann::json's default object keeps its keys sorted, so the output follows the key names,
    // not the order of the tables.
    return object.dump();
}

platform::Result<CameraParameters> CameraParameters::decode(std::string_view jsonText) {
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    auto object = nlohmann::json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded() || !object.is_object())
        return platform::fail("the camera parameters are not a JSON object");
    CameraParameters parameters;
    for (const auto& [key, member] : kRequired) {
        auto found = object.find(key);
        if (found == object.end()) return platform::fail(std::string("missing ") + key);
        if (!found->is_string()) return platform::fail(std::string(key) + " is not a text");
        parameters.*member = found->get<std::string>();
    }
    for (const auto& [key, member] : kOptional) {
        auto found = object.find(key);
        // Null is treated like absence, so a field written as null decodes to none rather than to
        // an error.
        if (found == object.end() || found->is_null()) continue;
        if (!found->is_string()) return platform::fail(std::string(key) + " is not a text");
        parameters.*member = found->get<std::string>();
    }
    return parameters;
}

const char* cameraTypeText(CameraType type) {
    switch (type) {
        case CameraType::lidar:
            return "lidar";
        case CameraType::trueDepth:
            return "trueDepth";
        case CameraType::rgbBack:
            return "rgbBack";
        case CameraType::rgbFront:
            return "rgbFront";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

CameraParameters calibratedParameters(const Matrix3x3& rgbIntrinsic,
                                      const DepthCalibration& calibration) {
    CameraParameters parameters;
    parameters.rgbIntrinsicMatrix = matrixText(rgbIntrinsic);
    parameters.pixelSize = platform::floatText(calibration.pixelSize);
    parameters.intrinsicMatrix = matrixText(calibration.intrinsicMatrix);
    parameters.extrinsicMatrix = platform::matrix4x3Text(calibration.extrinsicMatrix);
    parameters.intrinsicMatrixReferenceDimensions =
        platform::sizeText(calibration.referenceWidth, calibration.referenceHeight);
    parameters.inverseLensDistortionLookupTable =
        platform::floatListText(calibration.inverseLensDistortionLookupTable);
    parameters.lensDistortionCenter =
        platform::pointText(calibration.lensDistortionCenterX, calibration.lensDistortionCenterY);
    parameters.lensDistortionLookupTable =
        platform::floatListText(calibration.lensDistortionLookupTable);
    parameters.cameraType = cameraTypeText(CameraType::trueDepth);
    parameters.version = libraryVersion();
    return parameters;
}

CameraParameters colourOnlyParameters(const Matrix3x3& rgbIntrinsic, bool front, long pixelWidth,
                                      long pixelHeight) {
    CameraParameters parameters;
    parameters.rgbIntrinsicMatrix = matrixText(rgbIntrinsic);
    // Empty texts rather than none, so every optional key still appears in the encoded JSON.
    parameters.pixelSize = "";
    // With no depth calibration, the colour matrix text also fills the required intrinsic matrix.
    parameters.intrinsicMatrix = *parameters.rgbIntrinsicMatrix;
    parameters.extrinsicMatrix = "";
    parameters.intrinsicMatrixReferenceDimensions =
        platform::pixelSizeText(pixelWidth, pixelHeight);
    parameters.inverseLensDistortionLookupTable = "";
    parameters.lensDistortionCenter = "";
    parameters.lensDistortionLookupTable = "";
    parameters.cameraType = cameraTypeText(front ? CameraType::rgbFront : CameraType::rgbBack);
    parameters.version = libraryVersion();
    return parameters;
}

CameraParameters sceneDepthParameters(const SceneCamera& camera) {
    // The optional members stay unset, so only the four required keys and the reference size get
    // encoded.
    CameraParameters parameters;
    parameters.intrinsicMatrix = matrixText(camera.intrinsics);
    parameters.extrinsicMatrix = platform::matrix4x4Text(camera.transform);
    parameters.intrinsicMatrixReferenceDimensions =
        platform::sizeText(camera.imageWidth, camera.imageHeight);
    parameters.cameraType = cameraTypeText(CameraType::lidar);
    parameters.version = libraryVersion();
    return parameters;
}

std::optional<Matrix3x3> intrinsicMatrixFromAttachment(const std::vector<uint8_t>& block) {
    if (block.size() != 12 * sizeof(float)) return std::nullopt;
    float values[12];
    // Copying into a float array avoids reading floats through a byte pointer that may be
    // misaligned.
    std::memcpy(values, block.data(), sizeof values);
    Matrix3x3 matrix{};
    for (int column = 0; column < 3; ++column) {
        // The fourth float of each column is padding and is skipped: column 1 comes from values[4]
        // to values[6].
        for (int row = 0; row < 3; ++row) matrix[column][row] = values[column * 4 + row];
    }
    return matrix;
}

std::vector<float> floatsFromBlock(const std::vector<uint8_t>& block) {
    // Only whole floats are read: a 10-byte block yields two values, and an empty block yields
    // none and skips the copy.
    std::vector<float> values(block.size() / sizeof(float));
    if (!values.empty()) std::memcpy(values.data(), block.data(), values.size() * sizeof(float));
    return values;
}

}  // namespace qv7

// ctest-label: recorder
// The camera parameters file: the three variants, the number and matrix texts, decoding.
#include "recorder/Capture/camera_parameters.h"

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "platform/base/value_text.h"

namespace qv7 {
namespace {

// Fractional entries check that non-integer values print exactly. The outer arrays appear in the
// text in the same order they are stored.
const Matrix3x3 kIntrinsic{{{1448.5f, 0, 0}, {0, 1448.5f, 0}, {960.25f, 540.0f, 1}}};
const char* kIntrinsicText =
    "simd_float3x3([[1448.5, 0.0, 0.0], [0.0, 1448.5, 0.0], [960.25, 540.0, 1.0]])";

// Parses the text, which throws on invalid JSON. It adds a non-fatal failure for each member whose
// value is not a string, naming the key, and returns the member names.
std::set<std::string> membersOf(const std::string& text) {
    std::set<std::string> keys;
    const auto object = nlohmann::json::parse(text);
    for (const auto& [key, value] : object.items()) {
        EXPECT_TRUE(value.is_string()) << key;
        keys.insert(key);
    }
    return keys;
}

// Each text is built when the table is built, so a throwing formatter fails the whole test.
TEST(CameraParametersTest, NumberAndMatrixTextsTable) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {platform::floatText(1.0f), "1.0"},
        {platform::floatText(0.1f), "0.1"},
        {platform::floatText(-2.5f), "-2.5"},
        {platform::floatText(0.0f), "0.0"},
        {platform::floatText(1e-05f), "1e-05"},
        {platform::floatText(2.5e7f), "2.5e+07"},
        {platform::doubleText(640.0), "640.0"},
        {platform::doubleText(0.1), "0.1"},
        {platform::doubleText(12345.678901234567), "12345.678901234567"},
        {platform::sizeText(640, 480), "(640.0, 480.0)"},
        {platform::pointText(319.5, 239.75), "(319.5, 239.75)"},
        {platform::pixelSizeText(1440, 1920), "(1440, 1920)"},
        {platform::floatListText({}), "[]"},
        {platform::floatListText({0.5f, 1.0f}), "[0.5, 1.0]"},
        {platform::matrix3x3Text({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}),
         "simd_float3x3([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])"},
        {platform::matrix3x3Text(kIntrinsic), kIntrinsicText},
        {platform::matrix4x3Text({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.5f, 0.25f, 2}}}),
         "simd_float4x3([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0], [-0.5, 0.25, 2.0]])"},
        {platform::matrix4x4Text({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 0, 1}}}),
         "simd_float4x4([[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], "
         "[0.5, 0.0, 0.0, 1.0]])"},
    };
    // Compares each built text with its expected text.
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
    // Shortest texts read back as the same value.
    for (float value : {0.1f, 1.0f / 3, 123456.7f, 3.4e-5f}) {
        // 1.0f / 3 has no short decimal form, so this checks that the shortest text still parses
        // back to exactly the same float.
        EXPECT_EQ(std::stof(platform::floatText(value)), value);
    }
}

// The five calibration members are present with empty strings rather than left out, which is why a
// colour-only record has ten members.
TEST(CameraParametersTest, ColourOnlyRecordHasAllTenMembersWithEmptyCalibration) {
    auto parameters = colourOnlyParameters(kIntrinsic, /*front=*/true, 1440, 1920);
    const std::string text = parameters.encode();
    // Compact encoding puts no space after a colon and uses no line breaks.
    EXPECT_EQ(text.find("\": "), std::string::npos);  // compact
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(membersOf(text).size(), 10u);
    for (auto key : {"pixelSize", "extrinsicMatrix", "inverseLensDistortionLookupTable",
                     "lensDistortionCenter", "lensDistortionLookupTable"}) {
        EXPECT_EQ(json[key], "") << key;
    }
    // Both intrinsic members carry the same matrix text.
    EXPECT_EQ(json["intrinsicMatrix"], json["rgbIntrinsicMatrix"]);
    EXPECT_EQ(json["rgbIntrinsicMatrix"], kIntrinsicText);
    EXPECT_EQ(json["intrinsicMatrixReferenceDimensions"], "(1440, 1920)");
    EXPECT_EQ(json["cameraType"], "rgbFront");
    EXPECT_EQ(json["version"], "1.0");
    // A back-facing camera gives rgbBack; the 2x2 size only has to be valid.
    EXPECT_EQ(
        nlohmann::json::parse(colourOnlyParameters(kIntrinsic, false, 2, 2).encode())["cameraType"],
        "rgbBack");
}

// Unlike colour-only, the scene depth record leaves absent members out entirely instead of writing
// empty strings.
TEST(CameraParametersTest, SceneDepthRecordHasExactlyFiveMembers) {
    SceneCamera camera;
    camera.intrinsics = kIntrinsic;
    camera.transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    camera.imageWidth = 1920;
    camera.imageHeight = 1440;
    const std::string text = sceneDepthParameters(camera).encode();
    EXPECT_EQ(membersOf(text), (std::set<std::string>{"intrinsicMatrix", "extrinsicMatrix",
                                                      "intrinsicMatrixReferenceDimensions",
                                                      "cameraType", "version"}));
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["cameraType"], "lidar");
    // The image size is written as a fractional size, width first.
    EXPECT_EQ(json["intrinsicMatrixReferenceDimensions"], "(1920.0, 1440.0)");
    // The 4x4 transform is written as a 4x4 matrix text.
    EXPECT_TRUE(json["extrinsicMatrix"].get<std::string>().starts_with("simd_float4x4([[1.0, "));
}

// The calibrated variant writes empty lookup tables as "[]" rather than as empty strings.
TEST(CameraParametersTest, CalibratedRecordWritesEmptyListsAndFractionalSizes) {
    DepthCalibration calibration;
    calibration.pixelSize = 0.0014f;
    calibration.intrinsicMatrix = kIntrinsic;
    calibration.extrinsicMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.02f, 0, 0}}};
    calibration.referenceWidth = 640;
    calibration.referenceHeight = 480;
    calibration.lensDistortionCenterX = 319.5;
    calibration.lensDistortionCenterY = 239.75;
    auto json = nlohmann::json::parse(calibratedParameters(kIntrinsic, calibration).encode());
    EXPECT_EQ(json.size(), 10u);
    // pixelSize uses the shortest float text.
    EXPECT_EQ(json["pixelSize"], "0.0014");
    EXPECT_EQ(json["inverseLensDistortionLookupTable"], "[]");
    EXPECT_EQ(json["lensDistortionLookupTable"], "[]");
    EXPECT_EQ(json["intrinsicMatrixReferenceDimensions"], "(640.0, 480.0)");
    EXPECT_EQ(json["lensDistortionCenter"], "(319.5, 239.75)");
    EXPECT_EQ(json["extrinsicMatrix"],
              "simd_float4x3([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0], [0.02, 0.0, "
              "0.0]])");
    EXPECT_EQ(json["cameraType"], "trueDepth");
}

// Decoding needs intrinsicMatrix, extrinsicMatrix, cameraType and version to be present as
// strings; their contents are not checked here.
TEST(CameraParametersTest, DecodingRoundTripsAndRequiresTheFourRequiredMembers) {
    auto original = colourOnlyParameters(kIntrinsic, false, 480, 640);
    auto decoded = CameraParameters::decode(original.encode());
    ASSERT_TRUE(decoded.ok());
    // Encoding and then decoding gives a value equal to the original.
    EXPECT_EQ(*decoded, original);

    auto sparse = CameraParameters::decode(
        R"({"intrinsicMatrix":"m","extrinsicMatrix":"e","cameraType":"lidar","version":""})");
    ASSERT_TRUE(sparse.ok());
    // Absent optional members decode as empty optionals, not as empty strings.
    EXPECT_FALSE(sparse->pixelSize.has_value());
    for (auto text :
         {R"({"extrinsicMatrix":"e","cameraType":"lidar","version":""})",
          R"({"intrinsicMatrix":1,"extrinsicMatrix":"e","cameraType":"x","version":""})",
          R"({"intrinsicMatrix":"m","extrinsicMatrix":"e","cameraType":"x"})", "[]", "not json"}) {
        // Each case fails: a missing required member, a required member that is not a string, a
        // top level that is not an object, or text that is not JSON.
        EXPECT_FALSE(CameraParameters::decode(text).ok()) << text;
    }
}

// The block holds three columns of four floats, with the fourth float of each column as padding.
// 48 bytes give the matrix; after pop_back, 47 bytes are rejected.
TEST(CameraParametersTest, IntrinsicAttachmentIsReadColumnByColumnSkippingPadding) {
    float values[12] = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99};
    std::vector<uint8_t> block(reinterpret_cast<uint8_t*>(values),
                               reinterpret_cast<uint8_t*>(values) + sizeof values);
    auto matrix = intrinsicMatrixFromAttachment(block);
    ASSERT_TRUE(matrix);
    EXPECT_EQ((*matrix)[1], (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ((*matrix)[2], (std::array<float, 3>{7, 8, 9}));
    block.pop_back();
    EXPECT_FALSE(intrinsicMatrixFromAttachment(block));
}

}  // namespace
}  // namespace qv7

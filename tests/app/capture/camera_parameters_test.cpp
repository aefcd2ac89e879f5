// ctest-label: capture
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/capture/camera_parameters.h"

namespace korvane {
namespace {

// Pairs a float with the exact text floatText must give for it.
struct FloatCase {
    float value;
    const char* text;
};

// Uses the shortest digits that read back as the same float, always with a fractional part; plain
// notation runs from 0.0001 up to 16777215.0, so 0.00009999 gives 9.999e-05 and 16777216 gives
// 1.6777216e+07, and infinities and NaN print in lower case.
TEST(CameraParametersText, FloatsAreShortestRoundTripWithThePlainRange) {
    const FloatCase cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {0.25f, "0.25"},
        {1448.5f, "1448.5"},
        {-3.5f, "-3.5"},
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.33333334"},
        {0.0001f, "0.0001"},
        {0.00001f, "1e-05"},
        {0.00009999f, "9.999e-05"},
        {16777215.0f, "16777215.0"},
        {16777216.0f, "1.6777216e+07"},
        {25000000.0f, "2.5e+07"},
        {-25000000.0f, "-2.5e+07"},
        {1e-38f, "1e-38"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::nanf(""), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(floatText(c.value), c.text) << c.text;
}

// Parsing floatText's output with std::stof must give back exactly the original float, even for
// values that need many digits.
TEST(CameraParametersText, EveryFloatReadsBackAsItself) {
    for (float value : {0.1f, 2.0f / 3.0f, 1234.5678f, 3.14159265f, 7e-7f, 123456789.0f}) {
        EXPECT_EQ(std::stof(floatText(value)), value) << floatText(value);
    }
}

// For doubles, 16777216.0 stays plain; the switch to exponent form comes only between
// 9007199254740991 and 9007199254740992.
TEST(CameraParametersText, DoublesUseTheDoublePlainLimit) {
    EXPECT_EQ(doubleText(640.0), "640.0");
    EXPECT_EQ(doubleText(0.1), "0.1");
    EXPECT_EQ(doubleText(16777216.0), "16777216.0");
    EXPECT_EQ(doubleText(9007199254740991.0), "9007199254740991.0");
    EXPECT_EQ(doubleText(9007199254740992.0), "9.007199254740992e+15");
    EXPECT_EQ(doubleText(0.00001), "1e-05");
}

// Matrices list their columns in brackets after the simd type name; sizeText prints decimals,
// while pixelSizeText prints integers.
TEST(CameraParametersText, CompositeForms) {
    EXPECT_EQ(matrix3x3Text({{{1448.5f, 0, 0}, {0, 1448.5f, 0}, {960.25f, 540.0f, 1}}}),
              "simd_float3x3([[1448.5, 0.0, 0.0], [0.0, 1448.5, 0.0], [960.25, 540.0, 1.0]])");
    EXPECT_EQ(matrix4x3Text({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.5f, 0.00001f, 2.5e7f}}}),
              "simd_float4x3([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0], [-0.5, 1e-05, "
              "2.5e+07]])");
    EXPECT_EQ(sizeText(640, 480), "(640.0, 480.0)");
    EXPECT_EQ(pointText(319.5, 239.75), "(319.5, 239.75)");
    EXPECT_EQ(floatListText({}), "[]");
    EXPECT_EQ(floatListText({0.5f, 1.0f, 1e-05f}), "[0.5, 1.0, 1e-05]");
    EXPECT_EQ(pixelSizeText(480, 640), "(480, 640)");
}

// Every member is non-empty and the type is trueDepth, so a round trip cannot pass just because
// the fields default to empty.
CameraParameters filledParameters() {
    CameraParameters p;
    p.rgbIntrinsicMatrix = "simd_float3x3([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])";
    p.pixelSize = "0.0028";
    p.intrinsicMatrix = "m";
    p.extrinsicMatrix = "e";
    p.intrinsicMatrixReferenceDimensions = "(640.0, 480.0)";
    p.inverseLensDistortionLookupTable = "[]";
    p.lensDistortionCenter = "(1.0, 2.0)";
    p.lensDistortionLookupTable = "[0.5]";
    p.cameraType = CameraParameters::CameraType::trueDepth;
    return p;
}

// Keys are written in a fixed order, empty texts included, with device last, taken from
// currentDevice.
TEST(CameraParametersJson, EncodesTenStringMembersInFieldOrder) {
    CameraParameters p;  // a record without depth: empty texts are written too
    p.cameraType = CameraParameters::CameraType::rgbBack;
    const std::string json = p.encode();
    EXPECT_EQ(json,
              "{\"rgbIntrinsicMatrix\":\"\",\"pixelSize\":\"\",\"intrinsicMatrix\":\"\","
              "\"extrinsicMatrix\":\"\",\"intrinsicMatrixReferenceDimensions\":\"\","
              "\"inverseLensDistortionLookupTable\":\"\",\"lensDistortionCenter\":\"\","
              "\"lensDistortionLookupTable\":\"\",\"cameraType\":\"rgbBack\",\"device\":\"" +
                  CameraParameters::currentDevice() + "\"}");
}

// decode ignores whatever device the JSON names and uses currentDevice instead, and it also
// accepts JSON with no device key.
TEST(CameraParametersJson, RoundTripsAndTakesTheRunningDevice) {
    const CameraParameters original = filledParameters();
    auto object = nlohmann::json::parse(original.encode());
    object["device"] = "iPhone12,3";
    auto decoded = CameraParameters::decode(object);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, original);
    EXPECT_EQ(decoded->device, CameraParameters::currentDevice());
    EXPECT_FALSE(decoded->device.empty());

    object.erase("device");
    EXPECT_TRUE(CameraParameters::decode(object).ok());
}

// A missing member, a member of the wrong type, an unknown camera type or a non-object is refused,
// as is malformed text; the error for a missing member names it.
TEST(CameraParametersJson, RefusesMissingWrongOrUnknownMembers) {
    const auto base = nlohmann::json::parse(filledParameters().encode());
    auto withoutPixelSize = base;
    withoutPixelSize.erase("pixelSize");
    auto numberMatrix = base;
    numberMatrix["intrinsicMatrix"] = 3;
    auto unknownType = base;
    unknownType["cameraType"] = "lidar";
    for (const auto& object :
         {withoutPixelSize, numberMatrix, unknownType, nlohmann::json::array()}) {
        EXPECT_FALSE(CameraParameters::decode(object).ok()) << object.dump();
    }
    EXPECT_FALSE(CameraParameters::decode(std::string_view("{not json")).ok());
    auto missing = CameraParameters::decode(withoutPixelSize);
    EXPECT_NE(missing.error().message.find("pixelSize"), std::string::npos);
}

// Raw values match the enumerator spellings, and the lookup is case-sensitive, so "TrueDepth" is
// not found.
TEST(CameraParametersJson, CameraTypeRawValues) {
    for (auto type :
         {CameraParameters::CameraType::trueDepth, CameraParameters::CameraType::rgbBack,
          CameraParameters::CameraType::rgbFront}) {
        EXPECT_EQ(cameraTypeFromRawValue(cameraTypeRawValue(type)), type);
    }
    EXPECT_EQ(cameraTypeRawValue(CameraParameters::CameraType::rgbFront), "rgbFront");
    EXPECT_FALSE(cameraTypeFromRawValue("TrueDepth"));
}

}  // namespace
}  // namespace korvane

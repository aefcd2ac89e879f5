#pragma once
// Texts of numeric values in the forms the phone platform prints them, which files that travel
// to the partner's services (camera parameters) keep: shortest round-trip numbers that always
// show a fractional part, matrices by columns, sizes and points in parentheses.
//
// Pure functions; any thread.

#include <array>
#include <string>
#include <vector>

namespace platform {

// Columns come first in every matrix: columns[i] is the i-th column.
using FloatColumn3 = std::array<float, 3>;
using FloatColumn4 = std::array<float, 4>;

// Shortest text that reads back as the same float: plain notation with at least one digit
// after the point inside [1e-4, 2^24) (2^53 for doubles) and for zero, else exponent
// notation with a sign and at least two exponent digits ("1e-05", "2.5e+07").
std::string floatText(float value);
std::string doubleText(double value);
// "simd_float3x3([[x, y, z], [x, y, z], [x, y, z]])"
std::string matrix3x3Text(const std::array<FloatColumn3, 3>& columns);
// "simd_float4x3([...four columns of three...])"; the fourth column is the translation.
std::string matrix4x3Text(const std::array<FloatColumn3, 4>& columns);
// "simd_float4x4([...four columns of four...])"
std::string matrix4x4Text(const std::array<FloatColumn4, 4>& columns);
// "(width, height)" and "(x, y)" with both values in double form.
std::string sizeText(double width, double height);
std::string pointText(double x, double y);
// "[a, b, c]", "[]" when empty.
std::string floatListText(const std::vector<float>& values);
// "(480, 640)": a frame size in whole pixels, without decimal points.
std::string pixelSizeText(long width, long height);

}  // namespace platform

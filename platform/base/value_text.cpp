/*
 * std::to_chars without a precision gives the shortest digits that read back exactly. shortestText
 * chooses fixed or scientific form, and the matrix, pair and list texts are joined from floatText,
 * doubleText or std::to_string.
 */
#include "platform/base/value_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace platform {

namespace {

template <class T>
std::string shortestText(T value, T plainLimit) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const T magnitude = std::fabs(value);
    // The plain range ends where the type still holds every integer, 2^24 for float and 2^53 for
    // double. So 25000000.0f is printed in scientific form as "2.5e+07", and 0.00005 as "5e-05".
    const bool plain = magnitude == 0 || (magnitude >= T(0.0001) && magnitude < plainLimit);
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value,
                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    // A failed conversion leaves the number's text empty.
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // Fixed form prints whole values with no point, so 3 becomes "3.0" and negative zero becomes
    // "-0.0".
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

template <size_t Rows, size_t N>
std::string matrixText(std::string_view name,
                       const std::array<std::array<float, Rows>, N>& columns) {
    std::string text(name);
    text += "([";
    for (size_t i = 0; i < N; ++i) {
        if (i) text += ", ";
        text += "[";
        for (size_t row = 0; row < Rows; ++row) {
            if (row) text += ", ";
            text += floatText(columns[i][row]);
        }
        text += "]";
    }
    return text + "])";
}

std::string pairText(const std::string& first, const std::string& second) {
    return "(" + first + ", " + second + ")";
}

}  // namespace

std::string floatText(float value) {
    return shortestText(value, 16777216.0f);
}
std::string doubleText(double value) {
    return shortestText(value, 9007199254740992.0);
}

std::string matrix3x3Text(const std::array<FloatColumn3, 3>& columns) {
    return matrixText("simd_float3x3", columns);
}
std::string matrix4x3Text(const std::array<FloatColumn3, 4>& columns) {
    return matrixText("simd_float4x3", columns);
}
std::string matrix4x4Text(const std::array<FloatColumn4, 4>& columns) {
    return matrixText("simd_float4x4", columns);
}

std::string sizeText(double width, double height) {
    return pairText(doubleText(width), doubleText(height));
}
std::string pointText(double x, double y) {
    return pairText(doubleText(x), doubleText(y));
}
std::string pixelSizeText(long width, long height) {
    return pairText(std::to_string(width), std::to_string(height));
}

std::string floatListText(const std::vector<float>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) text += ", ";
        text += floatText(values[i]);
    }
    return text + "]";
}

}  // namespace platform

#pragma once
// The shared vocabulary of positions, sizes, rectangles, insets and colours.
//
// Every layer that speaks of places on a picture or a screen uses these: the UI layer (points),
// capture and vision (normalised or pixel rectangles), the scene layer (clear and background
// colours) and the app's layout metrics. Plain values, no owning thread, no failures.
//
//   platform::Rect frame{{16, 20}, {358, 56}};
//   if (frame.contains({30, 40})) ...
//   platform::Rect inner = frame.inset({8, 12, 8, 12});
//   platform::Color tint = platform::Color::fromRGBA8(0x33, 0x99, 0xff).withAlpha(0.5f);

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point operator+(Point other) const { return {x + other.x, y + other.y}; }
    constexpr Point operator-(Point other) const { return {x - other.x, y - other.y}; }
    constexpr Point operator*(double factor) const { return {x * factor, y * factor}; }
    bool operator==(const Point&) const = default;
};

// The straight-line distance between two points.
inline double distance(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

struct Size {
    double width = 0;
    double height = 0;

    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }
    constexpr Size operator*(double factor) const { return {width * factor, height * factor}; }
    bool operator==(const Size&) const = default;
};

// Insets from each edge; positive values move an edge inwards.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    static constexpr EdgeInsets all(double inset) { return {inset, inset, inset, inset}; }
    constexpr double horizontal() const { return left + right; }
    constexpr double vertical() const { return top + bottom; }
    bool operator==(const EdgeInsets&) const = default;
};

// An origin and a size. A rectangle with a negative width or height is not normalised: the
// helpers below treat its extent as given (minX ≤ maxX only for non-negative sizes).
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}
    constexpr Rect(double x, double y, double width, double height)
        : origin{x, y}, size{width, height} {}

    constexpr double x() const { return origin.x; }
    constexpr double y() const { return origin.y; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    constexpr double minX() const { return origin.x; }
    constexpr double minY() const { return origin.y; }
    constexpr double midX() const { return origin.x + size.width / 2; }
    constexpr double midY() const { return origin.y + size.height / 2; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr Point center() const { return {midX(), midY()}; }
    constexpr bool isEmpty() const { return size.isEmpty(); }

    // Half-open: the left and top edges are inside, the right and bottom edges are not.
    constexpr bool contains(Point point) const {
        return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
    }
    constexpr bool intersects(const Rect& other) const {
        return minX() < other.maxX() && other.minX() < maxX() && minY() < other.maxY() &&
               other.minY() < maxY();
    }
    // The common part; an empty rectangle at the origin when the two do not meet.
    constexpr Rect intersection(const Rect& other) const {
        if (!intersects(other)) return {};
        double left = std::max(minX(), other.minX());
        double top = std::max(minY(), other.minY());
        return {left, top, std::min(maxX(), other.maxX()) - left,
                std::min(maxY(), other.maxY()) - top};
    }
    // The smallest rectangle holding both; an empty rectangle does not count.
    constexpr Rect united(const Rect& other) const {
        if (isEmpty()) return other;
        if (other.isEmpty()) return *this;
        double left = std::min(minX(), other.minX());
        double top = std::min(minY(), other.minY());
        return {left, top, std::max(maxX(), other.maxX()) - left,
                std::max(maxY(), other.maxY()) - top};
    }
    constexpr Rect inset(const EdgeInsets& insets) const {
        return {origin.x + insets.left, origin.y + insets.top, size.width - insets.horizontal(),
                size.height - insets.vertical()};
    }
    constexpr Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    constexpr Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    bool operator==(const Rect&) const = default;
};

// A colour with straight (not premultiplied) alpha, each component 0...1, sRGB.
struct Color {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color fromRGBA8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    constexpr Color withAlpha(float newAlpha) const { return {red, green, blue, newAlpha}; }
    bool operator==(const Color&) const = default;
};

}  // namespace platform

// ctest-label: foundation
#include "platform/base/geometry.h"

#include <gtest/gtest.h>

#include <vector>

using platform::Color;
using platform::EdgeInsets;
using platform::Point;
using platform::Rect;

// The frame spans x 10 up to 40 and y 20 up to 60. The left and top edges belong to it and the
// right and bottom edges do not, so (10,20) is inside while (40,30) and (20,60) are outside.
TEST(Geometry, ContainmentIsHalfOpen) {
    const Rect frame{10, 20, 30, 40};
    struct Case {
        Point point;
        bool inside;
    };
    const std::vector<Case> cases = {
        {{10, 20}, true},  {{39.999, 59.999}, true}, {{40, 30}, false},
        {{20, 60}, false}, {{9.999, 30}, false},     {{25, 19.999}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame.contains(c.point), c.inside) << c.point.x << "," << c.point.y;
    // A zero width leaves an empty half-open interval, so no point lies inside it, even one on its
    // own edge.
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains({0, 5})) << "an empty rectangle holds nothing";
}

TEST(Geometry, IntersectionAndUnion) {
    struct Case {
        Rect a, b;
        Rect intersection, united;
    };
    const std::vector<Case> cases = {
        // overlapping
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        // one inside the other
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, {0, 0, 10, 10}},
        // touching edges do not meet
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {}, {0, 0, 15, 10}},
        // apart
        {{0, 0, 1, 1}, {5, 5, 1, 1}, {}, {0, 0, 6, 6}},
        // an empty rectangle does not count in a union
        {{3, 3, 0, 0}, {5, 5, 1, 1}, {}, {5, 5, 1, 1}},
    };
    // Each case is checked in both argument orders, so intersection and united must give the same
    // result whichever rectangle comes first.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersection(c.b), c.intersection);
        EXPECT_EQ(c.b.intersection(c.a), c.intersection);
        EXPECT_EQ(c.a.united(c.b), c.united);
        EXPECT_EQ(c.b.united(c.a), c.united);
    }
}

TEST(Geometry, InsetsMoveEdgesInwards) {
    const Rect frame{16, 20, 358, 56};
    // The insets run top, left, bottom, right: x is 16+12=28, width is 358-12-2=344, y is 20+8=28
    // and height is 56-8-4=44.
    EXPECT_EQ(frame.inset({8, 12, 4, 2}), (Rect{28, 28, 344, 44}));
    // Negative insets grow the frame, so -4 all round gives width 358+8=366 and height 56+8=64.
    EXPECT_EQ(frame.inset(EdgeInsets::all(-4)), (Rect{12, 16, 366, 64}));
    // Top and bottom insets of 30 each take 60 from a height of 56, which leaves an empty
    // rectangle.
    EXPECT_TRUE(frame.inset({30, 0, 30, 0}).isEmpty()) << "insets larger than the height";
    // insetBy takes the horizontal amount first, so (8, 10) means left and right 8, top and bottom
    // 10.
    EXPECT_EQ(frame.insetBy(8, 10), frame.inset({10, 8, 10, 8}));
    // The centre is 16+358/2=195 across and 20+56/2=48 down.
    EXPECT_EQ(frame.center(), (Point{195, 48}));
}

TEST(Geometry, ColourFromBytes) {
    // Each byte is divided by 255, and leaving out alpha gives a fully opaque colour.
    EXPECT_EQ(Color::fromRGBA8(255, 0, 0), (Color{1, 0, 0, 1}));
    const Color half = Color::fromRGBA8(0x33, 0x99, 0xff).withAlpha(0.5f);
    // 0x33 is 51, and 51/255 is 0.2; 0x99 is 153, which gives 0.6.
    EXPECT_FLOAT_EQ(half.red, 0.2f);
    EXPECT_FLOAT_EQ(half.green, 0.6f);
    EXPECT_FLOAT_EQ(half.alpha, 0.5f);
}

#pragma once
// Detection boxes: intersection over union and non-maximum suppression.

#include <cstddef>
#include <vector>

namespace korvane {

struct BoxRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct BoundingBox {
    int classIndex = 0;
    float score = 0;
    BoxRect rect;
};

// 0 when either area is not positive.
float intersectionOverUnion(const BoxRect& a, const BoxRect& b);

// Kept indices, highest score first: a candidate goes when it overlaps a kept box by more than
// the threshold; stops at the limit.
std::vector<size_t> suppressNonMaxima(const std::vector<BoundingBox>& boxes, int limit,
                                      float iouThreshold);
std::vector<size_t> suppressNonMaxima(const std::vector<BoundingBox>& boxes,
                                      std::vector<size_t> candidates, int limit,
                                      float iouThreshold);
// Suppression within each class over the boxes scoring above the threshold, then the best
// `totalLimit` of all classes.
std::vector<size_t> suppressNonMaximaPerClass(size_t classCount,
                                              const std::vector<BoundingBox>& boxes,
                                              float scoreThreshold, float iouThreshold,
                                              int perClassLimit, size_t totalLimit);

}  // namespace korvane

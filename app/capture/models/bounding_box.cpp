/*
 * Scores the overlap of axis-aligned boxes and thins detections by greedy non-maximum suppression.
 * intersectionOverUnion gives the overlap ratio of two rects. The candidate-list suppressNonMaxima
 * sorts indices by score and keeps each box that does not overlap an already kept one too much.
 * The all-boxes overload feeds it every index. The per-class version runs it once per class over
 * the boxes above a score threshold, then merges the classes and trims the result by score.
 */
#include "app/capture/models/bounding_box.h"

#include <algorithm>
#include <numeric>

namespace korvane {

float intersectionOverUnion(const BoxRect& a, const BoxRect& b) {
    const double areaA = a.width * a.height, areaB = b.width * b.height;
    if (areaA <= 0 || areaB <= 0) return 0;
    // Overlap width is the smaller right edge minus the larger left edge, floored at 0 so disjoint
    // boxes give 0. Example: x spans 0..10 and 5..20 give min(10, 20) − max(0, 5) = 5.
    const double width = std::max(0.0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
    const double height =
        std::max(0.0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
    const double intersection = width * height;
    // The union is both areas minus the intersection, which they count twice. Example: two 10×10
    // boxes offset by 5 in x give 50 / (100 + 100 − 50) = 1/3.
    return static_cast<float>(intersection / (areaA + areaB - intersection));
}

std::vector<size_t> suppressNonMaxima(const std::vector<BoundingBox>& boxes, int limit,
                                      float iouThreshold) {
    std::vector<size_t> all(boxes.size());
    // Indices 0..n−1 in order, so the stable sort below puts the lower index first among equal
    // scores.
    std::iota(all.begin(), all.end(), 0);
    return suppressNonMaxima(boxes, std::move(all), limit, iouThreshold);
}

std::vector<size_t> suppressNonMaxima(const std::vector<BoundingBox>& boxes,
                                      std::vector<size_t> candidates, int limit,
                                      float iouThreshold) {
    // Out-of-range indices are dropped before any box is read through them.
    std::erase_if(candidates, [&](size_t index) { return index >= boxes.size(); });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](size_t a, size_t b) { return boxes[a].score > boxes[b].score; });
    std::vector<size_t> kept;
    // A zero or negative limit keeps nothing.
    if (limit <= 0) return kept;
    for (size_t candidate : candidates) {
        // Each candidate is tested only against boxes already kept, never against suppressed ones.
        // The comparison is strict, so an overlap exactly at the threshold survives.
        const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](size_t other) {
            return intersectionOverUnion(boxes[candidate].rect, boxes[other].rect) > iouThreshold;
        });
        if (!overlaps) kept.push_back(candidate);
        if (kept.size() >= static_cast<size_t>(limit)) break;
    }
    return kept;
}

std::vector<size_t> suppressNonMaximaPerClass(size_t classCount,
                                              const std::vector<BoundingBox>& boxes,
                                              float scoreThreshold, float iouThreshold,
                                              int perClassLimit, size_t totalLimit) {
    std::vector<size_t> result;
    for (size_t c = 0; c < classCount; ++c) {
        std::vector<size_t> candidates;
        for (size_t i = 0; i < boxes.size(); ++i) {
            // The score test is strict. Boxes whose classIndex lies outside 0..classCount−1 are
            // never candidates.
            if (boxes[i].classIndex == static_cast<int>(c) && boxes[i].score > scoreThreshold)
                candidates.push_back(i);
        }
        auto kept = suppressNonMaxima(boxes, std::move(candidates), perClassLimit, iouThreshold);
        result.insert(result.end(), kept.begin(), kept.end());
    }
    // Classes are merged in class order and then re-sorted by score. The stable sort leaves ties
    // in class order.
    std::stable_sort(result.begin(), result.end(),
                     [&](size_t a, size_t b) { return boxes[a].score > boxes[b].score; });
    // totalLimit applies after the merge, so boxes kept in one class can still lose their place to
    // higher scores from other classes.
    if (result.size() > totalLimit) result.resize(totalLimit);
    return result;
}

}  // namespace korvane

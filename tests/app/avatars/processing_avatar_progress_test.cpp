// ctest-label: avatar-screens
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/avatars/processing_avatar_progress.h"
#include "app/ui/circle_progress.h"

using namespace korvane;
using namespace std::chrono_literals;
using SystemTime = ProcessingAvatarProgress::SystemTime;

namespace {

TEST(ProcessingProgress, CurvesWithAndWithoutTheEstimate) {
    struct Case {
        double elapsed;
        std::optional<double> total;  // none: from the record's creation
        double percent;
    };
    const Case cases[] = {
        {0, 600, 0}, {150, 600, 33.3}, {300, 600, 60}, {450, 600, 77.7}, {600, 600, 88.2},
        {0, {}, 0},  {30, {}, 18.3},   {90, {}, 50.4}, {180, {}, 80.4},  {300, {}, 95.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        const double progress =
            c.total ? estimatedProgress(c.elapsed, *c.total) : progressSinceCreation(c.elapsed);
        EXPECT_NEAR(progress * 100, c.percent, 0.1);
    }
}

TEST(ProcessingProgress, RemainingTimeTexts) {
    struct Case {
        double seconds;
        std::optional<std::string> text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {300, "5:00"},   {125.4, "2:05"}, {59.5, "1:00"}, {58.5, "0:58"},
        {3605, "60:05"}, {0.4, "0:00"},   {1e19, {}},     {9.3e18, {}},
        {nan, {}},       {inf, {}},       {-5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(remainingTimeText(c.seconds), c.text);
    }
}

// A store with one avatar made at `created`, and the partner's status when given.
struct FakeStore {
    std::map<std::string, ProcessingAvatarProgress::Stored> records;
    int reads = 0;
    ProcessingAvatarProgress::StoreReader reader() {
        return [this](const std::string& id) {
            ++reads;
            auto found = records.find(id);
            return found == records.end() ? ProcessingAvatarProgress::Stored{} : found->second;
        };
    }
};

ScanStatusResponse estimate(double minutes, const std::string& createdAt) {
    ScanStatusResponse response;
    response.status = CalculationStatus::calcProcessing;
    response.etaMinutes = minutes;
    response.createdAt = createdAt;
    return response;
}

TEST(ProcessingProgress, TicksFollowTheEstimateThenTheCreationTimeAndNeverAnotherAvatar) {
    const SystemTime start = *parseQuboTime("2026-03-01T10:00:00.0");
    FakeStore store;
    store.records["A"] = {start, std::nullopt};
    store.records["B"] = {start - 90s, estimate(10, "2026-03-01T09:58:30.0")};
    ProcessingAvatarProgress progress(store.reader());
    EXPECT_FALSE(progress.tick(start));  // no id: nothing

    progress.setId("A");
    auto tick = progress.tick(start + 90s);  // no status yet: the creation curve, no subtitle
    ASSERT_TRUE(tick);
    EXPECT_NEAR(*tick->progress, progressSinceCreation(90), 1e-9);
    EXPECT_FALSE(tick->timeText);
    EXPECT_EQ(store.reads, 1);
    progress.tick(start + 91s);
    EXPECT_EQ(store.reads, 2);  // read again until a status is found

    // The partner's estimate arrives: 10 minutes from 09:58:30, now 10:03:30 -> 5:00 left.
    store.records["A"].scanStatusResponse = estimate(10, "2026-03-01T09:58:30.0");
    tick = progress.tick(start + 210s);
    EXPECT_NEAR(*tick->progress, 0.6, 1e-9);
    EXPECT_EQ(tick->timeText, "5:00");
    progress.tick(start + 211s);
    EXPECT_EQ(store.reads, 3);  // kept once found

    // Past the estimated end: back to the creation curve, subtitle hidden.
    tick = progress.tick(start + 20min);
    EXPECT_FALSE(tick->timeText);
    EXPECT_NEAR(*tick->progress, std::min(progressSinceCreation(1200), kMaxProcessingProgress),
                1e-9);

    // Nearly an hour without an estimate: the curve has reached 1.0 in floating point, the tile
    // still reads 99 % while the avatar is being made.
    ASSERT_EQ(progressSinceCreation(50 * 60), 1.0);
    tick = progress.tick(start + 50min);
    EXPECT_EQ(*tick->progress, kMaxProcessingProgress);
    EXPECT_EQ(CircleProgress::percentText(*tick->progress), "99%");

    // A reused tile: another id drops the cached status and date.
    progress.setId("C");
    tick = progress.tick(start + 20min);
    EXPECT_FALSE(tick->progress);  // nothing known of C: the ring keeps its value
    EXPECT_FALSE(tick->timeText);
}

}  // namespace

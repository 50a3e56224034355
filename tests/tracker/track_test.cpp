/*
 * Tests the two pieces under the tracker: the similarity score between two boxes, and the counters
 * of a single KalmanTracker. The score is checked against known values and against boxes without
 * area. The track is driven by hand through update() and mark_missed(), the two calls that move
 * its streak and its time since the last match.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sort.h"

namespace {

struct SimilarityCase {
    const char *name;
    TrackBox a;
    TrackBox b;
    double expected;
};

// A shift counts relative to the first box's size. The offset of 60 is 0.75 of width 80 but only
// 0.375 of width 160, so exchanging the boxes raises the score from 0.45783 to 0.56535. The
// tolerance is half a unit of the fifth decimal, to which the values are rounded.
TEST(TrackerSimilarity, KnownValues)
{
    const std::vector<SimilarityCase> cases = {
        {"equal boxes", {100, 50, 80, 20}, {100, 50, 80, 20}, 1.0},
        {"one width apart in x", {100, 50, 80, 20}, {180, 50, 80, 20}, 0.60653},
        {"second twice the size", {100, 50, 80, 20}, {100, 50, 160, 40}, 0.36788},
        {"wider track, offset", {100, 50, 80, 20}, {160, 50, 160, 20}, 0.45783},
        {"same pair exchanged", {160, 50, 160, 20}, {100, 50, 80, 20}, 0.56535},
    };
    for (const SimilarityCase &c : cases)
        EXPECT_NEAR(c.a.similarity(c.b), c.expected, 5e-6) << c.name;

    const TrackBox box(12.5, 7.0, 5.0, 3.0);
    EXPECT_EQ(box.similarity(box), 1.0);
}

// A first box without width or height gives no usable score: 0 or NaN.
TEST(TrackerSimilarity, DegenerateFirstBox)
{
    const TrackBox track(100, 50, 80, 20);
    const TrackBox boxes[] = {{100, 50, 0, 20}, {100, 50, 80, 0}, {130, 60, 0, 0}};
    for (const TrackBox &box : boxes) {
        const double s = box.similarity(track);
        // NaN compares unequal to everything, itself included, so it needs its own check next to
        // the one for 0.
        EXPECT_TRUE(std::isnan(s) || s == 0.0) << s;
    }
    const TrackBox flat(100, 50, 0, 20);
    EXPECT_TRUE(std::isnan(flat.similarity(flat)));
}

// update() takes over box and detection index, adds one to the streak and clears the time since
// update. mark_missed() touches only the two counters, so the last box stays available for later
// matching. After a miss the streak starts again at 1.
TEST(TrackerTrack, MatchMissMatch)
{
    KalmanTracker track(7, Detection_lpr(3, TrackBox(10, 20, 30, 40)));
    EXPECT_EQ(track.get_id(), 7u);
    EXPECT_EQ(track.get_det_index(), 3);
    EXPECT_EQ(track.get_time_since_update(), 0);
    EXPECT_EQ(track.get_hit_streak(), 0);
    for (unsigned char byte : track.m_record)
        ASSERT_EQ(byte, 0);

    track.update(Detection_lpr(1, TrackBox(11, 21, 31, 41)));
    EXPECT_EQ(track.get_time_since_update(), 0);
    EXPECT_EQ(track.get_hit_streak(), 1);
    EXPECT_EQ(track.get_det_index(), 1);
    EXPECT_EQ(track.get_box().cx, 11);
    EXPECT_EQ(track.get_box().h, 41);

    track.mark_missed();
    EXPECT_EQ(track.get_time_since_update(), 1);
    EXPECT_EQ(track.get_hit_streak(), 0);
    EXPECT_EQ(track.get_det_index(), 1);
    EXPECT_EQ(track.get_box().cx, 11);
    EXPECT_EQ(track.get_id(), 7u);

    track.mark_missed();
    EXPECT_EQ(track.get_time_since_update(), 2);

    track.update(Detection_lpr(0, TrackBox(12, 22, 32, 42)));
    EXPECT_EQ(track.get_time_since_update(), 0);
    EXPECT_EQ(track.get_hit_streak(), 1);
    EXPECT_EQ(track.get_det_index(), 0);
    EXPECT_EQ(track.get_box().w, 32);
}

// A plate that never leaves the view must not overflow its streak; the
// streak holds at its top value.
TEST(TrackerTrack, HitStreakHoldsAtTop)
{
    KalmanTracker track(1, Detection_lpr(0, TrackBox(1, 1, 2, 2)));
    // Set directly, as reaching this value through update() would take over two billion calls. One
    // more match arrives at the top, and the next must stay there, since signed overflow is
    // undefined.
    track.m_hit_streak = INT32_MAX - 1;
    track.update(Detection_lpr(0, TrackBox(1, 1, 2, 2)));
    EXPECT_EQ(track.get_hit_streak(), INT32_MAX);
    track.update(Detection_lpr(0, TrackBox(1, 1, 2, 2)));
    EXPECT_EQ(track.get_hit_streak(), INT32_MAX);
}

} // namespace

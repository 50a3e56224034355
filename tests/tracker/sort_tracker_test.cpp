/*
 * Tests the plate tracker at two levels. match_detections is called directly with detections and
 * tracks to fix how pairs are scored, thresholded and reported as matched or unmatched.
 * SortTracker is then driven frame by frame through run(), where each call is one frame and the
 * track ids and hit streaks are read back from the readings themselves. State builds up in the
 * tracker between calls, so the order and number of run() calls, empty frames included, decide the
 * expected ids, streaks and ages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "sort.h"

namespace {

// x and y are the top left corner. The whole struct is zeroed first, because some tests compare
// complete records with memcmp and stray bytes would make them differ.
PlateResult plate(int32_t x, int32_t y, int32_t w, int32_t h)
{
    PlateResult p;
    std::memset(&p, 0, sizeof(p));
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    return p;
}

/* A plate given by its centre and size, as the scores are stated. */
PlateResult centred(int32_t cx, int32_t cy, int32_t w, int32_t h)
{
    // Halves are integer divisions, so even sizes land exactly: centred(100, 50, 80, 20) is
    // plate(60, 40, 80, 20). An odd size puts the true centre half a unit off.
    return plate(cx - w / 2, cy - h / 2, w, h);
}

// Feeds one frame to the tracker. track_plates writes its results into the list it is given, so
// the frame is copied and the caller's vector can be sent again unchanged. The list keeps the
// order of the frame, which lets tests compare ids by position.
std::list<PlateResult> run(SortTracker &tracker, const std::vector<PlateResult> &frame)
{
    std::list<PlateResult> readings(frame.begin(), frame.end());
    tracker.track_plates(readings);
    return readings;
}

std::vector<uint32_t> ids(const std::list<PlateResult> &readings)
{
    std::vector<uint32_t> out;
    for (const PlateResult &r : readings)
        out.push_back(r.track_id);
    return out;
}

std::vector<int> streaks(const std::list<PlateResult> &readings)
{
    std::vector<int> out;
    for (const PlateResult &r : readings)
        out.push_back(r.hit_streak);
    return out;
}

// Builds the track list that match_detections expects, holding a single track with id 1 that has
// just been created from the box.
std::vector<std::shared_ptr<KalmanTracker>> one_track(const TrackBox &box)
{
    return {std::make_shared<KalmanTracker>(1, Detection_lpr(0, box))};
}

// The unmatched lists hold positions in the input vectors, not track ids: tracks with ids 1 and 2
// are reported as 0 and 1.
TEST(TrackerAssoc, NoTracksOrNoDetections)
{
    const std::vector<Detection_lpr> dets = {Detection_lpr(0, TrackBox(10, 10, 4, 4)),
                                             Detection_lpr(1, TrackBox(50, 10, 4, 4))};
    const AssocResult fresh = match_detections(dets, {}, 0.5);
    EXPECT_TRUE(fresh.matched.empty());
    EXPECT_EQ(fresh.unmatched_dets, (std::vector<int>{0, 1}));
    EXPECT_TRUE(fresh.unmatched_tracks.empty());

    const AssocResult nothing = match_detections({}, {}, 0.5);
    EXPECT_TRUE(nothing.matched.empty() && nothing.unmatched_dets.empty() &&
                nothing.unmatched_tracks.empty());

    std::vector<std::shared_ptr<KalmanTracker>> tracks = one_track(TrackBox(1, 1, 2, 2));
    tracks.push_back(std::make_shared<KalmanTracker>(2, Detection_lpr(0, TrackBox(9, 9, 2, 2))));
    const AssocResult missed = match_detections({}, tracks, 0.5);
    EXPECT_TRUE(missed.matched.empty());
    EXPECT_TRUE(missed.unmatched_dets.empty());
    EXPECT_EQ(missed.unmatched_tracks, (std::vector<int>{0, 1}));
}

// The integer cell of a detection (cx 100, cy 50, w 80, h 20) against a
// track box, probed with thresholds half a point either side of it; then
// what it does under the fixed threshold of 0.5.
TEST(TrackerAssoc, ScoreCells)
{
    // The cell is the score as whole hundredths with the rest cut off.
    struct Case {
        const char *name;
        TrackBox track;
        int cell;
    };
    const TrackBox det(100, 50, 80, 20);
    const std::vector<Case> cases = {
        {"shift 10 in x", {110, 50, 80, 20}, 99}, {"shift 80 in x", {180, 50, 80, 20}, 60},
        {"shift 96 in x", {196, 50, 80, 20}, 48}, {"shift 10 in y", {100, 60, 80, 20}, 88},
        {"twice as wide", {100, 50, 160, 20}, 60}, {"three times as wide", {100, 50, 240, 20}, 47},
        {"not symmetric", {160, 50, 160, 20}, 45},
    };
    const std::vector<Detection_lpr> dets = {Detection_lpr(0, det)};
    for (const Case &c : cases) {
        const auto tracks = one_track(c.track);
        // The threshold is compared with the cell, not with the raw score. One width of shift
        // scores 0.60653, which becomes cell 60: it passes at 0.595 and fails at 0.605, although
        // the raw score is above 0.605.
        EXPECT_EQ(match_detections(dets, tracks, (c.cell - 0.5) / 100.0).matched.size(), 1u)
            << c.name;
        EXPECT_EQ(match_detections(dets, tracks, (c.cell + 0.5) / 100.0).matched.size(), 0u)
            << c.name;

        const AssocResult fixed = match_detections(dets, tracks, 0.5);
        if (c.cell >= 50) {
            EXPECT_EQ(fixed.matched, (std::vector<std::pair<int, int>>{{0, 0}})) << c.name;
        } else {
            EXPECT_EQ(fixed.unmatched_dets, (std::vector<int>{0})) << c.name;
            EXPECT_EQ(fixed.unmatched_tracks, (std::vector<int>{0})) << c.name;
        }
    }

    // Exchanged, the same pair scores 56.
    const std::vector<Detection_lpr> swapped = {Detection_lpr(0, TrackBox(160, 50, 160, 20))};
    const auto track = one_track(det);
    EXPECT_EQ(match_detections(swapped, track, 0.555).matched.size(), 1u);
    EXPECT_EQ(match_detections(swapped, track, 0.565).matched.size(), 0u);
}

// Padding rows and columns never pair with anything, even when the
// threshold would let a zero cell through.
TEST(TrackerAssoc, PaddingNeverMatches)
{
    // One detection against two tracks makes the problem uneven, so it has to be padded to a
    // square. The far track must come back as unmatched, not paired with the padding.
    const std::vector<Detection_lpr> dets = {Detection_lpr(0, TrackBox(100, 50, 80, 20))};
    std::vector<std::shared_ptr<KalmanTracker>> tracks = one_track(TrackBox(900, 500, 80, 20));
    tracks.push_back(std::make_shared<KalmanTracker>(2, Detection_lpr(0, TrackBox(100, 50, 80, 20))));

    const AssocResult a = match_detections(dets, tracks, 0.0);
    EXPECT_EQ(a.matched, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_TRUE(a.unmatched_dets.empty());
    EXPECT_EQ(a.unmatched_tracks, (std::vector<int>{0}));

    // The reverse shape, with more detections than tracks. The two extra detections are reported
    // by their positions 1 and 2.
    const std::vector<Detection_lpr> three = {dets[0], Detection_lpr(1, TrackBox(5, 5, 2, 2)),
                                              Detection_lpr(2, TrackBox(7, 5, 2, 2))};
    const AssocResult b = match_detections(three, one_track(TrackBox(100, 50, 80, 20)), 0.0);
    EXPECT_EQ(b.matched, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(b.unmatched_dets, (std::vector<int>{1, 2}));
    EXPECT_TRUE(b.unmatched_tracks.empty());
}

// Boxes of negative size can score above 1, up to infinity; the cell stays
// at 100 at most, so the pair matches on every architecture.
TEST(TrackerAssoc, OversizedScoresAreCapped)
{
    // The two widths add up to -1, and similarity comes out infinite. Converting infinity to an
    // integer is undefined in C++, so the cap has to apply before the conversion.
    const TrackBox track(500, 50, 999999999.0, 20);
    const TrackBox det(500, 50, -1000000000.0, 20);
    ASSERT_TRUE(std::isinf(det.similarity(track)));
    const AssocResult a = match_detections({Detection_lpr(0, det)}, one_track(track), 0.5);
    EXPECT_EQ(a.matched, (std::vector<std::pair<int, int>>{{0, 0}}));
    // A capped cell of 100 equals a threshold of 1.0 exactly and still matches, so reaching the
    // threshold is enough.
    EXPECT_EQ(match_detections({Detection_lpr(0, det)}, one_track(track), 1.0).matched.size(), 1u);
}

// The defaults that the tests below rely on. Ids are advanced before use, so a start of 0 makes
// the first track number 1.
TEST(TrackerSort, FixedSettings)
{
    const SortTracker t;
    EXPECT_EQ(t.m_input_mode, 0);
    EXPECT_EQ(t.m_max_age, 5);
    EXPECT_EQ(t.m_min_hits, 0);
    EXPECT_EQ(t.m_threshold, 0.5);
    EXPECT_EQ(t.m_next_id, 0u);
    EXPECT_EQ(t.m_frame_count, 0u);
    EXPECT_EQ(t.m_frame_limit, 0xFFFFFFFFu);
    EXPECT_EQ(t.m_id_limit, 0xFFFFFFFFu);
    EXPECT_TRUE(t.m_tracks.empty());
}

// A frame without readings still counts as a frame but uses up no id.
TEST(TrackerSort, EmptyFirstFrame)
{
    SortTracker t;
    std::list<PlateResult> none;
    t.track_plates(none);
    EXPECT_EQ(t.m_frame_count, 1u);
    EXPECT_TRUE(t.m_tracks.empty());
    EXPECT_EQ(t.m_next_id, 0u);
}

// A new track reports streak 0, and each further match in a row adds one.
TEST(TrackerSort, IdsAndHitStreaks)
{
    SortTracker t;
    const std::vector<PlateResult> frame = {plate(100, 100, 80, 20), plate(600, 300, 90, 25),
                                            plate(1200, 700, 70, 22)};
    std::list<PlateResult> out = run(t, frame);
    EXPECT_EQ(ids(out), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(streaks(out), (std::vector<int>{0, 0, 0}));

    out = run(t, frame);
    EXPECT_EQ(ids(out), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(streaks(out), (std::vector<int>{1, 1, 1}));

    out = run(t, frame);
    EXPECT_EQ(streaks(out), (std::vector<int>{2, 2, 2}));

    // Frame n gives the remaining track a streak of n - 1, so the loop ends at 257 to reach 256,
    // the first value that no longer fits in a byte. The other two tracks age out on the way. The
    // track keeps the full count; only the value written to the reading is cut.
    for (int frame_no = 4; frame_no <= 257; ++frame_no)
        out = run(t, {frame[1]});
    EXPECT_EQ(t.m_tracks.size(), 1u);
    EXPECT_EQ(t.m_tracks[0]->get_hit_streak(), 256);
    EXPECT_EQ(ids(out), (std::vector<uint32_t>{2}));
    EXPECT_EQ(streaks(out), (std::vector<int>{0})); // 256 keeps only its low byte
    out = run(t, {frame[1]});
    EXPECT_EQ(streaks(out), (std::vector<int>{1}));
}

// The reading is written over: an id the host left in it is cleared, and a
// track keeps the whole reading as it came in.
TEST(TrackerSort, ReadingsAreKeptWhole)
{
    SortTracker t;
    PlateResult p = plate(40, 60, 80, 20);
    std::memcpy(p.text, "AB123", 5);
    p.char_count = 5;
    p.confidence = 93;
    p.track_id = 77;
    p.hit_streak = 9;
    PlateResult expected = p;
    // Only the id is cleared in the stored copy. The 9 in hit_streak stays, while the returned
    // reading shows 0, so the record is taken after the id is cleared and before the results are
    // written back.
    expected.track_id = 0;

    const std::list<PlateResult> out = run(t, {p});
    EXPECT_EQ(ids(out), (std::vector<uint32_t>{1}));
    EXPECT_EQ(streaks(out), (std::vector<int>{0}));
    ASSERT_EQ(t.m_tracks.size(), 1u);
    EXPECT_EQ(std::memcmp(t.m_tracks[0]->m_record, &expected, sizeof(PlateResult)), 0);
    EXPECT_EQ(std::memcmp(out.front().text, "AB123", 5), 0);

    // A match replaces the stored record completely: this reading has char_count 0, and the
    // earlier 5 must not survive.
    PlateResult again = plate(41, 60, 80, 20);
    std::memcpy(again.text, "AB128", 5);
    run(t, {again});
    EXPECT_EQ(std::memcmp(t.m_tracks[0]->m_record, &again, sizeof(PlateResult)), 0);
}

TEST(TrackerSort, WeakMatchStartsNewTrack)
{
    SortTracker t;
    run(t, {centred(100, 50, 80, 20)});
    // Cell 48 against the track: a new track, the old one missed.
    std::list<PlateResult> out = run(t, {centred(196, 50, 80, 20)});
    EXPECT_EQ(ids(out), (std::vector<uint32_t>{2}));
    ASSERT_EQ(t.m_tracks.size(), 2u);
    EXPECT_EQ(t.m_tracks[0]->get_time_since_update(), 1);
    // Cell 60 against the first track's box: a match.
    out = run(t, {centred(180, 50, 80, 20), centred(900, 500, 80, 20)});
    // The reading at 180 is 16 away from the second track at 196 but 80 from the first at 100, so
    // it goes to the nearer one and gets id 2. The distant reading starts track 3.
    EXPECT_EQ(ids(out), (std::vector<uint32_t>{2, 3}));
}

// Both readings lie 10 from the track, on opposite sides, and score the same. The one listed first
// gets the track; the other opens a new one with streak 0.
TEST(TrackerSort, EarlierReadingWinsContestedTrack)
{
    SortTracker t;
    run(t, {centred(100, 50, 80, 20)});
    const std::list<PlateResult> out =
        run(t, {centred(110, 50, 80, 20), centred(90, 50, 80, 20)});
    EXPECT_EQ(ids(out), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(streaks(out), (std::vector<int>{1, 0}));
}

// A reading without width or height gets no usable score, so it matches neither the normal track
// nor the track that the same flat reading opened one frame earlier. That is why the ids go 2,
// then 3.
TEST(TrackerSort, ZeroSizeReadingsAlwaysStartTracks)
{
    const PlateResult flat[] = {plate(60, 40, 0, 20), plate(60, 40, 80, 0), plate(60, 40, 0, 0)};
    for (const PlateResult &p : flat) {
        SortTracker t;
        run(t, {plate(60, 40, 80, 20)});
        EXPECT_EQ(ids(run(t, {p})), (std::vector<uint32_t>{2}));
        EXPECT_EQ(ids(run(t, {p})), (std::vector<uint32_t>{3}));
    }
}

// With m_max_age at 5, a track survives five misses in a row and is dropped on the sixth.
TEST(TrackerSort, EmptyFramesAgeTracksOut)
{
    SortTracker t;
    run(t, {plate(100, 100, 80, 20), plate(600, 300, 90, 25)});
    for (int missed = 1; missed <= 5; ++missed) {
        run(t, {});
        ASSERT_EQ(t.m_tracks.size(), 2u) << missed;
        EXPECT_EQ(t.m_tracks[1]->get_time_since_update(), missed);
    }
    run(t, {});
    EXPECT_TRUE(t.m_tracks.empty());
}

TEST(TrackerSort, PlateComingBack)
{
    // The two sides of the age limit. After 5 missed frames the track is still there and keeps id
    // 1, but the misses reset its streak, so the match brings it to 1 and not 2. After 6 it is
    // gone, and the plate returns as a new track.
    for (int gap : {5, 6}) {
        SortTracker t;
        const PlateResult p = plate(300, 200, 80, 20);
        run(t, {p});
        run(t, {p});
        for (int i = 0; i < gap; ++i)
            run(t, {});
        const std::list<PlateResult> out = run(t, {p});
        if (gap == 5) {
            EXPECT_EQ(ids(out), (std::vector<uint32_t>{1}));
            EXPECT_EQ(streaks(out), (std::vector<int>{1}));
        } else {
            EXPECT_EQ(ids(out), (std::vector<uint32_t>{2}));
            EXPECT_EQ(streaks(out), (std::vector<int>{0}));
        }
    }
}

// reset() drops the tracks but leaves the id and frame counters running, so ids handed out earlier
// are not given to other plates.
TEST(TrackerSort, IdsContinueAfterReset)
{
    SortTracker t;
    const std::vector<PlateResult> frame = {plate(100, 100, 80, 20), plate(600, 300, 90, 25)};
    run(t, frame);
    t.reset();
    EXPECT_TRUE(t.m_tracks.empty());
    EXPECT_EQ(t.m_frame_count, 1u);
    EXPECT_EQ(ids(run(t, frame)), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(t.m_frame_count, 2u);
}

// The first new track takes the top id 0xFFFFFFFF; the next would be 0 and gets 1 instead.
TEST(TrackerSort, IdWrapSkipsZero)
{
    SortTracker t;
    t.m_next_id = 0xFFFFFFFEu;
    const std::list<PlateResult> out =
        run(t, {plate(100, 100, 80, 20), plate(600, 300, 90, 25), plate(1200, 700, 70, 22)});
    EXPECT_EQ(ids(out), (std::vector<uint32_t>{0xFFFFFFFFu, 1, 2}));
}

// The counter goes from 0xFFFFFFFE straight to 1, so neither 0xFFFFFFFF nor 0 appears. The track
// must live through the wrap with its id and streak intact.
TEST(TrackerSort, FrameCountWraps)
{
    SortTracker t;
    t.m_frame_count = 0xFFFFFFFDu;
    run(t, {plate(100, 100, 80, 20)});
    EXPECT_EQ(t.m_frame_count, 0xFFFFFFFEu);
    const std::list<PlateResult> out = run(t, {plate(100, 100, 80, 20)});
    EXPECT_EQ(t.m_frame_count, 1u);
    EXPECT_EQ(ids(out), (std::vector<uint32_t>{1}));
    EXPECT_EQ(streaks(out), (std::vector<int>{1}));
}

// update_tracks never copies more than a track holds, nor from a record
// that is missing.
TEST(TrackerSort, RecordCopyStaysInBounds)
{
    SortTracker t;
    std::unique_ptr<unsigned char[]> record(new unsigned char[KalmanTracker::kRecordSize]);
    for (size_t i = 0; i < KalmanTracker::kRecordSize; ++i)
        record[i] = static_cast<unsigned char>(i + 1);
    const std::vector<Detection_lpr> dets = {Detection_lpr(0, TrackBox(10, 10, 4, 4)),
                                             Detection_lpr(1, TrackBox(90, 10, 4, 4))};
    // The requested 1000 bytes are cut to what a track holds, which is also the size of the buffer
    // here. The null record leaves the second track's bytes at zero.
    t.update_tracks(dets, {record.get(), nullptr}, 1000);
    ASSERT_EQ(t.m_tracks.size(), 2u);
    EXPECT_EQ(std::memcmp(t.m_tracks[0]->m_record, record.get(), KalmanTracker::kRecordSize), 0);
    for (unsigned char byte : t.m_tracks[1]->m_record)
        ASSERT_EQ(byte, 0);

    // No records are passed at all, yet the detection must still match the second track and raise
    // its streak.
    t.update_tracks({Detection_lpr(0, TrackBox(90, 10, 4, 4))}, {}, 272);
    ASSERT_EQ(t.m_tracks.size(), 2u);
    EXPECT_EQ(t.m_tracks[1]->get_hit_streak(), 1);
}

} // namespace

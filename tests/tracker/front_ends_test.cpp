#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "IObjRecognition.h"
#include "sort.h"

namespace {

/* A record whose caller bytes all hold fill, so a test can tell whose bytes
 * an appended record carries. */
ObjectRecord object(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t fill)
{
    ObjectRecord r;
    std::memset(&r, fill, sizeof(r));
    r.id = 0xDEADBEEFu;
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    return r;
}

bool caller_bytes_are(const ObjectRecord &r, uint8_t fill)
{
    for (uint8_t b : r.data0)
        if (b != fill)
            return false;
    for (uint8_t b : r.data1)
        if (b != fill)
            return false;
    return true;
}

const ObjectRecord &at(const std::list<ObjectRecord> &list, size_t i)
{
    return *std::next(list.begin(), static_cast<long>(i));
}

TEST(TrackerRecords, MissedTrackIsAppendedWithItsLastRecord)
{
    SortTracker tracker;
    std::list<ObjectRecord> frame1 = {object(10, 10, 40, 20, 0x11), object(300, 10, 40, 20, 0x22)};
    tracker.track_records(frame1);
    ASSERT_EQ(frame1.size(), 2u);
    EXPECT_EQ(at(frame1, 0).id, 1u);
    EXPECT_EQ(at(frame1, 1).id, 2u);
    /* The frame's own records pass their mark and caller bytes through. */
    EXPECT_EQ(at(frame1, 1).mark, 0x22);
    EXPECT_TRUE(caller_bytes_are(at(frame1, 1), 0x22));

    /* The second object moves a little and carries new caller bytes: the
     * track now keeps that record. */
    std::list<ObjectRecord> frame2 = {object(10, 10, 40, 20, 0x11), object(304, 12, 40, 20, 0x33)};
    tracker.track_records(frame2);
    ASSERT_EQ(frame2.size(), 2u);
    EXPECT_EQ(at(frame2, 1).id, 2u);

    std::list<ObjectRecord> frame3 = {object(10, 10, 40, 20, 0x44)};
    tracker.track_records(frame3);
    ASSERT_EQ(frame3.size(), 2u);
    EXPECT_EQ(at(frame3, 0).id, 1u);
    EXPECT_EQ(at(frame3, 0).mark, 0x44);
    const ObjectRecord &kept = at(frame3, 1);
    EXPECT_EQ(kept.id, 2u);
    EXPECT_EQ(kept.mark, 0);
    EXPECT_EQ(kept.x, 304);
    EXPECT_EQ(kept.y, 12);
    EXPECT_EQ(kept.w, 40);
    EXPECT_EQ(kept.h, 20);
    EXPECT_TRUE(caller_bytes_are(kept, 0x33));
}

TEST(TrackerRecords, MissedTracksAppendedInTrackOrderUntilRemoved)
{
    SortTracker tracker;
    std::list<ObjectRecord> first = {object(0, 0, 40, 20, 1), object(200, 0, 40, 20, 2),
                                     object(400, 0, 40, 20, 3)};
    tracker.track_records(first);

    /* Only the middle object stays; the other two are appended, oldest
     * track first, for five frames and gone in the sixth. */
    for (int missed = 1; missed <= 6; ++missed) {
        std::list<ObjectRecord> frame = {object(200, 0, 40, 20, 9)};
        tracker.track_records(frame);
        EXPECT_EQ(frame.front().id, 2u) << "frame " << missed;
        if (missed <= 5) {
            ASSERT_EQ(frame.size(), 3u) << "frame " << missed;
            EXPECT_EQ(at(frame, 1).id, 1u);
            EXPECT_EQ(at(frame, 2).id, 3u);
            EXPECT_TRUE(caller_bytes_are(at(frame, 1), 1));
            EXPECT_TRUE(caller_bytes_are(at(frame, 2), 3));
        } else {
            EXPECT_EQ(frame.size(), 1u);
        }
    }

    /* An empty list gets only the appended records. */
    std::list<ObjectRecord> empty;
    tracker.track_records(empty);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty.front().id, 2u);
    EXPECT_EQ(empty.front().mark, 0);
}

DetResult det(int32_t x, int32_t y, int32_t w, int32_t h)
{
    DetResult d;
    d.x = x;
    d.y = y;
    d.w = w;
    d.h = h;
    d.host_word = 7;
    std::memset(d.host_data, 0x5A, sizeof(d.host_data));
    d.track_id = 77; /* what the host had there before */
    d.host_tail[0] = d.host_tail[1] = 0;
    return d;
}

/* One element in each container, far apart from one another. */
ImageResult one_of_each()
{
    ImageResult frame;
    ImageResultItem item;
    item.det = det(0, 0, 40, 80);
    std::memset(item.host_data, 0, sizeof(item.host_data));
    frame.items.push_back(item);
    frame.host_detections1.push_back(det(300, 0, 40, 80));
    frame.host_detections0.push_back(det(600, 0, 40, 80));
    return frame;
}

struct Ids {
    uint32_t item, at24, at0;
};

Ids ids_of(const ImageResult &f)
{
    return {f.items[0].det.track_id, f.host_detections1[0].track_id,
            f.host_detections0[0].track_id};
}

TEST(TrackerDetResults, AllContainersInModeOrder)
{
    SortTracker tracker;
    tracker.m_input_mode = 4;
    ImageResult frame = one_of_each();
    tracker.track_det_results(frame);
    Ids got = ids_of(frame);
    EXPECT_EQ(got.item, 1u);
    EXPECT_EQ(got.at24, 2u);
    EXPECT_EQ(got.at0, 3u);
    EXPECT_EQ(tracker.m_tracks.size(), 3u);

    /* Next frame: the same boxes keep their ids; the host's other words are
     * not touched. */
    ImageResult next = one_of_each();
    tracker.track_det_results(next);
    got = ids_of(next);
    EXPECT_EQ(got.item, 1u);
    EXPECT_EQ(got.at24, 2u);
    EXPECT_EQ(got.at0, 3u);
    EXPECT_EQ(next.items[0].det.host_word, 7);
    EXPECT_EQ(next.host_detections0[0].host_data[23], 0x5A);
}

TEST(TrackerDetResults, ModeSelectsContainers)
{
    struct Case {
        int mode;
        Ids want; /* 77: the host's value, left alone */
    };
    const Case cases[] = {
        {1, {1, 77, 77}}, {2, {77, 1, 77}}, {3, {77, 77, 1}},
        {0, {77, 77, 77}}, {5, {77, 77, 77}}, {-1, {77, 77, 77}},
    };
    for (const Case &c : cases) {
        SortTracker tracker;
        tracker.m_input_mode = c.mode;
        ImageResult frame = one_of_each();
        tracker.track_det_results(frame);
        const Ids got = ids_of(frame);
        EXPECT_EQ(got.item, c.want.item) << "mode " << c.mode;
        EXPECT_EQ(got.at24, c.want.at24) << "mode " << c.mode;
        EXPECT_EQ(got.at0, c.want.at0) << "mode " << c.mode;
        EXPECT_EQ(tracker.m_frame_count, 1u) << "mode " << c.mode;
        EXPECT_EQ(tracker.m_tracks.size(), c.want.item == 77 && c.want.at24 == 77 &&
                                                   c.want.at0 == 77
                                               ? 0u
                                               : 1u)
            << "mode " << c.mode;
    }
}

TEST(TrackerDetResults, CollectAndWriteBack)
{
    ImageResult frame = one_of_each();
    frame.items[0].det = det(10, 0, 5, 8);
    std::vector<Detection_lpr> detections;
    std::vector<DetResult> results;
    collect_det_results(frame, detections, results, 4);
    ASSERT_EQ(results.size(), 3u);
    ASSERT_EQ(detections.size(), 3u);
    EXPECT_EQ(results[0].x, 10);
    EXPECT_EQ(results[1].x, 300);
    EXPECT_EQ(results[2].x, 600);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].track_id, 0u);
        EXPECT_EQ(detections[i].index, static_cast<int32_t>(i));
    }
    EXPECT_DOUBLE_EQ(detections[0].box.cx, 12.5);
    EXPECT_DOUBLE_EQ(detections[0].box.cy, 4.0);
    /* Collecting leaves the frame as it was. */
    EXPECT_EQ(frame.items[0].det.track_id, 77u);

    /* Fewer results than elements: only those with a result are written. */
    std::vector<DetResult> two(results.begin(), results.begin() + 2);
    two[0].track_id = 5;
    two[1].track_id = 6;
    write_back_track_ids(two, frame, 4);
    const Ids got = ids_of(frame);
    EXPECT_EQ(got.item, 5u);
    EXPECT_EQ(got.at24, 6u);
    EXPECT_EQ(got.at0, 77u);
}

TEST(TrackerDetResults, RecordFrontEndOnTheirTracksAppendsZeroedRecords)
{
    /* Tracks made from host detections keep no record; the record front end
     * then appends their zeroed copies, with only the id set. */
    SortTracker tracker;
    tracker.m_input_mode = 3;
    ImageResult frame = one_of_each();
    tracker.track_det_results(frame);
    std::list<ObjectRecord> none;
    tracker.track_records(none);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none.front().id, 1u);
    EXPECT_EQ(none.front().x, 0);
    EXPECT_EQ(none.front().w, 0);
    EXPECT_TRUE(caller_bytes_are(none.front(), 0));
    EXPECT_EQ(tracker.m_frame_count, 2u);
}

TEST(TrackerText, CountCommonChars)
{
    struct Case {
        std::string a, b;
        double want;
    };
    const Case cases[] = {
        {"AB1", "B12", 2},
        {"AAB", "A", 2},
        {"", "AB", 0},
        {"AB", "", 0},
        /* Two-byte characters count once each, wherever they stand in b. */
        {"\xBE\xA9" "A1", "1A\xBE\xA9", 3},
        {"\xBE\xA9\xBE\xA9", "\xBE\xA9", 2},
        /* Characters, not bytes: b is BE A9 then a lone BE, so A9 BE is not in it. */
        {"\xA9\xBE", "\xBE\xA9\xBE", 0},
        {"\xBE\xA9", "\xA9", 0},
        /* A top-bit byte at the end is a character of one byte. */
        {"A\xBE", "\xBE", 1},
        {"\xBE", "\xBE\xA9", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(count_common_chars(c.a, c.b), c.want) << c.a << " / " << c.b;
}

} // namespace

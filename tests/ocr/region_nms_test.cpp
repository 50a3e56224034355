/* Overlap of centre-format boxes and the per-class NMS of the character reader. */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "region_nms.h"

namespace {

// One pair of boxes with the expected intersection, union and their ratio.
struct OverlapCase {
    const char* name;
    RegionBox a, b;
    float inter, uni, iou;
};

TEST(OcrRegionOverlap, MeasuresOfTwoBoxes)
{
    // The shifted pair spans 0.4 to 0.6 and 0.45 to 0.65 in x, so the intersection is 0.15 x 0.4 =
    // 0.06, the union 0.08 + 0.08 - 0.06 = 0.10 and the ratio 0.6.
    const OverlapCase cases[] = {
        {"shifted", {0.5f, 0.5f, 0.2f, 0.4f}, {0.55f, 0.5f, 0.2f, 0.4f}, 0.06f, 0.10f, 0.6f},
        {"identical", {0.5f, 0.5f, 0.25f, 0.5f}, {0.5f, 0.5f, 0.25f, 0.5f}, 0.125f, 0.125f, 1.0f},
        {"touching", {0.25f, 0.5f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.25f, 0.25f}, 0.0f, 0.125f, 0.0f},
        {"apart in x", {0.25f, 0.5f, 0.25f, 0.25f}, {0.75f, 0.5f, 0.25f, 0.25f}, 0.0f, 0.125f, 0.0f},
        {"apart in y", {0.5f, 0.25f, 0.25f, 0.25f}, {0.5f, 0.75f, 0.25f, 0.25f}, 0.0f, 0.125f, 0.0f},
        /* Two negative overlaps must not multiply into a positive area. */
        {"apart in both", {0.25f, 0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.25f, 0.25f}, 0.0f, 0.125f, 0.0f},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(region_box_inter_area(c.a, c.b), c.inter, 1e-6f);
        EXPECT_NEAR(region_box_union_area(c.a, c.b), c.uni, 1e-6f);
        EXPECT_NEAR(region_box_iou(c.a, c.b), c.iou, 1e-6f);
    }
    EXPECT_FLOAT_EQ(region_box_overlap(0.5f, 0.2f, 0.55f, 0.2f), 0.15f);
    // The overlap along one axis is signed: the nearer right edge, 0.375, minus the farther left
    // edge, 0.625, gives -0.25, the gap between the two. The area function has to deal with that
    // sign.
    EXPECT_FLOAT_EQ(region_box_overlap(0.25f, 0.25f, 0.75f, 0.25f), -0.25f);
    /* Zero-area boxes have no defined ratio. */
    EXPECT_TRUE(std::isnan(region_box_iou({0.5f, 0.5f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 0.0f})));
}

TEST(OcrRegionOverlap, ProbCompareOrdersByTheSecondRecordsClass)
{
    float pa[2] = {0.9f, 0.2f};
    float pb[2] = {0.1f, 0.7f};
    RegionDetection a{}, b{};
    a.prob = pa;
    b.prob = pb;
    a.sort_class = 1; /* ignored: the second record's class counts */
    b.sort_class = 0;
    // -1 puts the first record ahead, so a sort with this comparison is descending in probability.
    // Class 0 compares 0.9 with 0.1.
    EXPECT_EQ(region_prob_compare(&a, &b), -1);
    EXPECT_EQ(region_prob_compare(&b, &a), -1); /* now class 1: 0.7 against 0.2 */
    b.sort_class = 1;
    EXPECT_EQ(region_prob_compare(&a, &b), 1);
    EXPECT_EQ(region_prob_compare(&a, &a), 0);
}

/* Detections with their own probability storage. */
class Dets {
public:
    struct Entry {
        RegionBox box;
        float objectness;
        std::vector<float> prob;
        int tag;
    };
    // Each prob points into a vector held by entries_. The loop therefore runs over the member and
    // not the parameter, and entries_ must not change afterwards.
    explicit Dets(std::vector<Entry> entries) : entries_(std::move(entries))
    {
        for (Entry& s : entries_) {
            RegionDetection d{};
            d.bbox = s.box;
            d.objectness = s.objectness;
            d.prob = s.prob.data();
            d.chosen_class = s.tag; /* untouched by the NMS: tells records apart */
            dets_.push_back(d);
        }
    }
    // The NMS reorders these records and zeroes probabilities through their prob pointers.
    // entries_ keeps its order, and each pointer moves along with its record.
    RegionDetection* data() { return dets_.data(); }
    int size() const { return static_cast<int>(dets_.size()); }
    std::vector<int> Tags() const
    {
        std::vector<int> t;
        for (const RegionDetection& d : dets_) t.push_back(d.chosen_class);
        return t;
    }
    // Finds a record wherever the sorting has put it. An unknown tag yields the first record, so
    // callers must pass one they created.
    const RegionDetection& ByTag(int tag) const
    {
        for (const RegionDetection& d : dets_)
            if (d.chosen_class == tag) return d;
        return dets_.front();
    }

private:
    std::vector<Entry> entries_;
    std::vector<RegionDetection> dets_;
};

TEST(OcrRegionNms, ThresholdIsStrictlyGreater)
{
    /* 0.28125 x 0.5 inside 0.625 x 0.5: IoU exactly 0.45 in single precision;
     * 0.2875 wide gives about 0.46. */
    const struct {
        float width;
        bool kept;
    } cases[] = {{0.28125f, true}, {0.2875f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Dets d({{{0.5f, 0.5f, 0.625f, 0.5f}, 0.9f, {0.9f}, 1}, {{0.5f, 0.5f, c.width, 0.5f}, 0.9f, {0.8f}, 2}});
        // Record 1 has the higher probability and is kept, so the width decides the fate of record
        // 2 alone.
        region_nms_by_class(d.data(), d.size(), 1, 0.45f);
        EXPECT_FLOAT_EQ(d.ByTag(1).prob[0], 0.9f);
        EXPECT_FLOAT_EQ(d.ByTag(2).prob[0], c.kept ? 0.8f : 0.0f);
    }
}

TEST(OcrRegionNms, SuppressesPerClassAndEndsInLastClassOrder)
{
    const RegionBox box = {0.5f, 0.5f, 0.2f, 0.4f};
    const RegionBox apart = {0.1f, 0.5f, 0.1f, 0.4f};
    // Class 0 ranks 1, 2, 3 and record 1 removes record 2. Class 1 ranks 2, 3, 1 with 0.7, 0.55
    // and 0.3, and there record 2 removes record 1. Record 3 overlaps neither and keeps both
    // classes.
    Dets d({{box, 0.9f, {0.9f, 0.3f}, 1}, {box, 0.9f, {0.8f, 0.7f}, 2}, {apart, 0.9f, {0.6f, 0.55f}, 3}});
    region_nms_by_class(d.data(), d.size(), 2, 0.45f);
    /* The same box keeps one class and loses the other. */
    EXPECT_FLOAT_EQ(d.ByTag(1).prob[0], 0.9f);
    EXPECT_FLOAT_EQ(d.ByTag(1).prob[1], 0.0f);
    EXPECT_FLOAT_EQ(d.ByTag(2).prob[0], 0.0f);
    EXPECT_FLOAT_EQ(d.ByTag(2).prob[1], 0.7f);
    EXPECT_FLOAT_EQ(d.ByTag(3).prob[0], 0.6f);
    EXPECT_FLOAT_EQ(d.ByTag(3).prob[1], 0.55f);
    /* Order of the last sort, by class 1 before its suppression. */
    EXPECT_EQ(d.Tags(), (std::vector<int>{2, 3, 1}));
}

TEST(OcrRegionNms, ZeroObjectnessRecordsGoToTheEndUntouched)
{
    const RegionBox box = {0.5f, 0.5f, 0.2f, 0.4f};
    /* Z records overlap the live ones and hold probabilities, but take no part. */
    Dets d({{box, 0.0f, {0.95f}, 10}, {box, 0.9f, {0.6f}, 1}, {box, 0.0f, {0.9f}, 11}, {box, 0.9f, {0.8f}, 2}});
    region_nms_by_class(d.data(), d.size(), 1, 0.45f);
    /* Exchange walk: Z10 with the last (2), Z11 with itself; then the live part sorted. */
    EXPECT_EQ(d.Tags(), (std::vector<int>{2, 1, 11, 10}));
    // Among the live records 0.8 beats 0.6. Record 10 would have beaten both with 0.95 had it
    // taken part.
    EXPECT_FLOAT_EQ(d.ByTag(2).prob[0], 0.8f);
    EXPECT_FLOAT_EQ(d.ByTag(1).prob[0], 0.0f);
    EXPECT_FLOAT_EQ(d.ByTag(10).prob[0], 0.95f);
    EXPECT_FLOAT_EQ(d.ByTag(11).prob[0], 0.9f);
}

TEST(OcrRegionNms, EmptyAndAllZeroArrays)
{
    const RegionBox box = {0.5f, 0.5f, 0.2f, 0.4f};
    Dets none({{box, 0.9f, {0.6f}, 1}, {box, 0.9f, {0.8f}, 2}});
    // The array has two overlapping records, but a count of 0 must leave their order and
    // probabilities alone.
    region_nms_by_class(none.data(), 0, 1, 0.45f);
    EXPECT_EQ(none.Tags(), (std::vector<int>{1, 2}));
    EXPECT_FLOAT_EQ(none.ByTag(1).prob[0], 0.6f);

    Dets zero({{box, 0.0f, {0.6f}, 1}, {box, 0.0f, {0.8f}, 2}, {box, 0.0f, {0.7f}, 3}});
    region_nms_by_class(zero.data(), zero.size(), 1, 0.45f);
    // Record 1 is exchanged with 3, and the 3 now in front is looked at again and exchanged with
    // 2. That second look gives 2, 3, 1; stepping on without it would leave 3, 2, 1.
    EXPECT_EQ(zero.Tags(), (std::vector<int>{2, 3, 1}));
    EXPECT_FLOAT_EQ(zero.ByTag(1).prob[0], 0.6f);
    EXPECT_FLOAT_EQ(zero.ByTag(2).prob[0], 0.8f);
    EXPECT_FLOAT_EQ(zero.ByTag(3).prob[0], 0.7f);
}

TEST(OcrRegionNms, EqualProbabilitiesKeepTheEarlierRecord)
{
    const RegionBox box = {0.5f, 0.5f, 0.2f, 0.4f};
    // The comparison returns 0 for equal probabilities, so the result rests on the sort keeping
    // ties in their input order. Record 1 stays first and removes the other two.
    Dets d({{box, 0.9f, {0.7f}, 1}, {box, 0.9f, {0.7f}, 2}, {box, 0.9f, {0.7f}, 3}});
    region_nms_by_class(d.data(), d.size(), 1, 0.45f);
    EXPECT_EQ(d.Tags(), (std::vector<int>{1, 2, 3}));
    EXPECT_FLOAT_EQ(d.ByTag(1).prob[0], 0.7f);
    EXPECT_FLOAT_EQ(d.ByTag(2).prob[0], 0.0f);
    EXPECT_FLOAT_EQ(d.ByTag(3).prob[0], 0.0f);
}

}  // namespace

// Integer box work: overlap, quick sort, Q12 suppression, clamp, and the rest
// of the family (anchors, transforms, clips, filters, packing).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "detectionCom.h"

namespace {

BoxRecord Rec(HI_S32 x1, HI_S32 y1, HI_S32 x2, HI_S32 y2, HI_S32 score, HI_S32 tag = 0)
{
    return BoxRecord{x1, y1, x2, y2, score, tag};
}

TEST(SsdBoxOverlapInt, InclusiveAreas)
{
    struct Case {
        const char* what;
        HI_S32 a[4];
        HI_S32 b[4];
        HI_S32 inter;
        HI_S32 uni;
    };
    const Case cases[] = {
        {"one shared column", {0, 0, 10, 10}, {10, 0, 20, 10}, 11, 231},
        {"diagonal corner pixel", {0, 0, 10, 10}, {10, 10, 20, 20}, 1, 241},
        {"one pixel apart", {0, 0, 10, 10}, {11, 0, 20, 10}, 0, 231},
        {"far apart, never negative", {0, 0, 10, 10}, {30, 40, 35, 45}, 0, 157},
        {"nested", {0, 0, 9, 9}, {2, 2, 5, 5}, 16, 100},
        // 32-bit arithmetic: a 65,536-pixel square has area 2^32, which wraps to 0.
        {"area wraps in 32 bits", {0, 0, 65535, 65535}, {0, 0, 65535, 65535}, 0, 0},
    };
    for (const Case& c : cases) {
        HI_S32 uni = -7, inter = -7;
        EXPECT_EQ(BoxOverlapInt(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3], &uni, &inter), 0);
        EXPECT_EQ(inter, c.inter) << c.what;
        EXPECT_EQ(uni, c.uni) << c.what;
    }
}

TEST(SsdSwapBoxRecords, ExchangesAllSixFields)
{
    BoxRecord a = Rec(1, 2, 3, 4, 5, 6), b = Rec(7, 8, 9, 10, 11, 12);
    EXPECT_EQ(SwapBoxRecords(&a, &b), 0);
    EXPECT_EQ(a.x1, 7);
    EXPECT_EQ(a.suppressed, 12);
    EXPECT_EQ(b.x1, 1);
    EXPECT_EQ(b.y2, 4);
    EXPECT_EQ(b.suppressed, 6);
}

std::vector<HI_S32> SortedTags(std::vector<BoxRecord> recs)
{
    std::vector<HI_S32> stack(2 * SVP_SAMPLE_SORT_STACK_PAIRS);
    EXPECT_EQ(SortBoxesByScore(recs.data(), 0, static_cast<HI_S32>(recs.size()) - 1, stack.data()), 0);
    std::vector<HI_S32> tags;
    for (const BoxRecord& r : recs) {
        tags.push_back(r.suppressed);
    }
    return tags;
}

TEST(SsdSortBoxesByScore, ExactOrderOfTies)
{
    // Tags: P=1, Q=2, R=3, S=4.
    EXPECT_EQ(SortedTags({Rec(0, 0, 0, 0, 5, 1), Rec(0, 0, 0, 0, 5, 2), Rec(0, 0, 0, 0, 5, 3)}),
              (std::vector<HI_S32>{3, 1, 2}));  // R, P, Q
    EXPECT_EQ(SortedTags({Rec(0, 0, 0, 0, 1, 1), Rec(0, 0, 0, 0, 3, 2), Rec(0, 0, 0, 0, 2, 3), Rec(0, 0, 0, 0, 3, 4)}),
              (std::vector<HI_S32>{2, 4, 3, 1}));  // q, s, r, p
    EXPECT_EQ(SortedTags({Rec(0, 0, 0, 0, 7, 1), Rec(0, 0, 0, 0, 9, 2), Rec(0, 0, 0, 0, 7, 3)}),
              (std::vector<HI_S32>{2, 3, 1}));  // Q, R, P
}

TEST(SsdSortBoxesByScore, EmptyRangeTouchesNothing)
{
    std::vector<HI_S32> stack(2 * SVP_SAMPLE_SORT_STACK_PAIRS);
    // No records at all: the range 0..-1 must not even read a pivot.
    EXPECT_EQ(SortBoxesByScore(nullptr, 0, -1, stack.data()), 0);
    BoxRecord one = Rec(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(SortBoxesByScore(&one, 0, 0, stack.data()), 0);
    EXPECT_EQ(one.score, 5);
}

TEST(SsdSortBoxesByScore, SortsASubrangeHighestFirst)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<HI_S32> score(-50, 50);  // many ties
    std::vector<BoxRecord> recs;
    for (HI_S32 i = 0; i < 2000; ++i) {
        recs.push_back(Rec(i, 0, 0, 0, score(rng), i));
    }
    const std::vector<BoxRecord> before = recs;
    std::vector<HI_S32> stack(2 * SVP_SAMPLE_SORT_STACK_PAIRS);
    ASSERT_EQ(SortBoxesByScore(recs.data(), 100, 1899, stack.data()), 0);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(recs[i].x1, before[i].x1);
        EXPECT_EQ(recs[1900 + i].x1, before[1900 + i].x1);
    }
    std::vector<HI_S32> seen;
    for (size_t i = 100; i < 1900; ++i) {
        if (i > 100) {
            ASSERT_GE(recs[i - 1].score, recs[i].score) << i;
        }
        // Records move whole: the tag still matches the original index.
        EXPECT_EQ(recs[i].x1, recs[i].suppressed);
        seen.push_back(recs[i].x1);
    }
    std::sort(seen.begin(), seen.end());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], static_cast<HI_S32>(100 + i));
    }
}

TEST(SsdNmsBoxesQ12, ThresholdPairs)
{
    struct Case {
        BoxRecord a, b;
        HI_S32 a_marked, b_marked;
    };
    const Case cases[] = {
        // 46-pixel overlap of a 154-pixel union: 188,416 is not above 189,112.
        {Rec(0, 0, 99, 0, 900), Rec(54, 0, 153, 0, 800), 0, 0},
        // 47 of 153: 192,512 > 187,884, the lower score is marked, wherever it is.
        {Rec(0, 0, 99, 0, 900), Rec(53, 0, 152, 0, 800), 0, 1},
        {Rec(0, 0, 99, 0, 800), Rec(53, 0, 152, 0, 900), 1, 0},
        // Equal scores: the later record.
        {Rec(0, 0, 99, 0, 900), Rec(53, 0, 152, 0, 900), 0, 1},
        // Large boxes: 1000 x 1000 overlaps would wrap intersection x 4096 in
        // 32 bits; widened, identical boxes still suppress each other.
        {Rec(0, 0, 999, 999, 900), Rec(0, 0, 999, 999, 800), 0, 1},
        {Rec(0, 0, 999, 999, 900), Rec(700, 0, 1699, 999, 800), 0, 0},
        // Extreme coordinates: no overflow, the true comparison.
        {Rec(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 900), Rec(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 800), 0, 1},
        {Rec(INT_MIN, 0, -1, 10, 900), Rec(0, 0, INT_MAX, 10, 800), 0, 0},
    };
    for (const Case& c : cases) {
        BoxRecord r[2] = {c.a, c.b};
        EXPECT_EQ(NmsBoxesQ12(r, 2, 1228), 0);
        EXPECT_EQ(r[0].suppressed, c.a_marked) << c.a.x1 << "," << c.a.x2 << " / " << c.b.x1 << "," << c.b.x2;
        EXPECT_EQ(r[1].suppressed, c.b_marked) << c.a.x1 << "," << c.a.x2 << " / " << c.b.x1 << "," << c.b.x2;
    }
}

TEST(SsdNmsBoxesQ12, MarkedRecordFinishesItsPass)
{
    // A is marked by the higher-scored B, and then still marks C, which
    // overlaps A but not B. Already-marked D takes no part.
    // A-B: 70 of 130; A-C: 70 of 130; B-C: 40 of 160, below the threshold.
    BoxRecord r[4] = {Rec(0, 0, 99, 0, 500), Rec(30, 0, 129, 0, 900), Rec(-30, 0, 69, 0, 300),
                      Rec(0, 0, 99, 0, 950, 1)};
    NmsBoxesQ12(r, 4, 1228);
    EXPECT_EQ(r[0].suppressed, 1);
    EXPECT_EQ(r[1].suppressed, 0);
    EXPECT_EQ(r[2].suppressed, 1);
    EXPECT_EQ(r[3].suppressed, 1);
    // Only the first count records are looked at.
    BoxRecord s[2] = {Rec(0, 0, 9, 9, 5), Rec(0, 0, 9, 9, 4)};
    NmsBoxesQ12(s, 1, 1228);
    EXPECT_EQ(s[1].suppressed, 0);
}

TEST(SsdClampInt, Cases)
{
    EXPECT_EQ(ClampInt(5, 0, 10), 5);
    EXPECT_EQ(ClampInt(-1, 0, 10), 0);
    EXPECT_EQ(ClampInt(11, 0, 10), 10);
    EXPECT_EQ(ClampInt(5, 10, 0), 10);  // low above high: low
    EXPECT_EQ(ClampInt(INT_MIN, INT_MIN, INT_MAX), INT_MIN);
}

TEST(SsdFilterBoxesByScore, MarksAndCompactsInOrder)
{
    std::vector<BoxRecord> r = {Rec(1, 0, 0, 0, 5), Rec(2, 0, 0, 0, 1), Rec(3, 0, 0, 0, 7, 1), Rec(4, 0, 0, 0, 4),
                                Rec(5, 0, 0, 0, 9)};
    HI_U32 out = 99;
    EXPECT_EQ(FilterBoxesByScore(r.data(), 5, 12345, 4, &out), 0);
    ASSERT_EQ(out, 3u);  // 5, 4, 9 kept; 1 is below; 7 was already marked
    EXPECT_EQ(r[0].x1, 1);
    EXPECT_EQ(r[1].x1, 4);
    EXPECT_EQ(r[2].x1, 5);

    std::vector<BoxRecord> z = {Rec(1, 0, 0, 0, -5), Rec(2, 0, 0, 0, 3, 1)};
    EXPECT_EQ(FilterBoxesByScore(z.data(), 2, 0, 0, &out), 0);
    EXPECT_EQ(out, 2u);
    EXPECT_EQ(z[0].suppressed, 0);
}

TEST(SsdGenerateBaseAnchors, ClassicNineAnchors)
{
    const HI_U32 ratios[3] = {2048, 4096, 8192};   // 0.5, 1, 2
    const HI_U32 scales[3] = {8 * 4096, 16 * 4096, 32 * 4096};
    const HI_U32 base[4] = {0, 0, 15, 15};
    float ratio_anchors[12], anchors[36];
    EXPECT_EQ(GenerateBaseAnchors(ratio_anchors, ratios, 3, anchors, scales, 3, base), 0);
    const float want_ratio[12] = {-3.5f, 2.0f, 18.5f, 13.0f, 0.0f, 0.0f, 15.0f, 15.0f, 2.5f, -3.0f, 12.5f, 18.0f};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(ratio_anchors[i], want_ratio[i]) << i;
    }
    const float want[36] = {-84, -40, 99, 55, -176, -88, 191, 103, -360, -184, 375, 199,
                            -56, -56, 71, 71, -120, -120, 135, 135, -248, -248, 263, 263,
                            -36, -80, 51, 95, -80, -168, 95, 183, -168, -344, 183, 359};
    for (int i = 0; i < 36; ++i) {
        EXPECT_EQ(anchors[i], want[i]) << i;
    }
}

TEST(SsdShiftAnchorsOverGrid, StrideTruncatedToWholePixels)
{
    // Scale 1000 (Q12): stride 4.096, shifts 0, 4, 8, 12 after truncation.
    const float anchor[4] = {-0.5f, -8.0f, 7.5f, 8.0f};
    std::vector<HI_S32> out(2 * 4 * 4, -1);
    EXPECT_EQ(ShiftAnchorsOverGrid(out.data(), anchor, 2, 4, 1, 1000), 0);
    const HI_S32 want[32] = {0, -8, 7, 8,  3, -8, 11, 8,  7, -8, 15, 8,  11, -8, 19, 8,
                             0, -4, 7, 12, 3, -4, 11, 12, 7, -4, 15, 12, 11, -4, 19, 12};
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(out[i], want[i]) << i;
    }
}

TEST(SsdBoxTransform, Q12AndFloatForms)
{
    const HI_S32 anchor[4] = {0, 0, 15, 15};  // 16 x 16, centre 8
    const float score = 0.75f;
    BoxRecord r;
    const HI_S32 none[4] = {0, 0, 0, 0};
    EXPECT_EQ(BoxTransformQ12(&r, anchor, none, &score), 0);
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(r.y1, 0);
    EXPECT_EQ(r.x2, 16);
    EXPECT_EQ(r.y2, 16);
    EXPECT_EQ(r.score, 3072);
    EXPECT_EQ(r.suppressed, 0);

    // Centre moves by half a width; 2839 is just under ln 2 in Q12, so the
    // width becomes trunc(16 x 1.99994) = 31.
    const HI_S32 moved[4] = {2048, -1024, 2839, 0};
    EXPECT_EQ(BoxTransformQ12(&r, anchor, moved, &score), 0);
    EXPECT_EQ(r.x1, 0);   // trunc(16 - 15.5)
    EXPECT_EQ(r.x2, 31);  // trunc(16 + 15.5)
    EXPECT_EQ(r.y1, -4);  // centre trunc(-4 + 8) = 4, height 16
    EXPECT_EQ(r.y2, 12);

    // The batch uses the second float of each score pair.
    const HI_S32 anchors[8] = {0, 0, 15, 15, 10, 10, 19, 19};
    const HI_S32 deltas[8] = {0};
    const float scores[4] = {0.9f, 0.25f, 0.1f, 0.5f};
    BoxRecord b[2];
    EXPECT_EQ(BoxTransformQ12Batch(b, anchors, deltas, scores, 2), 0);
    EXPECT_EQ(b[0].score, 1024);
    EXPECT_EQ(b[1].score, 2048);
    EXPECT_EQ(b[1].x1, 10);
    EXPECT_EQ(b[1].x2, 20);

    const float fanchor[4] = {0.0f, 0.0f, 15.0f, 15.0f};
    const float fdeltas[4] = {2048.0f, 0.0f, 4096.9f, 0.0f};  // dw truncates to 4096: e
    BoxRecordF f;
    EXPECT_EQ(BoxTransformFloat(&f, fanchor, fdeltas, &score), 0);
    const float pw = 2.71828f * 16.0f;
    EXPECT_EQ(f.x1, 16.0f - pw * 0.5f);
    EXPECT_EQ(f.x2, pw * 0.5f + 16.0f);
    EXPECT_EQ(f.y1, 0.0f);
    EXPECT_EQ(f.y2, 16.0f);
    EXPECT_EQ(f.score, 3072.0f);
    EXPECT_EQ(f.suppressed, 0);
}

TEST(SsdClipBoxes, ToTheLastPixel)
{
    std::vector<BoxRecord> r = {Rec(-5, -5, 500, 400, 1), Rec(10, 20, 30, 40, 2)};
    EXPECT_EQ(ClipBoxes(r.data(), 460, 350, 2), 0);
    EXPECT_EQ(r[0].x1, 0);
    EXPECT_EQ(r[0].y1, 0);
    EXPECT_EQ(r[0].x2, 459);
    EXPECT_EQ(r[0].y2, 349);
    EXPECT_EQ(r[1].x2, 30);
    BoxRecord z = Rec(5, 5, 9, 9, 0);
    EXPECT_EQ(ClipBox(&z, 0, 0), 0);  // an empty image: everything to 0
    EXPECT_EQ(z.x2, 0);
    EXPECT_EQ(z.y2, 0);
}

TEST(SsdFilterSmallBoxes, MinimumSizesAsUnsigned)
{
    std::vector<BoxRecord> r = {Rec(0, 0, 9, 9, 0), Rec(0, 0, 8, 9, 0), Rec(0, 0, 9, 8, 0),
                                Rec(10, 0, 0, 9, 0)};  // inverted: a huge unsigned width
    EXPECT_EQ(FilterSmallBoxes(r.data(), 10, 10, 4), 0);
    EXPECT_EQ(r[0].suppressed, 0);
    EXPECT_EQ(r[1].suppressed, 1);
    EXPECT_EQ(r[2].suppressed, 1);
    EXPECT_EQ(r[3].suppressed, 0);
    BoxRecord s = Rec(0, 0, 9, 9, 0);
    EXPECT_EQ(MarkSmallBox(&s, 11, 1), 0);
    EXPECT_EQ(s.suppressed, 1);
}

TEST(SsdPackDetections, UnmarkedBoxesToQ12UpToTheMaximum)
{
    const BoxRecord r[4] = {Rec(1, 2, 3, 4, 0), Rec(5, 5, 5, 5, 0, 1), Rec(-1, 0, 6, 7, 0), Rec(8, 8, 9, 9, 0)};
    std::vector<HI_S32> out(16, -99);
    HI_U32 n = 0;
    EXPECT_EQ(PackDetections(out.data(), &n, 10, r, 4), 0);
    ASSERT_EQ(n, 3u);
    const HI_S32 want[12] = {4096, 8192, 12288, 16384, -4096, 0, 24576, 28672, 32768, 32768, 36864, 36864};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(out[i], want[i]) << i;
    }

    std::fill(out.begin(), out.end(), -99);
    EXPECT_EQ(PackDetections(out.data(), &n, 1, r, 4), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(out[4], -99);

    // A maximum of 0 leaves no room: nothing is written.
    std::fill(out.begin(), out.end(), -99);
    EXPECT_EQ(PackDetections(out.data(), &n, 0, r, 4), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(out[0], -99);
}

TEST(SsdDetectionComMisc, DividerAndStub)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(PrintDivider(1), 0);
    EXPECT_EQ(PrintDivider(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(78, '=') + "\n");
    EXPECT_EQ(DetectionComStub(), 0);
}

}  // namespace

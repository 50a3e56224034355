// The plate detector's software decoder, checked against the test encoder.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pinned_hash.h"
#include "ssd_encoder.h"
#include "ssd_software.h"

namespace {

using ssdenc::Guarded;
using ssdenc::Wanted;

// The assist buffer as the detector glue sizes it.
HI_U64 AssistBytes(const SsdSoftwareParam& p)
{
    HI_U64 n = static_cast<HI_U64>(p.class_count) * p.top_k * 20u + p.class_count * 4u;
    for (HI_U32 i = 0; i < 6; ++i) {
        n += ssd_prior_box_bytes(&p, i);
    }
    n += static_cast<HI_U64>(p.conf_copy_rows) * p.conf_copy_classes * p.prior_count * 4u;
    return n + ssd_detection_scratch_bytes(&p);
}

void SetBlob(SVP_DST_BLOB_S* blob, int32_t* data, HI_U64 values)
{
    blob->enType = SVP_BLOB_TYPE_S32;
    blob->u32Num = 1;
    blob->u32Width = static_cast<HI_U32>(values);
    blob->u32Height = 1;
    blob->u32Chn = 1;
    blob->u32Stride = static_cast<HI_U32>((values * 4 + 15) / 16 * 16);
    blob->u64VirAddr = reinterpret_cast<uintptr_t>(data);
    blob->u64PhyAddr = 0x1000;
}

// One detector run over host memory: the input size, the two tensors as
// destination blobs 0 and 1, the assist buffer, all ending at guard pages.
class SsdRun {
public:
    SsdRun(HI_U32 width, HI_U32 height)
    {
        net_.astSrc[0].enType = SVP_BLOB_TYPE_U8;
        net_.astSrc[0].u32Num = 1;
        net_.astSrc[0].u32Width = width;
        net_.astSrc[0].u32Height = height;
        net_.astSrc[0].u32Chn = 3;
        ssd_set_sfd_param(&param_, &net_);
        const HI_U64 priors = param_.prior_count;
        loc_ = std::make_unique<Guarded>(priors * 16 + 4);
        conf_ = std::make_unique<Guarded>(priors * 8 + 4);
        for (HI_U64 j = 0; j < priors; ++j) {
            conf_->s32()[2 * j] = 4096;
        }
        SetBlob(&net_.astDst[0], loc_->s32(), priors * 4);
        SetBlob(&net_.astDst[1], conf_->s32(), priors * 2);
        assist_ = std::make_unique<Guarded>(AssistBytes(param_));
        net_.pvSsdAssist = assist_->data();
    }

    void Load(const ssdenc::Tensors& t)
    {
        std::memcpy(loc_->data(), t.loc.data(), t.loc.size() * 4);
        std::memcpy(conf_->data(), t.conf.data(), t.conf.size() * 4);
    }

    std::vector<SVP_SAMPLE_BOX_S> Decode()
    {
        std::vector<SVP_SAMPLE_BOX_S> boxes(SVP_SAMPLE_MAX_RESULT_BOXES);
        SVP_SAMPLE_BOX_RESULT_INFO_S result = {};
        result.u32OriImHeight = net_.astSrc[0].u32Height;
        result.u32OriImWidth = net_.astSrc[0].u32Width;
        result.pstBbox = boxes.data();
        HI_U32 count = 12345;
        ssd_get_result(&net_, &param_, &result, &count);
        boxes.resize(count);
        return boxes;
    }

    // The detection output's arrays of class 1, at the start of the assist buffer.
    HI_U32 Class1Count() const
    {
        return reinterpret_cast<const HI_U32*>(assist_->data() + param_.class_count * param_.top_k * 20u)[1];
    }
    HI_S32 Class1Score(HI_U32 k) const { return assist_->s32()[param_.top_k + k]; }
    const HI_S32* Class1Box(HI_U32 k) const
    {
        return reinterpret_cast<const HI_S32*>(assist_->data() + param_.class_count * param_.top_k * 4u) +
               (param_.top_k + k) * 4u;
    }

    SVP_NNIE_ONE_SEG_DET_S net_ = {};
    SsdSoftwareParam param_ = {};
    std::unique_ptr<Guarded> loc_, conf_, assist_;
};

const ssdenc::Layout& Layout460()
{
    static const ssdenc::Layout lay = ssdenc::MakeLayout(460, 350);
    return lay;
}

ssdenc::Tensors Encode(const std::vector<Wanted>& boxes)
{
    const ssdenc::Layout& lay = Layout460();
    ssdenc::Tensors t(lay.priors.size());
    std::set<size_t> used;
    for (const Wanted& w : boxes) {
        const size_t j = ssdenc::PriorFor(lay, w);
        EXPECT_TRUE(used.insert(j).second) << "two boxes on one prior";
        ssdenc::Encode(lay, j, w, &t);
    }
    return t;
}

void ExpectBox(const SVP_SAMPLE_BOX_S& b, HI_S32 x1, HI_S32 y1, HI_S32 x2, HI_S32 y2, HI_S32 score)
{
    EXPECT_EQ(b.xmin, static_cast<float>(x1));
    EXPECT_EQ(b.ymin, static_cast<float>(y1));
    EXPECT_EQ(b.xmax, static_cast<float>(x2));
    EXPECT_EQ(b.ymax, static_cast<float>(y2));
    EXPECT_EQ(b.score, static_cast<float>(score) / 4096.0f);
    EXPECT_EQ(b.class_index, 1u);
}

TEST(SsdParam, PlateDetectorAt460x350)
{
    SVP_NNIE_ONE_SEG_DET_S net = {};
    net.astSrc[0].u32Width = 460;
    net.astSrc[0].u32Height = 350;
    SsdSoftwareParam p;
    ssd_set_sfd_param(&p, &net);
    const HI_U32 fw[6] = {115, 58, 29, 15, 8, 4}, fh[6] = {88, 44, 22, 11, 6, 3};
    HI_U32 cells = 0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p.fm_width[i], fw[i]);
        EXPECT_EQ(p.fm_height[i], fh[i]);
        EXPECT_EQ(p.conf_size[i], fw[i] * fh[i] * 4);
        EXPECT_EQ(p.loc_size[i], fw[i] * fh[i] * 8);
        EXPECT_EQ(p.min_size[i], 16.0f * (1 << i));
        EXPECT_EQ(p.step_w[i], 4.0f * (1 << i));
        EXPECT_EQ(p.aspect_ratio[i][0], 3.0f);
        EXPECT_EQ(ssd_prior_box_bytes(&p, i), fw[i] * fh[i] * 80);
        cells += fw[i] * fh[i];
    }
    EXPECT_EQ(cells, 13535u);
    EXPECT_EQ(p.prior_count, 27070u);
    EXPECT_EQ(p.in_width, 460u);
    EXPECT_EQ(p.in_height, 350u);
    EXPECT_EQ(p.layer_count, 6u);
    EXPECT_EQ(p.class_count, 2u);
    EXPECT_EQ(p.top_k, 400u);
    EXPECT_EQ(p.keep_top_k, 100u);
    EXPECT_EQ(p.nms_threshold, 1228);
    EXPECT_EQ(p.conf_threshold, 0);
    EXPECT_EQ(p.variance[0], 409);
    EXPECT_EQ(p.variance[3], 819);
    EXPECT_EQ(ssd_detection_scratch_bytes(&p), 27070u * 64 + 400000);
    EXPECT_EQ(AssistBytes(p), 3447848u);
    EXPECT_EQ(ssd_prior_box_bytes(&p, 6), 0u);
}

TEST(SsdPriors, BlocksOfEveryLayer)
{
    SVP_NNIE_ONE_SEG_DET_S net = {};
    net.astSrc[0].u32Width = 460;
    net.astSrc[0].u32Height = 350;
    SsdSoftwareParam p;
    ssd_set_sfd_param(&p, &net);
    const ssdenc::Layout& lay = Layout460();
    for (HI_U32 l = 0; l < 6; ++l) {
        Guarded block(ssd_prior_box_bytes(&p, l));
        const HI_S32 v[4] = {409, 409, 819, 819};
        ASSERT_EQ(ssd_prior_box(p.fm_width[l], p.fm_height[l], 460, 350, p.min_size[l], 1, 0, 0, 1, p.aspect_ratio[l],
                                p.step_w[l], p.step_h[l], 0.5f, v, block.s32()),
                  0);
        const size_t count = lay.first[l + 1] - lay.first[l];
        for (size_t d = 0; d < count; ++d) {
            const ssdenc::Prior& want = lay.priors[lay.first[l] + d];
            const HI_S32* box = block.s32() + 4 * d;
            ASSERT_EQ(box[0], want.x1) << "layer " << l << " prior " << d;
            ASSERT_EQ(box[1], want.y1);
            ASSERT_EQ(box[2], want.x2);
            ASSERT_EQ(box[3], want.y2);
            const HI_S32* var = block.s32() + 4 * (count + d);
            ASSERT_EQ(var[0], 409);
            ASSERT_EQ(var[1], 409);
            ASSERT_EQ(var[2], 819);
            ASSERT_EQ(var[3], 819);
        }
        if (l == 0) {
            // First cell: centre (2, 2), base 16.
            const HI_S32 want[8] = {-9, -3, 13, 7, -11, -2, 15, 6};
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(block.s32()[i], want[i]);
            }
        }
    }
}

TEST(SsdPriors, ClipClampsToTheImage)
{
    // Layer 5 (base 512) overhangs a 460 x 350 image everywhere.
    const ssdenc::Layout& lay = Layout460();
    const HI_FLOAT ar[2] = {3.0f, 0.0f};
    const HI_S32 v[4] = {409, 409, 819, 819};
    Guarded block(4 * 3 * 16 * 5);
    ASSERT_EQ(ssd_prior_box(4, 3, 460, 350, 512.0f, 1, 0, 1, 1, ar, 128.0f, 128.0f, 0.5f, v, block.s32()), 0);
    for (size_t d = 0; d < 24; ++d) {
        const ssdenc::Prior& raw = lay.priors[lay.first[5] + d];
        const HI_S32* box = block.s32() + 4 * d;
        EXPECT_EQ(box[0], std::max(0, std::min(raw.x1, 460)));
        EXPECT_EQ(box[1], std::max(0, std::min(raw.y1, 350)));
        EXPECT_EQ(box[2], std::max(0, std::min(raw.x2, 460)));
        EXPECT_EQ(box[3], std::max(0, std::min(raw.y2, 350)));
    }
}

TEST(SsdDecode, GivesBackTheEncodedBoxes)
{
    const std::vector<Wanted> want = {
        {10, 10, 40, 30, 4000},    {100, 50, 180, 90, 3900},  {200, 200, 300, 260, 3800}, {300, 20, 450, 120, 3700},
        {5, 280, 60, 340, 3600},   {120, 150, 160, 190, 3500}, {350, 200, 455, 345, 3400}, {60, 100, 68, 140, 3300},
        {400, 150, 420, 160, 3200}, {0, 0, 459, 349, 2048},
    };
    SsdRun run(460, 350);
    run.Load(Encode(want));
    const std::vector<SVP_SAMPLE_BOX_S> got = run.Decode();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectBox(got[i], want[i].x1, want[i].y1, want[i].x2, want[i].y2, want[i].score);
    }
}

TEST(SsdDecode, CandidateThresholdIsAbove600)
{
    SsdRun run(460, 350);
    ssdenc::Tensors t(Layout460().priors.size());
    t.conf[2 * 100 + 1] = 600;
    t.conf[2 * 5000 + 1] = 601;
    run.Load(t);
    EXPECT_TRUE(run.Decode().empty());  // 601 is a candidate but far below 0.5
    ASSERT_EQ(run.Class1Count(), 1u);
    EXPECT_EQ(run.Class1Score(0), 601);

    ssdenc::Tensors none(Layout460().priors.size());
    none.conf[2 * 100 + 1] = 600;
    run.Load(none);
    EXPECT_TRUE(run.Decode().empty());
    EXPECT_EQ(run.Class1Count(), 0u);
}

TEST(SsdDecode, ResultsStopAtTheFirstScoreBelowHalf)
{
    SsdRun run(460, 350);
    run.Load(Encode({{10, 10, 50, 50, 3000}, {100, 10, 140, 50, 2048}, {200, 10, 240, 50, 2047},
                     {300, 10, 340, 50, 1000}}));
    const std::vector<SVP_SAMPLE_BOX_S> got = run.Decode();
    EXPECT_EQ(run.Class1Count(), 4u);
    ASSERT_EQ(got.size(), 2u);
    ExpectBox(got[0], 10, 10, 50, 50, 3000);
    ExpectBox(got[1], 100, 10, 140, 50, 2048);  // exactly 0.5 is kept
}

TEST(SsdDecode, OnlyTheTopKCandidatesAreDecoded)
{
    // 400 high-scored candidates all decode to one box and suppress each
    // other; 100 lower-scored distinct boxes come after them and must not be
    // decoded at all.
    const ssdenc::Layout& lay = Layout460();
    ssdenc::Tensors t(lay.priors.size());
    const Wanted same = {200, 150, 260, 200, 0};
    for (int i = 0; i < 400; ++i) {
        Wanted w = same;
        w.score = 3000 + i;
        ssdenc::Encode(lay, 2 * static_cast<size_t>(i), w, &t);
    }
    for (int i = 0; i < 100; ++i) {
        const Wanted w = {10 + 40 * (i % 10), 2 + 14 * (i / 10), 30 + 40 * (i % 10), 12 + 14 * (i / 10), 2100 + i};
        ssdenc::Encode(lay, 2 * static_cast<size_t>(1000 + i) + 1, w, &t);
    }
    SsdRun run(460, 350);
    run.Load(t);
    const std::vector<SVP_SAMPLE_BOX_S> got = run.Decode();
    ASSERT_EQ(got.size(), 1u);
    ExpectBox(got[0], 200, 150, 260, 200, 3399);
}

TEST(SsdDecode, KeepsTheHundredHighest)
{
    std::vector<Wanted> want;
    for (int i = 0; i < 150; ++i) {
        const int32_t x = 5 + 30 * (i % 15), y = 5 + 30 * (i / 15);
        want.push_back({x, y, x + 20, y + 20, 2100 + 13 * ((i * 37) % 150)});  // distinct, shuffled
    }
    SsdRun run(460, 350);
    run.Load(Encode(want));
    const std::vector<SVP_SAMPLE_BOX_S> got = run.Decode();
    std::vector<Wanted> best = want;
    std::sort(best.begin(), best.end(), [](const Wanted& a, const Wanted& b) { return a.score > b.score; });
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(run.Class1Count(), 100u);
    for (size_t i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        ExpectBox(got[i], best[i].x1, best[i].y1, best[i].x2, best[i].y2, best[i].score);
    }
}

TEST(SsdDecode, ClampedInTheResultOnly)
{
    // Unclamped, A and B overlap by 61/261 and both survive; clamped they
    // would be the same box.
    SsdRun run(460, 350);
    run.Load(Encode({{-200, 10, 60, 60, 3000}, {0, 10, 60, 60, 2900}, {400, 300, 500, 400, 2800}}));
    const std::vector<SVP_SAMPLE_BOX_S> got = run.Decode();
    ASSERT_EQ(got.size(), 3u);
    ExpectBox(got[0], 0, 10, 60, 60, 3000);
    ExpectBox(got[1], 0, 10, 60, 60, 2900);
    ExpectBox(got[2], 400, 300, 459, 349, 2800);
    EXPECT_EQ(run.Class1Box(0)[0], -200);
    EXPECT_EQ(run.Class1Box(2)[2], 500);
    EXPECT_EQ(run.Class1Box(2)[3], 400);
}

TEST(SsdDecode, EqualScoresFollowTheQuickSort)
{
    // Two overlapping candidates of equal score: the sort puts the later
    // prior first, so the earlier one is suppressed.
    const ssdenc::Layout& lay = Layout460();
    ssdenc::Tensors t(lay.priors.size());
    ssdenc::Encode(lay, 10, {100, 100, 160, 140, 3000}, &t);
    ssdenc::Encode(lay, 20, {102, 100, 162, 140, 3000}, &t);
    SsdRun run(460, 350);
    run.Load(t);
    const std::vector<SVP_SAMPLE_BOX_S> got = run.Decode();
    ASSERT_EQ(got.size(), 1u);
    ExpectBox(got[0], 102, 100, 162, 140, 3000);
}

TEST(SsdDecode, ExtremeDeltasSaturate)
{
    // dw = INT_MAX makes the width infinite, dh = INT_MIN the height 0: the
    // corners saturate (the same on every CPU) and the result is clamped.
    const ssdenc::Layout& lay = Layout460();
    ssdenc::Tensors t(lay.priors.size());
    const size_t j = lay.Index(2, 10, 7, 1);
    t.loc[4 * j + 2] = INT_MAX;
    t.loc[4 * j + 3] = INT_MIN;
    t.conf[2 * j + 1] = 4000;
    SsdRun run(460, 350);
    run.Load(t);
    const std::vector<SVP_SAMPLE_BOX_S> got = run.Decode();
    const ssdenc::Prior& p = lay.priors[j];
    const HI_S32 cy = static_cast<HI_S32>(static_cast<float>(p.y1 + p.y2) * 0.5f);
    ASSERT_EQ(run.Class1Count(), 1u);
    EXPECT_EQ(run.Class1Box(0)[0], INT_MIN);
    EXPECT_EQ(run.Class1Box(0)[1], cy);
    EXPECT_EQ(run.Class1Box(0)[2], INT_MAX);
    EXPECT_EQ(run.Class1Box(0)[3], cy);
    ASSERT_EQ(got.size(), 1u);
    ExpectBox(got[0], 0, cy, 459, cy, 4000);
}

TEST(SsdDecode, StaysInsideItsBuffersForAnyInputShape)
{
    struct Shape {
        HI_U32 w, h;
        bool empty;  // no priors at all
    };
    const Shape shapes[] = {
        {0, 0, true},       {1, 1, false},      {3, 5, false},         {17, 1, false},
        {460, 350, false},  {1920, 1080, false}, {100000, 100000, true}, {0xFFFFFFFFu, 0xFFFFFFFFu, true},
        {0xFFFFFFFFu, 1, true}, {0, 350, true},
    };
    std::mt19937 rng(11);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        SsdRun run(s.w, s.h);
        ASSERT_LE(AssistBytes(run.param_), 0x7FFFFFFFull);
        EXPECT_EQ(run.param_.prior_count == 0, s.empty);
        // Every prior a candidate, scores and deltas anywhere in the s32 range.
        std::uniform_int_distribution<HI_S32> any(INT_MIN, INT_MAX), score(601, 4096);
        for (HI_U64 j = 0; j < run.param_.prior_count; ++j) {
            for (int k = 0; k < 4; ++k) {
                run.loc_->s32()[4 * j + k] = (j % 7 == 0) ? any(rng) : any(rng) % 40000;
            }
            run.conf_->s32()[2 * j + 1] = score(rng);
        }
        const std::vector<SVP_SAMPLE_BOX_S> got = run.Decode();
        EXPECT_LE(got.size(), 100u);
        for (const SVP_SAMPLE_BOX_S& b : got) {
            EXPECT_GE(b.xmin, 0.0f);
            EXPECT_GE(b.ymin, 0.0f);
            EXPECT_LE(b.xmax, static_cast<float>(s.w) - 1.0f);
            EXPECT_LE(b.ymax, static_cast<float>(s.h) - 1.0f);
            EXPECT_GE(b.score, 0.5f);
        }
    }
}

TEST(SsdPriors, InputWithoutWidthOrHeightHasEmptyMaps)
{
    // One side 0 and the other huge: both map sides must be 0, or the prior
    // walk steps through hundreds of millions of empty rows.
    const HI_U32 sides[][2] = {{0, 2324335198u}, {2324335198u, 0}};
    for (const auto& wh : sides) {
        SVP_NNIE_ONE_SEG_DET_S net = {};
        net.astSrc[0].u32Width = wh[0];
        net.astSrc[0].u32Height = wh[1];
        SsdSoftwareParam p;
        ssd_set_sfd_param(&p, &net);
        for (HI_U32 l = 0; l < 6; ++l) {
            EXPECT_EQ(p.fm_width[l], 0u);
            EXPECT_EQ(p.fm_height[l], 0u);
        }
        EXPECT_EQ(p.prior_count, 0u);
    }
}

TEST(SsdDecode, TooSmallOrMissingInputsGiveNoBoxes)
{
    const std::vector<Wanted> one = {{10, 10, 50, 50, 3000}};
    {
        // Location blob one row short of four values per prior.
        SsdRun run(460, 350);
        run.Load(Encode(one));
        run.net_.astDst[0].u32Stride -= 16;
        EXPECT_TRUE(run.Decode().empty());
    }
    {
        // No class-score blob.
        SsdRun run(460, 350);
        run.Load(Encode(one));
        run.net_.astDst[1].u64VirAddr = 0;
        EXPECT_TRUE(run.Decode().empty());
    }
    {
        // No assist buffer.
        SsdRun run(460, 350);
        run.Load(Encode(one));
        run.net_.pvSsdAssist = nullptr;
        EXPECT_TRUE(run.Decode().empty());
    }
    {
        // Destination blobs claiming two images for a one-image source: one
        // count written, into a one-entry array at a guard page.
        SsdRun run(460, 350);
        run.Load(Encode(one));
        run.net_.astDst[0].u32Num = 2;
        run.net_.astDst[1].u32Num = 2;
        Guarded count(4);
        std::vector<SVP_SAMPLE_BOX_S> boxes(SVP_SAMPLE_MAX_RESULT_BOXES);
        SVP_SAMPLE_BOX_RESULT_INFO_S result = {350, 460, boxes.data()};
        ssd_get_result(&run.net_, &run.param_, &result, reinterpret_cast<HI_U32*>(count.data()));
        EXPECT_EQ(reinterpret_cast<HI_U32*>(count.data())[0], 1u);
    }
    {
        // No box array: nothing is written.
        SsdRun run(460, 350);
        run.Load(Encode(one));
        SVP_SAMPLE_BOX_RESULT_INFO_S result = {350, 460, nullptr};
        HI_U32 count = 7;
        ssd_get_result(&run.net_, &run.param_, &result, &count);
        EXPECT_EQ(count, 0u);
    }
}

// Scores that make the sort keep a two-record range on its stack for every
// three records: the pivot is the third highest of each right-hand range.
std::vector<HI_S32> StackKillerScores(size_t n)
{
    std::vector<HI_S32> val(n, 0);
    std::deque<size_t> seg;
    for (size_t i = 0; i < n; ++i) {
        seg.push_back(i);
    }
    HI_S32 v = 2000000000;
    while (seg.size() >= 5) {
        const size_t p = seg[0], h1 = seg[1], x = seg[2], h2 = seg.back();
        val[h1] = v;
        val[h2] = v - 1;
        val[p] = v - 2;
        v -= 3;
        seg.pop_front();
        seg.pop_front();
        seg.pop_front();
        seg.pop_back();
        seg.push_back(x);
    }
    for (size_t id : seg) {
        val[id] = v--;
    }
    return val;
}

TEST(SsdDetectionOut, CandidateSortOutOfStackFailsTheRun)
{
    // 150,002 candidates in this order need a 50,001st stack pair. The sort
    // stack ends at a guard page; the run must report and give no boxes.
    const size_t n = 150002;
    const std::vector<HI_S32> scores = StackKillerScores(n);
    Guarded conf(n * 8), loc(n * 16), prior(n * 32), work(n * 64 + SVP_SAMPLE_SORT_STACK_BYTES);
    Guarded out_score(2 * 400 * 4), out_box(2 * 400 * 16), out_num(2 * 4);
    for (size_t j = 0; j < n; ++j) {
        conf.s32()[2 * j] = 0;
        conf.s32()[2 * j + 1] = scores[j];
    }
    const HI_U32 loc_size[1] = {static_cast<HI_U32>(4 * n)};
    HI_S32* priors[1] = {prior.s32()};
    HI_U32* num = reinterpret_cast<HI_U32*>(out_num.data());
    num[1] = 77;  // left over from an earlier run
    testing::internal::CaptureStdout();
    const HI_S32 ret = ssd_detection_out(1, 0, 2, 400, 100, 1228, loc_size, loc.s32(), priors, conf.s32(), work.data(),
                                         out_score.s32(), out_box.s32(), num);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, -1);
    EXPECT_TRUE(std::regex_match(out, std::regex("nnie_lpr/ssd_software [0-9]+ CHECK error! cond = 0, do ret = -1\n")))
        << out;
    EXPECT_EQ(num[1], 0u);
}

// Prior blocks over a table of parameter sets, pinned by hash: the boxes and
// variances of every layer, for the detector's own parameters at several
// input sizes and for flipped, clipped and shifted variants.
TEST(SsdPinned, PriorBlocksOverParameterSets)
{
    struct Variant {
        HI_U32 width, height, flip, clip, ar_count;
        HI_FLOAT ratios[2], offset;
    };
    const Variant variants[] = {
        {460, 350, 0, 0, 1, {3.0f, 0.0f}, 0.5f},  {300, 300, 0, 0, 1, {3.0f, 0.0f}, 0.5f},
        {37, 13, 0, 0, 1, {3.0f, 0.0f}, 0.5f},    {460, 350, 1, 0, 2, {3.0f, 1.5f}, 0.5f},
        {460, 350, 0, 1, 1, {3.0f, 0.0f}, 0.5f},  {129, 77, 1, 1, 2, {0.7f, 5.0f}, 0.25f},
        {1, 1, 0, 1, 1, {3.0f, 0.0f}, 0.0f},
    };
    PinnedHash hash;
    for (const Variant& v : variants) {
        SVP_NNIE_ONE_SEG_DET_S net = {};
        net.astSrc[0].u32Width = v.width;
        net.astSrc[0].u32Height = v.height;
        SsdSoftwareParam p;
        ssd_set_sfd_param(&p, &net);
        p.flip = v.flip;
        p.clip = v.clip;
        p.offset = v.offset;
        for (HI_U32 l = 0; l < 6; ++l) {
            p.ar_count[l] = v.ar_count;
            p.aspect_ratio[l][0] = v.ratios[0];
            p.aspect_ratio[l][1] = v.ratios[1];
            const HI_U32 ratios = 1 + v.ar_count * (v.flip != 0 ? 2 : 1);
            const size_t ints = static_cast<size_t>(p.fm_width[l]) * p.fm_height[l] * ratios * 8;
            Guarded block(ssd_prior_box_bytes(&p, l) + 4);
            ASSERT_EQ(ssd_prior_box(p.fm_width[l], p.fm_height[l], p.in_width, p.in_height, p.min_size[l], 1, p.flip,
                                    p.clip, p.ar_count[l], p.aspect_ratio[l], p.step_w[l], p.step_h[l], p.offset,
                                    p.variance, block.s32()),
                      0);
            for (size_t i = 0; i < ints; ++i) hash.Add(block.s32()[i]);
        }
    }
    EXPECT_EQ(hash.value(), 0xe63352393cb01619ull);
}

// Detector outputs of a 460 x 350 input drawn at random: a table of candidate
// counts (none, a few, past top-K, thousands), scores with many ties, deltas
// that reach past the image and beyond the float range of the exponential.
// The result boxes and the class-1 output arrays are pinned by hash.
TEST(SsdPinned, DecodedBoxesOverRandomOutputs)
{
    SsdRun run(460, 350);
    const HI_U64 priors = run.param_.prior_count;
    const size_t candidates[] = {0, 1, 7, 60, 399, 401, 900, 5000};
    PinnedHash hash;
    uint32_t seed = 1;
    for (size_t n : candidates) {
        for (int rep = 0; rep < 3; ++rep, ++seed) {
            std::mt19937 rng(seed);
            ssdenc::Tensors t(priors);
            for (HI_U64 j = 0; j < priors; ++j) {
                const int32_t s = static_cast<int32_t>(rng() % 601);  // never above 600
                t.conf[2 * j] = 4096 - s;
                t.conf[2 * j + 1] = s;
                for (int d = 0; d < 4; ++d) t.loc[4 * j + d] = static_cast<int32_t>(rng() % 8193) - 4096;
            }
            for (size_t k = 0; k < n; ++k) {
                const size_t j = rng() % priors;
                // Every third candidate on one of a few scores: ties for the sort.
                const int32_t s = k % 3 == 0 ? 2048 + 512 * static_cast<int32_t>(rng() % 4)
                                             : 601 + static_cast<int32_t>(rng() % 3495);
                t.conf[2 * j] = 4096 - s;
                t.conf[2 * j + 1] = s;
                const int32_t span = rng() % 10 == 0 ? 400000 : 6000;
                for (int d = 0; d < 4; ++d) t.loc[4 * j + d] = static_cast<int32_t>(rng() % (2 * span + 1)) - span;
            }
            run.Load(t);
            const std::vector<SVP_SAMPLE_BOX_S> boxes = run.Decode();
            hash.Add(boxes.size());
            for (const SVP_SAMPLE_BOX_S& b : boxes) {
                hash.Add(b.xmin);
                hash.Add(b.xmax);
                hash.Add(b.ymin);
                hash.Add(b.ymax);
                hash.Add(b.score);
                hash.Add(b.class_index);
            }
            const HI_U32 kept = run.Class1Count();
            hash.Add(kept);
            for (HI_U32 k = 0; k < kept && k < run.param_.top_k; ++k) {
                hash.Add(run.Class1Score(k));
                for (int c = 0; c < 4; ++c) hash.Add(run.Class1Box(k)[c]);
            }
        }
    }
    EXPECT_EQ(hash.value(), 0x64a293729d953347ull);
}

// The prior cache holds exactly the blocks a run builds in its assist buffer,
// keeps them while the parameters stay, and makes them again when any
// parameter the blocks come from changes.
TEST(SsdPriorCache, HoldsTheRunsBlocksAndFollowsTheParameters)
{
    SsdPriorCache cache = {};
    struct Step {
        HI_U32 width, height;
        HI_FLOAT offset;
        bool rebuilt;
    } steps[] = {{460, 350, 0.5f, true}, {460, 350, 0.5f, false}, {300, 300, 0.5f, true}, {300, 300, 0.25f, true},
                 {460, 350, 0.5f, true}};
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << st.width << "x" << st.height << " offset " << st.offset);
        SsdRun run(st.width, st.height);
        run.param_.offset = st.offset;
        HI_S32* const* before = cache.blocks != nullptr ? cache.prior_data : nullptr;
        const HI_S32 poison = before != nullptr ? before[0][0] : 0;
        if (before != nullptr) before[0][0] = poison + 12345;
        HI_S32* const* blocks = ssd_prior_cache_blocks(&cache, &run.param_);
        ASSERT_NE(blocks, nullptr);
        if (!st.rebuilt) {
            // Kept, not made again: the mark is still there.
            EXPECT_EQ(blocks[0][0], poison + 12345);
            blocks[0][0] = poison;
        }
        // The uncached run builds its blocks in the assist buffer; a block
        // is laid out for 80 bytes a cell, of which the boxes and variances
        // of the cell's two priors take 64 (the rest is never written).
        run.Decode();
        for (HI_U32 k = 0; k < 6; ++k) {
            const size_t ints = static_cast<size_t>(run.param_.prior_data[k + 1] - run.param_.prior_data[k]);
            ASSERT_EQ(static_cast<size_t>(blocks[k + 1] - blocks[k]), ints) << "layer " << k;
            const size_t written = static_cast<size_t>(run.param_.fm_width[k]) * run.param_.fm_height[k] * 16;
            ASSERT_EQ(std::memcmp(blocks[k], run.param_.prior_data[k], written * 4), 0) << "layer " << k;
        }
    }
    ssd_prior_cache_release(&cache);
    EXPECT_EQ(cache.blocks, nullptr);
    ssd_prior_cache_release(&cache);  // an empty cache gives back nothing
}

// Decoding with cached priors gives what decoding with priors built for the
// run gives: the result boxes and the detection output's arrays, over the
// random outputs of the pinned decode.
TEST(SsdPriorCache, CachedDecodeEqualsTheDecodeOfTheRun)
{
    SsdRun plain(460, 350), cached(460, 350);
    const HI_U64 priors = plain.param_.prior_count;
    SsdPriorCache cache = {};
    std::mt19937 rng(9);
    for (int rep = 0; rep < 6; ++rep) {
        ssdenc::Tensors t(priors);
        for (int k = 0; k < 50 + 200 * rep; ++k) {
            const size_t j = rng() % priors;
            const int32_t s = 601 + static_cast<int32_t>(rng() % 3495);
            t.conf[2 * j] = 4096 - s;
            t.conf[2 * j + 1] = s;
            for (int d = 0; d < 4; ++d) t.loc[4 * j + d] = static_cast<int32_t>(rng() % 12001) - 6000;
        }
        plain.Load(t);
        cached.Load(t);
        const std::vector<SVP_SAMPLE_BOX_S> want = plain.Decode();
        std::vector<SVP_SAMPLE_BOX_S> got(SVP_SAMPLE_MAX_RESULT_BOXES);
        SVP_SAMPLE_BOX_RESULT_INFO_S result = {350, 460, got.data()};
        HI_U32 count = 12345;
        ssd_get_result_cached(&cached.net_, &cached.param_, &cache, &result, &count);
        ASSERT_EQ(count, want.size());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), count * sizeof(SVP_SAMPLE_BOX_S)), 0);
        // Scores, boxes and counts of the detection output lie before the priors.
        const size_t head = plain.param_.class_count * plain.param_.top_k * 20u + plain.param_.class_count * 4u;
        EXPECT_EQ(std::memcmp(plain.assist_->data(), cached.assist_->data(), head), 0);
    }
    ssd_prior_cache_release(&cache);
}

}  // namespace

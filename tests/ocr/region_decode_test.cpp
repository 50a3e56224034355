/* Region decoder of the character reader, checked against the test encoder. */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "ocr/region_encoder.h"
#include "pinned_hash.h"
#include "fixed_exp.h"
#include "region_layer.h"
#include "svp_convert.h"
#include "vector_forms.h"

namespace {

using ocr_test::EncodedOutput;
using ocr_test::RegionEncoder;
using ocr_test::WantedChar;

/* Owns a decoded detection array. */
struct Decoded {
    // Stays null when region_decode refuses its input, so the tests check it before they index the
    // array.
    RegionDetection* dets = nullptr;
    int count = 0;
    Decoded(const EncodedOutput& e, HI_U32 dstNum, HI_U32 classes)
    {
        // The constructor hands the blob records to region_decode and stores no reference to e.
        // That is why a temporary EncodedOutput can be passed, as DecodedBitsArePinned does: its
        // memory lives until the constructor has returned.
        dets = region_decode(e.blobs.data(), dstNum, &e.plate, classes, &count);
    }
    Decoded(const SVP_BLOB_S* blobs, HI_U32 dstNum, const SVP_BLOB_S* plate, HI_U32 classes)
    {
        // Takes bare records so that a test can pass an altered blob list or a count that differs
        // from the encoder's four.
        dets = region_decode(blobs, dstNum, plate, classes, &count);
    }
    // The count goes back along with the array. After a refused decode the pair is null and 0.
    ~Decoded() { region_detections_free(dets, count); }
    // Returns pointers into dets in array order, so they are valid only while this Decoded exists.
    // The decoder marks a detection that did not pass the threshold by an objectness of exactly 0,
    // which makes the exact comparison right here.
    std::vector<const RegionDetection*> Live() const
    {
        std::vector<const RegionDetection*> v;
        for (int i = 0; i < count; ++i)
            if (dets[i].objectness != 0.0f) v.push_back(&dets[i]);
        return v;
    }
};

TEST(OcrRegionDecode, SilentGridGivesCellCentresAndAnchorSizesAnchorZeroFirst)
{
    // A 5 x 3 grid with 2 anchors, 12 classes and 4 box values. Each anchor needs 4 + 1 + 12 = 17
    // planes, hence 34 channels, 5 x 3 x 34 = 510 outputs and 5 x 3 x 2 = 30 boxes.
    layer l = region_layer_make(1, 5, 3, 2, 12, 4);
    ASSERT_NE(l.output, nullptr);
    EXPECT_EQ(l.channels, 34u);
    EXPECT_EQ(l.outputs, 5u * 3u * 34u);
    EXPECT_EQ(region_volume(l), 30u);
    // No blob is copied in, so the activation works on the zeros the new layer holds. It has to
    // run before the boxes are read, as the logistic is what turns the raw 0 into 0.5.
    region_layer_activate(l);
    std::vector<layer> layers{l};
    int count = 0;
    RegionDetection* dets = region_network_boxes(layers, 168, 56, 0.5f, &count);
    ASSERT_NE(dets, nullptr);
    ASSERT_EQ(count, 30);
    for (int a = 0; a < 2; ++a) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 5; ++c) {
                // Detections run by anchor, then row, then column, with 15 cells to an anchor.
                // Anchor 1, row 2, column 3 is therefore entry 15 + 10 + 3 = 28.
                const RegionDetection& d = dets[a * 15 + r * 5 + c];
                SCOPED_TRACE(testing::Message() << "anchor " << a << " row " << r << " col " << c);
                /* Raw 0 entries: logistic 0.5 puts the centre mid-cell, e^0 gives the anchor. */
                EXPECT_FLOAT_EQ(d.bbox.x, (c + 0.5f) / 5.0f);
                EXPECT_FLOAT_EQ(d.bbox.y, (r + 0.5f) / 3.0f);
                // Anchor sizes are in grid cells, so dividing by the grid gives a fraction of the
                // picture: 2.5466 / 5 = 0.50932 for the first anchor's width.
                EXPECT_FLOAT_EQ(d.bbox.w, (a == 0 ? 2.5466f : 2.2967f) / 5.0f);
                EXPECT_FLOAT_EQ(d.bbox.h, (a == 0 ? 3.7863f : 3.3348f) / 3.0f);
                /* An objectness of exactly 0.5 is not above the threshold. */
                EXPECT_EQ(d.objectness, 0.0f);
                for (int j = 0; j < 12; ++j) EXPECT_EQ(d.prob[j], 0.0f);
            }
        }
    }
    region_detections_free(dets, count);
    region_layer_free(l);
}

TEST(OcrRegionDecode, EncodedCharactersComeBack)
{
    // The two class counts give 154 and 34 planes. The encoder splits them over the blobs as 39,
    // 40, 37, 38 and as 9, 10, 7, 8, so an anchor's planes are spread over more than one blob.
    for (int classes : {72, 12}) {
        SCOPED_TRACE(classes);
        RegionEncoder enc(21, 7, classes);
        enc.SetPadding(2, 3); /* blobs 1 to 3 taller and wider than the grid */
        // The logistic of -4 is about 0.018, far below the threshold of 0.5, so the cells that Put
        // does not write stay silent.
        enc.FillObjectness(-4 * 4096);
        // The list covers the first and the last class, both anchors and cells in different
        // columns. Each objectness times score lies above 0.5, the smallest being 0.97 x 0.70 =
        // 0.679, so the class probability survives as well as the objectness.
        const std::vector<WantedChar> want = {
            {classes - 1, 0.10, 0.50, 0.05, 0.60, 0, 0.95, 0.99},
            {3, 0.40, 0.30, 0.08, 0.35, 1, 0.90, 0.80},
            {0, 0.75, 0.85, 0.06, 0.25, 0, 0.97, 0.70},
            {classes / 2, 0.92, 0.10, 0.04, 0.15, 1, 0.99, 0.95},
        };
        for (const WantedChar& w : want) enc.Put(w);
        const EncodedOutput e = enc.Build();
        Decoded d(e, 4, static_cast<HI_U32>(classes));
        ASSERT_NE(d.dets, nullptr);
        // The array has an entry for each cell and anchor, live or not: 21 x 7 x 2 = 294.
        EXPECT_EQ(d.count, 21 * 7 * 2);
        const auto live = d.Live();
        ASSERT_EQ(live.size(), want.size());
        for (const WantedChar& w : want) {
            SCOPED_TRACE(w.cls);
            const RegionDetection* found = nullptr;
            // Records are looked up by centre because their position in the array is not the order
            // of Put. The wanted centres lie much further apart than 1e-3, so at most one of them
            // can match.
            for (const RegionDetection* l : live)
                if (std::fabs(l->bbox.x - w.x) < 1e-3 && std::fabs(l->bbox.y - w.y) < 1e-3) found = l;
            ASSERT_NE(found, nullptr);
            EXPECT_NEAR(found->bbox.w, w.w, 1e-3);
            EXPECT_NEAR(found->bbox.h, w.h, 1e-3);
            EXPECT_NEAR(found->objectness, w.obj, 1e-3);
            // The other class scores are raw 0 and must come out as exactly 0, while the wanted
            // class carries objectness times score, within the rounding of the Q12 values.
            for (int j = 0; j < classes; ++j) {
                if (j == w.cls)
                    EXPECT_NEAR(found->prob[j], w.obj * w.score, 1e-3);
                else
                    EXPECT_EQ(found->prob[j], 0.0f);
            }
        }
    }
}

/* Exact single-precision results, the same on every host: a fused or wider
 * intermediate anywhere in the logistic, the box or the correction moves them. */
TEST(OcrRegionDecode, DecodedBitsArePinned)
{
    RegionEncoder enc(21, 7, 72);
    enc.Put({40, 0.37, 0.61, 0.07, 0.55, 1, 0.93, 0.87});
    Decoded d(enc.Build(), 4, 72);
    ASSERT_NE(d.dets, nullptr);
    auto bits = [](float f) {
        uint32_t u;
        // Copying the bytes gives the bit pattern without reading a float through an integer
        // pointer, which the aliasing rules forbid.
        std::memcpy(&u, &f, sizeof(u));
        return u;
    };
    // The other cells hold raw 0, which is an objectness of 0.5 and not above the threshold. The
    // NMS moves such records behind the live ones, so the single character is at index 0.
    const RegionDetection& r = d.dets[0];
    // The pins are not the floats nearest to the wanted numbers, because the encoder rounds to Q12
    // first. The float nearest to 0.37 is 0x3ebd70a4, 16 units in the last place above this one.
    EXPECT_EQ(bits(r.bbox.x), 0x3ebd7094u);
    EXPECT_EQ(bits(r.bbox.y), 0x3f1c28f5u);
    EXPECT_EQ(bits(r.bbox.w), 0x3d8f5953u);
    EXPECT_EQ(bits(r.bbox.h), 0x3f0cc8fau);
    EXPECT_EQ(bits(r.objectness), 0x3f6e1467u);
    EXPECT_EQ(bits(r.prob[40]), 0x3f4f2841u);
}

/* The logistic 1 / (FixedExpQ12(-v x 4096, truncated and saturated) + 1),
 * the quotient in double, over values that reach every table row, the
 * saturation at both ends, INT_MIN, denormal factors, infinities and NaN,
 * in every form, with a tail past the last eight. */
TEST(OcrRegionDecode, LogisticOfEdgeValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 23 values make two groups of eight and a tail of seven. 524288 x 4096 is 2^31, so 524288
    // negated lands exactly on INT_MIN while -524288 passes INT_MAX and saturates. The last entry
    // is -1/4096, the smallest step in Q12, and 1e-6 truncates to 0.
    const float in[] = {0.0f,     -0.0f,  0.5f,   -0.5f,     1e-6f,     3.0f,     -3.0f,      200.0f,
                        -200.0f,  1e10f,  -1e10f, inf,       -inf,      nan,      524288.0f,  -524288.0f,
                        95.9f,    -25.0f, 1e-40f, 127.99f,   -127.99f,  17.125f,  -0.000244140625f};
    const size_t n = sizeof(in) / sizeof(in[0]);
    for_each_vector_form([&](const char* form) {
        SCOPED_TRACE(form);
        // region_logistic overwrites its input, so each form starts from a fresh copy.
        std::vector<float> v(in, in + n);
        region_logistic(v.data(), static_cast<int>(n));
        for (size_t i = 0; i < n; ++i) {
            // The expected value follows the same steps one at a time. For 3.0 the argument is
            // -12288, the exponential about 0.0498 and the result about 0.9526.
            const float e = FixedExpQ12(SvpTruncToS32(-in[i] * 4096.0f));
            const float want = static_cast<float>(1.0 / (static_cast<double>(e) + 1.0));
            // Bytes are compared instead of values, so a difference in the last bit fails the
            // test.
            EXPECT_EQ(std::memcmp(&v[i], &want, sizeof want), 0) << "value " << in[i] << ": got " << v[i];
        }
    });
}

TEST(OcrRegionDecode, ThresholdsAreStrict)
{
    // Objectness and class probability are tested against 0.5 separately. 0.9 x 0.55 = 0.495
    // leaves a live detection with a zeroed class, 2048 / 4096 = 0.5 is still not above the
    // threshold, and 2049 / 4096 = 0.50024 is.
    const struct {
        const char* name;
        int32_t objRaw;
        int32_t scoreRaw;
        bool live;
        float prob; /* 0 when below the threshold */
    } cases[] = {
        {"objectness 0.5", 0, 4096, false, 0.0f},
        {"0.9 x 0.56", ocr_test::Logit(0.9), ocr_test::Q12(0.56), true, 0.504f},
        {"0.9 x 0.55", ocr_test::Logit(0.9), ocr_test::Q12(0.55), true, 0.0f},
        {"1.0 x 0.5", ocr_test::kObjOneRaw, 2048, true, 0.0f},
        {"1.0 x just above 0.5", ocr_test::kObjOneRaw, 2049, true, 2049.0f / 4096.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegionEncoder enc(6, 2, 12);
        // The logistic of -8 is about 0.0003, so the one cell set below is the only candidate for
        // a live detection.
        enc.FillObjectness(-8 * 4096);
        enc.Raw(0, 4, 1, 2) = c.objRaw;
        enc.Raw(0, 5 + 7, 1, 2) = c.scoreRaw;
        const EncodedOutput e = enc.Build();
        Decoded d(e, 4, 12);
        ASSERT_NE(d.dets, nullptr);
        const auto live = d.Live();
        ASSERT_EQ(live.size(), c.live ? 1u : 0u);
        if (c.live) {
            // A rejected probability must be exactly 0; only a surviving one gets a tolerance for
            // the Q12 rounding.
            if (c.prob == 0.0f)
                EXPECT_EQ(live[0]->prob[7], 0.0f);
            else
                EXPECT_NEAR(live[0]->prob[7], c.prob, 2e-4);
        }
    }
}

TEST(OcrRegionDecode, FewerBlobsLeaveTheRestOfTheOutputZero)
{
    RegionEncoder enc(6, 2, 12);
    // In the blob order 0, 2, 1, 3 the sizes 5, 10, 10, 9 add up to the 34 planes of 12 classes.
    // Blob 0 ends right before anchor 0's first class plane.
    enc.SetChannels({5, 10, 10, 9}); /* blob 0: anchor 0's box and objectness planes */
    enc.FillObjectness(-8 * 4096);
    enc.Put({4, 0.30, 0.40, 0.10, 0.50, 0, 0.95, 0.99});
    const EncodedOutput e = enc.Build();

    // With one blob the decoder has a full box and objectness for anchor 0 but no class scores, so
    // the detection is live and its probabilities are 0.
    Decoded one(e, 1, 12);
    ASSERT_NE(one.dets, nullptr);
    const auto live = one.Live();
    /* Anchor 1's objectness plane stays 0, i.e. 0.5 after the logistic. */
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NEAR(live[0]->bbox.x, 0.30, 1e-3);
    EXPECT_NEAR(live[0]->objectness, 0.95, 1e-3);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(live[0]->prob[j], 0.0f);

    /* Two blobs: the order's second entry (blob 2) is not among them and is
     * not read; a wider read would show under the address sanitizer. */
    const std::vector<SVP_BLOB_S> two(e.blobs.begin(), e.blobs.begin() + 2);
    Decoded d2(two.data(), 2, &e.plate, 12);
    ASSERT_NE(d2.dets, nullptr);
    ASSERT_EQ(d2.Live().size(), 1u);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(d2.Live()[0]->prob[j], 0.0f);
}

TEST(OcrRegionDecode, OutputsThatDoNotFitTheLayerAreRefused)
{
    // With 72 classes blob 0 alone has 39 planes, more than the 34 of a 12-class layer.
    RegionEncoder enc72(6, 2, 72);
    enc72.Put({40, 0.30, 0.40, 0.10, 0.50});
    const EncodedOutput big = enc72.Build();
    RegionEncoder enc(6, 2, 12);
    enc.Put({4, 0.30, 0.40, 0.10, 0.50});
    const EncodedOutput good = enc.Build();

    // Each case breaks one condition. A stride of 16 bytes holds 4 values where the grid needs 6,
    // and a height of 1 is below the grid's 2 rows. The fifth blob is a copy of a valid one, so
    // nothing but the number of blobs is wrong there.
    const struct {
        const char* name;
        const EncodedOutput* src;
        HI_U32 dstNum;
        std::function<void(std::vector<SVP_BLOB_S>&)> change;
    } cases[] = {
        {"no blob", &good, 0, [](std::vector<SVP_BLOB_S>&) {}},
        {"five blobs", &good, 5, [](std::vector<SVP_BLOB_S>& b) { b.push_back(b[3]); }},
        {"72-class output for 12 classes", &big, 4, [](std::vector<SVP_BLOB_S>&) {}},
        {"blob with fewer rows than the grid", &good, 4, [](std::vector<SVP_BLOB_S>& b) { b[2].u32Height = 1; }},
        {"rows shorter than the grid", &good, 4, [](std::vector<SVP_BLOB_S>& b) { b[1].u32Stride = 16; }},
        {"blob without memory", &good, 4, [](std::vector<SVP_BLOB_S>& b) { b[3].u64VirAddr = 0; }},
        {"blob without an image", &good, 4, [](std::vector<SVP_BLOB_S>& b) { b[0].u32Num = 0; }},
        {"empty grid", &good, 4, [](std::vector<SVP_BLOB_S>& b) { b[0].u32Width = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes go to a copy of the records, so they do not leak into the next case. The
        // addresses in the copy still point into the memory of c.src, which outlives the loop.
        std::vector<SVP_BLOB_S> blobs = c.src->blobs;
        c.change(blobs);
        Decoded d(blobs.data(), c.dstNum, &c.src->plate, 12);
        EXPECT_EQ(d.dets, nullptr);
        EXPECT_EQ(d.count, 0);
    }
    // The unchanged output still decodes, which ties the refusals above to the changes made.
    Decoded ok(good, 4, 12);
    EXPECT_EQ(ok.Live().size(), 1u);
}

TEST(OcrRegionDecode, BoxCorrectionMapsNetworkToImageFractions)
{
    // A 336 x 56 image fits the 168 x 56 network at half scale and fills 28 of its 56 rows, with
    // 14 rows free above and below. So y becomes (y - 0.25) / 0.5 and h doubles: 0.25 maps to 0
    // and 0.1 to 0.2. The 168 x 112 image does the same in x. A zero width or height leaves the
    // box as it was.
    const struct {
        int w, h;
        RegionBox in, out;
    } cases[] = {
        {168, 56, {0.3f, 0.7f, 0.1f, 0.2f}, {0.3f, 0.7f, 0.1f, 0.2f}},
        {336, 56, {0.3f, 0.25f, 0.1f, 0.1f}, {0.3f, 0.0f, 0.1f, 0.2f}},
        {336, 56, {0.3f, 0.5f, 0.1f, 0.1f}, {0.3f, 0.5f, 0.1f, 0.2f}},
        {168, 112, {0.25f, 0.3f, 0.1f, 0.1f}, {0.0f, 0.3f, 0.2f, 0.1f}},
        {0, 56, {0.3f, 0.7f, 0.1f, 0.2f}, {0.3f, 0.7f, 0.1f, 0.2f}},
        {168, 0, {0.3f, 0.7f, 0.1f, 0.2f}, {0.3f, 0.7f, 0.1f, 0.2f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        RegionDetection d{};
        d.bbox = c.in;
        region_boxes_correct(&d, 1, c.w, c.h, 168, 56);
        EXPECT_FLOAT_EQ(d.bbox.x, c.out.x);
        EXPECT_FLOAT_EQ(d.bbox.y, c.out.y);
        EXPECT_FLOAT_EQ(d.bbox.w, c.out.w);
        EXPECT_FLOAT_EQ(d.bbox.h, c.out.h);
    }
}

TEST(OcrRegionDecode, SoftmaxVariants)
{
    /* Fixed-point variant keeps only the largest's share, first of equals. */
    const float in[] = {1.0f, 9.0f, 3.0f, 9.0f, 2.0f, 9.0f};
    // The -1 fill shows which elements the call writes.
    float out[6] = {-1, -1, -1, -1, -1, -1};
    region_softmax_max_only(in, 3, 1.0f, 2, out); /* values 1, 3, 2 at stride 2 */
    // About 0.6652. The 9s between the strided values would win if the stride were ignored.
    const float share = 1.0f / (std::exp(-2.0f) + 1.0f + std::exp(-1.0f));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[2], share, 1e-4);
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(out[1], -1.0f); /* between the strided values: untouched */

    const float eq[] = {2.0f, 2.0f};
    float eqOut[2];
    region_softmax_max_only(eq, 2, 1.0f, 1, eqOut);
    EXPECT_FLOAT_EQ(eqOut[0], 0.5f);
    EXPECT_EQ(eqOut[1], 0.0f);

    /* Temperature 2 halves the differences. */
    region_softmax_max_only(in, 3, 2.0f, 2, out);
    // Differences of 2 and 1 become 1 and 0.5, so the winner's share falls from about 0.665 to
    // 0.506.
    EXPECT_NEAR(out[2], 1.0f / (std::exp(-1.0f) + 1.0f + std::exp(-0.5f)), 1e-4);

    /* Library-exponential variant keeps every share. */
    const float v[] = {1.0f, 2.0f, 3.0f};
    float p[3];
    region_softmax(v, 3, 1.0f, 1, p);
    // The exponents are taken relative to the largest value, 3, which leaves the shares unchanged:
    // about 0.090, 0.245 and 0.665.
    const float s = std::exp(-2.0f) + std::exp(-1.0f) + 1.0f;
    EXPECT_NEAR(p[0], std::exp(-2.0f) / s, 1e-6);
    EXPECT_NEAR(p[1], std::exp(-1.0f) / s, 1e-6);
    EXPECT_NEAR(p[2], 1.0f / s, 1e-6);

    /* Groups: 2 images of 2 groups of 2 values. */
    const float g[] = {0.0f, 1.0f, 5.0f, 4.0f, 3.0f, 3.0f, 7.0f, 8.0f};
    float go[8];
    // The images start 4 values apart and the groups 2 apart, so the pairs (0, 1), (5, 4), (3, 3)
    // and (7, 8) are each normalised alone. In a pair that differs by 1 the larger gets about
    // 0.731 and the other 0; the equal pair gives 0.5 to its first value.
    region_softmax_groups(g, 2, 2, 4, 2, 2, 1, 1.0f, go);
    const float pair = 1.0f / (1.0f + std::exp(-1.0f));
    const float expect[] = {0.0f, pair, pair, 0.0f, 0.5f, 0.0f, 0.0f, pair};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(go[i], expect[i], 1e-4) << i;
}

TEST(OcrRegionDecode, WholeOutputCopyFromOneBlob)
{
    RegionEncoder enc(3, 2, 12);
    // Puts the whole output into blob 0, so that one record describes it.
    enc.SetChannels({34, 0, 0, 0});
    for (int e = 0; e < 17; ++e) enc.Raw(1, e, 1, 2) = (e + 1) * 4096;
    const EncodedOutput out = enc.Build();
    layer l = region_layer_make(1, 3, 2, 2, 12, 4);
    ASSERT_TRUE(region_copy_blob_output_alt(&out.blobs[0], l));
    // The location counts cells through the anchors: 6 cells of anchor 0, one row of 3 and column
    // 2 make 11. Entry e of that cell must hold e + 1, which would reveal planes copied out of
    // order.
    for (int e = 0; e < 17; ++e)
        EXPECT_EQ(l.output[region_entry_index(l, 0, 6 + 1 * 3 + 2, e)], static_cast<float>(e + 1));
    EXPECT_EQ(l.output[0], 0.0f);
    region_layer_free(l);

    /* A layer larger than the blob reads only the blob's channels. */
    layer big = region_layer_make(1, 3, 2, 2, 72, 4);
    ASSERT_TRUE(region_copy_blob_output_alt(&out.blobs[0], big));
    // The first value past the blob's 34 channels of 6 cells, which has to keep its initial 0.
    EXPECT_EQ(big.output[34 * 6], 0.0f);
    region_layer_free(big);

    /* A blob larger than the layer is refused. */
    layer small = region_layer_make(1, 3, 2, 1, 12, 4);
    HI_U32 index = 0;
    // One anchor gives the layer 17 channels against the blob's 34. The refusal must also leave
    // the write position where it was.
    EXPECT_FALSE(region_copy_blob_output(&out.blobs[0], small, &index));
    EXPECT_EQ(index, 0u);
    region_layer_free(small);
}

TEST(OcrRegionDecode, PlanesToPackedBytes)
{
    /* 2 x 1, three planes. */
    const float planes[] = {1.0f, 2.0f, 10.9f, 20.0f, -1.0f, 300.0f};
    uint8_t* packed = planes_to_packed_bytes(2, 1, 3, planes, false);
    ASSERT_NE(packed, nullptr);
    // Fractions are cut off, so 10.9 gives 10. Negative values become 0, but values above 255 keep
    // their low eight bits: 300 - 256 = 44.
    const uint8_t want[] = {1, 10, 0, 2, 20, 44};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(packed[i], want[i]) << i;
    // The caller owns the packed buffer and releases it with free, not delete.
    std::free(packed);

    packed = planes_to_packed_bytes(2, 1, 3, planes, true);
    ASSERT_NE(packed, nullptr);
    // With the flag set the first and third plane change places within each pixel.
    const uint8_t swapped[] = {0, 10, 1, 44, 20, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(packed[i], swapped[i]) << i;
    std::free(packed);

    EXPECT_EQ(planes_to_packed_bytes(0, 1, 3, planes, false), nullptr);
    EXPECT_EQ(planes_to_packed_bytes(2, 1, 3, nullptr, false), nullptr);
}

/* The copy divides every Q12 value by 4096 in double precision and rounds
 * to float once: values past 24 bits, the ends of the range and both signs,
 * in rows long enough for the vector part and a tail. */
TEST(OcrRegionDecode, CopiedValuesAreQuotientsRoundedOnce)
{
    // 16777217 / 4096 lies halfway between two floats and rounds to the even one, 4096. INT_MAX /
    // 4096 rounds up to 524288, while INT_MIN / 4096 is exactly -524288.
    const int32_t edge[] = {0, 1, -1, 4095, -4096, 16777215, 16777217, -16777217, 33554435, -33554435,
                            123456789, -987654321, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 536870913};
    const HI_U32 w = 9, h = 2;
    // Nine values take 36 bytes of a 48-byte row, so words 9 to 11 are padding. They are filled
    // too, so a copy that ignored the stride would bring them into the second row.
    std::vector<int32_t> mem(static_cast<size_t>(h) * 12, 0);  /* stride 48 bytes */
    for (size_t i = 0; i < mem.size(); ++i) mem[i] = edge[i % (sizeof(edge) / sizeof(edge[0]))];
    SVP_BLOB_S blob = {};
    blob.enType = SVP_BLOB_TYPE_S32;
    blob.u32Num = 1;
    blob.u32Width = w;
    blob.u32Height = h;
    blob.u32Chn = 1;
    blob.u32Stride = 48;
    blob.u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(mem.data()));
    for_each_vector_form([&](const char* form) {
        SCOPED_TRACE(form);
        layer l = region_layer_make(1, w, h, 2, 12, 4);
        ASSERT_NE(l.output, nullptr);
        HI_U32 index = 0;
        ASSERT_TRUE(region_copy_blob_output(&blob, l, &index));
        // The position advances by the 18 values of the grid, without the padding: the layer's
        // rows are packed even though the blob's are not.
        ASSERT_EQ(index, w * h);
        for (HI_U32 y = 0; y < h; ++y) {
            for (HI_U32 x = 0; x < w; ++x) {
                const int32_t v = mem[y * 12 + x];
                const float want = static_cast<float>(static_cast<double>(v) / 4096.0);
                EXPECT_EQ(std::memcmp(&l.output[y * w + x], &want, sizeof want), 0) << v;
            }
        }
        region_layer_free(l);
    });
}

/* Random outputs over a table of grids and class counts: every field of every
 * detection, in the order the NMS leaves them, pinned by hash. */
TEST(OcrRegionDecode, DetectionsOverRandomOutputsArePinned)
{
    struct Grid {
        int w, h, classes;
    };
    // The shapes include a single cell, which gives just 2 detections, and widths that are not
    // multiples of eight.
    const Grid grids[] = {{21, 7, 72}, {21, 7, 12}, {6, 2, 12}, {13, 5, 72}, {1, 1, 12}, {30, 9, 12}};
    for_each_vector_form([&](const char* form) {
        SCOPED_TRACE(form);
        // A new hash and the same seeds for each form, so that the forms must all reach the one
        // pinned value.
        PinnedHash hash;
        uint32_t seed = 100;
        for (const Grid& g : grids) {
            // The seed runs on across the grids, 100 to 123 for the 24 outputs. Adding or moving a
            // grid therefore changes the pinned value.
            for (int rep = 0; rep < 4; ++rep, ++seed) {
                Decoded d(ocr_test::RandomOutput(seed, g.w, g.h, g.classes), 4, static_cast<HI_U32>(g.classes));
                ASSERT_NE(d.dets, nullptr);
                hash.Add(d.count);
                for (int i = 0; i < d.count; ++i) {
                    const RegionDetection& r = d.dets[i];
                    hash.Add(r.bbox.x);
                    hash.Add(r.bbox.y);
                    hash.Add(r.bbox.w);
                    hash.Add(r.bbox.h);
                    hash.Add(r.chosen_class);
                    hash.Add(r.objectness);
                    hash.Add(r.sort_class);
                    for (int j = 0; j < g.classes; ++j) hash.Add(r.prob[j]);
                }
            }
        }
        EXPECT_EQ(hash.value(), 0x2826ba0b386d8994ull);
    });
}

}  // namespace

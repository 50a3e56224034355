// One frame through the plate pipeline on scripted networks: detections,
// corners and character readings become PlateResult records.
#include <gtest/gtest.h>

#include <list>
#include <random>

#include "concat_SvpSampleDetectionOneSeg.h"
#include "pinned_hash.h"
#include "nnie_sfd_lpr.h"
#include "pipeline/pipeline_fixture.h"
#include "plate_ocr.h"

using namespace pipe_test;

namespace {

const PlateModels& models() {
    static PlateModels m;
    return m;
}

// Detections in detector space, and the crop rectangles they expand to in the
// 1920 x 1080 frame.
const ssdenc::Wanted kPlateA = {100, 100, 200, 130, 3584};   // crop (396, 290, 458, 128)
const ssdenc::Wanted kPlateB = {400, 300, 450, 330, 3276};   // crop (1658, 906, 228, 128)
const ssdenc::Wanted kInsideA = {130, 110, 170, 120, 3800};  // strictly inside A, overlap below the NMS's
const ssdenc::Wanted kHuge = {0, 0, 459, 349, 3000};         // crop: the whole frame

// Corner fractions (x0, y0, ... x3, y3) in Q12.
const std::vector<int32_t> kCornersSquare = {1024, 1024, 3072, 1024, 3072, 3072, 1024, 3072};
const std::vector<int32_t> kCornersSkew = {512, 1024, 3584, 512, 3072, 3584, 0, 3072};

const std::vector<int> kChinaText = {35, 10, 1, 2, 3, 4, 5};  // 京A12345
const std::vector<int> kOtherText = {36, 11, 9, 8, 7, 6, 0};   // 沪B98760

// What the character decode writes for an encoded output on its own.
PlateResult decoded(const ocr_test::EncodedOutput& enc, int32_t area) {
    PlateResult r;
    std::memset(&r, 0, sizeof r);
    capture([&] { plate_ocr_decode(enc.blobs.data(), 4, &enc.plate, &r, area); });
    return r;
}

class PipelineRecognize : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(models().ok());
        mpi_emul::reset();
        clear_plate_scripts();
        const Output o = capture([&] { ret_ = p_->init(nullptr, models().dir(), 0); });
        ASSERT_EQ(ret_, 0) << o.out << o.err;
    }
    void TearDown() override {
        p_->release();
        clear_plate_scripts();
        mpi_emul::reset();
    }
    // One frame; the log of the call in last_.
    std::list<PlateResult> run(std::list<PlateResult> out = {}) {
        last_ = capture([&] { EXPECT_EQ(p_->recognize(frame_.get(), 0, &out), 0); });
        return out;
    }
    void script(const std::vector<ssdenc::Wanted>& plates, const std::vector<int32_t>& corners,
                const std::vector<int>& text) {
        mpi_emul::script_outputs(kSfdBehaviour, sfd_outputs(plates));
        mpi_emul::script_outputs(kOnetBehaviour, onet_outputs(4096, corners));
        mpi_emul::script_outputs(kOcrBehaviour, ocr_outputs(ocr_text(72, text)));
    }

    ZeroedPipeline p_;
    Frame frame_;
    Output last_;
    int32_t ret_ = -1;
};

void expect_text(const PlateResult& r, const ocr_test::EncodedOutput& enc, int32_t area) {
    const PlateResult want = decoded(enc, area);
    EXPECT_EQ(std::memcmp(r.text, want.text, sizeof r.text), 0);
    EXPECT_EQ(r.char_count, want.char_count);
    EXPECT_EQ(std::memcmp(r.char_boxes, want.char_boxes, sizeof r.char_boxes), 0);
    EXPECT_EQ(std::memcmp(r.char_conf, want.char_conf, sizeof r.char_conf), 0);
    EXPECT_EQ(r.two_rows, want.two_rows);
}

TEST_F(PipelineRecognize, OnePlateBecomesOneReading) {
    script({kPlateA}, kCornersSquare, kChinaText);
    const std::list<PlateResult> out = run();
    ASSERT_EQ(out.size(), 1u) << last_.out << last_.err;
    const PlateResult& r = out.front();
    // Crop (396, 290, 458, 128); corners at fraction f map to f x (size + 1) - 1.
    EXPECT_EQ(r.x, 509);  // 396 + 0.25 x 459 - 1
    EXPECT_EQ(r.y, 321);  // 290 + 0.25 x 129 - 1
    EXPECT_EQ(r.w, 229);  // 0.5 x 459
    EXPECT_EQ(r.h, 64);   // 0.5 x 129
    EXPECT_EQ(r.confidence, 87);  // 3584 / 4096 = 0.875
    EXPECT_EQ(std::string(r.text, 9), "京A12345");
    EXPECT_EQ(r.char_count, 7);
    expect_text(r, ocr_text(72, kChinaText), 0);
    // A character box lies inside the 168 x 56 plate, in text order.
    EXPECT_GE(r.char_boxes[0].x, 0);
    EXPECT_LT(r.char_boxes[0].x, r.char_boxes[1].x);
    EXPECT_LE(r.char_boxes[6].x + r.char_boxes[6].w, 168);
    // Bytes no stage here writes stay 0.
    EXPECT_EQ(r.two_rows, 0);
    EXPECT_EQ(r.track_id, 0u);
    EXPECT_EQ(r.frame_stamp, 0u);
    EXPECT_EQ(r.report, 0);
    EXPECT_EQ(r.hit_streak, 0);
    for (size_t k = 7; k < sizeof r.char_conf; ++k) EXPECT_EQ(r.char_conf[k], 0) << k;
    for (uint8_t b : r.reserved0) EXPECT_EQ(b, 0);
    for (uint8_t b : r.reserved1) EXPECT_EQ(b, 0);
    // The character reader ran on the rectified plate blob as it stands.
    const auto inputs = mpi_emul::last_inputs(kOcrBehaviour);
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(inputs[0].size(), 3u * 56 * 168);
    const uint8_t* plate = blob_bytes(p_->m_plateBlob);
    size_t mismatches = 0;
    for (size_t k = 0; k < 3; ++k)
        for (size_t y = 0; y < 56; ++y)
            for (size_t x = 0; x < 168; ++x)
                mismatches += inputs[0][(k * 56 + y) * 168 + x] != plate[(k * 56 + y) * 176 + x];
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(PipelineRecognize, ReadingsFollowDetectionOrderAndAreAppended) {
    // B scores higher than A here: the detector's order is by score.
    ssdenc::Wanted a = kPlateA, b = kPlateB;
    a.score = 2048;
    b.score = 4095;
    mpi_emul::script_outputs(kSfdBehaviour, sfd_outputs({a, b}));
    mpi_emul::script_outputs(kOnetBehaviour, onet_outputs(4096, kCornersSquare));
    mpi_emul::script_outputs(kOnetBehaviour, onet_outputs(4096, kCornersSkew));
    mpi_emul::script_outputs(kOcrBehaviour, ocr_outputs(ocr_text(72, kOtherText)));
    mpi_emul::script_outputs(kOcrBehaviour, ocr_outputs(ocr_text(72, kChinaText)));

    PlateResult before;
    std::memset(&before, 0, sizeof before);
    before.char_count = 99;
    const std::list<PlateResult> out = run({before});
    ASSERT_EQ(out.size(), 3u);
    auto it = out.begin();
    EXPECT_EQ(it->char_count, 99) << "the list is not emptied first";
    ++it;
    // B: crop (1658, 906, 228, 128), square corners, score 0.99975.
    EXPECT_EQ(it->x, 1714);
    EXPECT_EQ(it->y, 937);
    EXPECT_EQ(it->w, 114);
    EXPECT_EQ(it->h, 64);
    EXPECT_EQ(it->confidence, 99);
    expect_text(*it, ocr_text(72, kOtherText), 0);
    ++it;
    // A: crop (396, 290, 458, 128), skewed corners, score 0.5.
    EXPECT_EQ(it->x, 395);  // 396 + 0 x 459 - 1
    EXPECT_EQ(it->y, 305);  // 290 + 0.125 x 129 - 1
    EXPECT_EQ(it->w, 401);  // (0.875 - 0) x 459
    EXPECT_EQ(it->h, 96);   // (0.875 - 0.125) x 129
    EXPECT_EQ(it->confidence, 50);
    expect_text(*it, ocr_text(72, kChinaText), 0);
}

TEST_F(PipelineRecognize, BoxInsideAnotherGivesNoReadingOfItsOwn) {
    script({kPlateA, kInsideA}, kCornersSquare, kChinaText);
    const std::list<PlateResult> out = run();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().x, 509);
    EXPECT_EQ(out.front().confidence, 87);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 3u) << "one plate's corner and character runs";
}

TEST_F(PipelineRecognize, FrameWithoutPlatesLeavesTheListUntouched) {
    script({}, kCornersSquare, kChinaText);
    PlateResult before;
    std::memset(&before, 0x5C, sizeof before);
    const std::list<PlateResult> out = run({before});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::memcmp(&out.front(), &before, sizeof before), 0);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 1u);
}

TEST_F(PipelineRecognize, PlateWithoutCornersIsSkipped) {
    mpi_emul::script_outputs(kSfdBehaviour, sfd_outputs({kPlateA, kPlateB}));
    // A's corner run keeps nothing (score 40 / 4096 is not above 0.01); B's does.
    mpi_emul::script_outputs(kOnetBehaviour, onet_outputs(40, kCornersSquare));
    mpi_emul::script_outputs(kOnetBehaviour, onet_outputs(41, kCornersSquare));
    mpi_emul::script_outputs(kOcrBehaviour, ocr_outputs(ocr_text(72, kChinaText)));
    const std::list<PlateResult> out = run();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().x, 1714);
    EXPECT_EQ(out.front().confidence, 79);  // 3276 / 4096 = 0.7998
    EXPECT_EQ(mpi_emul::last_inputs(kOcrBehaviour).size(), 1u);
}

TEST_F(PipelineRecognize, BoxWiderThanTheFrameIsCutToIt) {
    script({kHuge}, kCornersSquare, kChinaText);
    const std::list<PlateResult> out = run();
    ASSERT_EQ(out.size(), 1u);
    // The crop is the whole frame: corners at 0.25 x 1921 - 1 and 0.25 x 1081 - 1.
    EXPECT_EQ(out.front().x, 479);
    EXPECT_EQ(out.front().y, 269);
    EXPECT_EQ(out.front().w, 960);
    EXPECT_EQ(out.front().h, 540);
    EXPECT_EQ(p_->m_cropBlob.u32Width, 1920u);
    EXPECT_EQ(p_->m_cropBlob.u32Height, 1080u);
}

// A first frame reads plates A and B as 京A12345 and 沪B98760, which stay in the
// networks' output blobs; in the second frame one call of one network fails.
// The run that failed gives no reading (the detector's: none for the frame),
// its status is reported, and every other plate is read as usual.
TEST_F(PipelineRecognize, FailedNetworkRunsGiveNoReading) {
    const HI_S32 kInjected = HI_ERR_SVP_NNIE_NOMEM;
    struct Case {
        const char* what;
        mpi_emul::Call call;
        int nth;  // calls per frame: 1 detector, then per plate corner points and character reader
        HI_S32 frame_status;
        HI_S32 plate_status;
        bool b_read;  // plate B still read (A never is)
        const char* log;
    } cases[] = {
        {"detector forward", mpi_emul::Call::Forward, 1, kInjected, 0, false, "CNN_Forward failed!"},
        {"detector query", mpi_emul::Call::Query, 1, kInjected, 0, false, "query failed!"},
        {"corner forward", mpi_emul::Call::Forward, 2, 0, -1, true, "CNN_Forward failed!"},
        {"corner query", mpi_emul::Call::Query, 2, 0, -1, true, "query failed!"},
        {"reader forward", mpi_emul::Call::Forward, 3, 0, kInjected, true, "CNN_Forward failed!"},
        {"reader query", mpi_emul::Call::Query, 3, 0, kInjected, true, "query failed!"},
    };
    for (const Case& c : cases) {
        mpi_emul::reset();
        clear_plate_scripts();
        mpi_emul::script_outputs(kSfdBehaviour, sfd_outputs({kPlateA, kPlateB}));
        mpi_emul::script_outputs(kOnetBehaviour, onet_outputs(4096, kCornersSquare));
        mpi_emul::script_outputs(kOcrBehaviour, ocr_outputs(ocr_text(72, kChinaText)));
        mpi_emul::script_outputs(kOcrBehaviour, ocr_outputs(ocr_text(72, kOtherText)));
        const std::list<PlateResult> first = run();
        ASSERT_EQ(first.size(), 2u) << c.what;
        const PlateResult b = first.back();
        expect_text(b, ocr_text(72, kOtherText), 0);

        mpi_emul::fail_nth(c.call, c.nth, kInjected);
        std::list<PlateResult> out;
        int32_t plate_status = 12345;
        int32_t ret = 0;
        last_ = capture([&] { ret = p_->recognize(frame_.get(), 0, &out, &plate_status); });
        EXPECT_EQ(ret, c.frame_status) << c.what;
        EXPECT_NE((last_.out + last_.err).find(c.log), std::string::npos) << c.what << ": " << last_.out << last_.err;
        if (c.frame_status != 0) {
            EXPECT_TRUE(out.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(plate_status, c.plate_status) << c.what;
        ASSERT_EQ(out.size(), c.b_read ? 1u : 0u) << c.what;
        // The reading is plate B's own: its box, and the text its run produced.
        EXPECT_EQ(out.front().x, b.x) << c.what;
        EXPECT_EQ(out.front().y, b.y) << c.what;
        expect_text(out.front(), ocr_text(72, kOtherText), 0);
    }
}

// A frame that the converter refuses reads nothing: the blobs still hold the
// previous frame, whose plates must not be reported again.
TEST_F(PipelineRecognize, RefusedFrameGivesNoReadings) {
    script({kPlateA}, kCornersSquare, kChinaText);
    ASSERT_EQ(run().size(), 1u);
    Frame small(1280, 720);
    std::list<PlateResult> out;
    int32_t ret = 0;
    mpi_emul::clear_call_log();
    capture([&] { ret = p_->recognize(small.get(), 0, &out); });
    EXPECT_EQ(ret, -1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u);
}

// The detector's priors are made on the first frame, kept for the next ones
// and given back with the nets: nothing of them is left on the heap (the
// sanitizer build checks) or in MMZ.
TEST_F(PipelineRecognize, PriorsAreMadeOnTheFirstFrameAndGivenBackWithTheNets) {
    EXPECT_EQ(p_->m_sfdPriors.blocks, nullptr);
    script({kPlateA}, kCornersSquare, kChinaText);
    ASSERT_EQ(run().size(), 1u);
    ASSERT_NE(p_->m_sfdPriors.blocks, nullptr);
    EXPECT_EQ(p_->m_sfdPriors.key.in_width, 460u);
    EXPECT_EQ(p_->m_sfdPriors.key.in_height, 350u);
    // The first cell of layer 0 (centre 2, 2; base 16): ratio 2.0, then 3.0.
    const HI_S32 first[8] = {-9, -3, 13, 7, -11, -2, 15, 6};
    EXPECT_EQ(std::memcmp(p_->m_sfdPriors.blocks, first, sizeof first), 0);
    const HI_S32* blocks = p_->m_sfdPriors.blocks;
    const std::list<PlateResult> again = run();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(p_->m_sfdPriors.blocks, blocks);
    expect_text(again.front(), ocr_text(72, kChinaText), 0);

    p_->release();
    EXPECT_EQ(p_->m_sfdPriors.blocks, nullptr);
    // What stays in MMZ is the registry's: one image per loaded model.
    EXPECT_EQ(mpi_emul::mmz_live_count(), mpi_emul::loaded_model_count());
}

// Frames whose detector outputs are drawn at random (one to five plates,
// weaker candidates around them that the suppression sees but that are not
// output), with random corners and random texts: the readings of every frame
// are pinned by hash, bytes of each PlateResult in order.
TEST_F(PipelineRecognize, ReadingsOverRandomDetectorOutputsArePinned) {
    static const ssdenc::Layout layout = ssdenc::MakeLayout(460, 350);
    std::mt19937 rng(2024);
    auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
    PinnedHash hash;
    for (int frame = 0; frame < 6; ++frame) {
        ssdenc::Tensors t(layout.priors.size());
        const int plates = pick(1, 5);
        for (int k = 0; k < plates; ++k) {
            const int x = pick(0, 380), y = pick(0, 320), w = pick(24, 80), h = pick(10, 30);
            const ssdenc::Wanted want = {x, y, std::min(x + w, 459), std::min(y + h, 349), pick(2100, 4095)};
            ssdenc::Encode(layout, ssdenc::PriorFor(layout, want), want, &t);
        }
        for (int k = 0; k < 40; ++k) {
            const size_t j = rng() % layout.priors.size();
            if (t.conf[2 * j + 1] != 0) continue;
            const int32_t s = pick(601, 2047);
            t.conf[2 * j] = 4096 - s;
            t.conf[2 * j + 1] = s;
            for (int d = 0; d < 4; ++d) t.loc[4 * j + d] = pick(-3000, 3000);
        }
        mpi_emul::script_outputs(kSfdBehaviour, {t.loc, t.conf});
        std::vector<int32_t> corners;
        for (int c = 0; c < 4; ++c) {
            corners.push_back((c == 0 || c == 3) ? pick(0, 1200) : pick(2900, 4095));
            corners.push_back(c < 2 ? pick(0, 1200) : pick(2900, 4095));
        }
        mpi_emul::script_outputs(kOnetBehaviour, onet_outputs(4096, corners));
        std::vector<int> text;
        for (int c = pick(3, 8); c > 0; --c) text.push_back(pick(0, 71));
        mpi_emul::script_outputs(kOcrBehaviour, ocr_outputs(ocr_text(72, text)));
        const std::list<PlateResult> out = run();
        hash.Add(out.size());
        for (const PlateResult& r : out) hash.Bytes(&r, sizeof r);
    }
    EXPECT_EQ(hash.value(), 0xbddc0315370b63cfull);
}

}  // namespace

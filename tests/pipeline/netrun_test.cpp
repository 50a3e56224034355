// Network runs of the plate pipeline: forward and completion polling, nested
// boxes, the assist-buffer size, the character reader's set-up, the box
// expansion and the raw test-frame reader.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "concat_SvpSampleDetectionOneSeg.h"
#include "nnie_sfd_lpr.h"
#include "pipeline/pipeline_fixture.h"

using namespace pipe_test;

namespace {

// File names as they appear in the error lines. has_error_line puts them between "[File]:" and ",
// [Line]:" and accepts any digits as the line number, so code may move within those sources
// without breaking these tests, but a renamed source breaks them.
const char* const kOneSegFile = "nnie_lpr/concat_SvpSampleDetectionOneSeg";
const char* const kPipelineFile = "nnie_lpr/nnie_sfd_lpr";

// A small one-segment net: U8 8 x 4 x 3 in, four S32 values out.
wk::ModelSpec small_spec() {
    wk::ModelSpec m;
    // This name ties the model to its scripted answers: the fixture below clears and scripts
    // "pipe_small", and last_inputs looks the run up by it.
    m.behaviour = "pipe_small";
    m.name = "small";
    m.tmp_buf_size = 256;
    m.segments.push_back(segment({node(SVP_BLOB_TYPE_U8, 8, 4, 3)}, {node(SVP_BLOB_TYPE_S32, 4, 1, 1)}));
    return m;
}

FaceInfo box(float x1, float y1, float x2, float y2, float score = 0.9f) {
    // Zeroes the fields that are not set below, because the nested-box test compares whole records
    // with memcmp.
    FaceInfo b = {};
    b.x1 = x1;
    b.y1 = y1;
    b.x2 = x2;
    b.y2 = y2;
    b.score = score;
    return b;
}

// Reads exactly four values from the first output, which fits small_spec's single 4 x 1 x 1 blob.
// A net with a smaller output would be read past its end.
std::vector<int32_t> dst_values(SVP_NNIE_ONE_SEG_DET_S* net) {
    const int32_t* p = reinterpret_cast<const int32_t*>(blob_bytes(net->astDst[0]));
    return std::vector<int32_t>(p, p + 4);
}

// net_ is built by its member initialiser, so the model is loaded and the record set up before
// SetUp runs. The reset and the cleared call log therefore leave the tests counting only their own
// calls. TearDown resets the emulator before net_ is destroyed, so that a failure planned by a
// test does not reach the tear-down calls.
class PipelineForward : public testing::Test {
protected:
    void SetUp() override {
        mpi_emul::reset();
        mpi_emul::clear_script("pipe_small");
        // One inner vector per output blob, here the four values of the only one.
        mpi_emul::script_outputs("pipe_small", {{11, 22, 33, 44}});
        ASSERT_TRUE(net_.ok());
        mpi_emul::clear_call_log();
    }
    void TearDown() override { mpi_emul::reset(); }
    OneSegNet net_{small_spec(), SVP_SAMPLE_YOLO_V2};
};

TEST_F(PipelineForward, BusyTwiceMakesThreeQueriesAndSucceeds) {
    // Two busy answers and then the finished one make three queries. The forward itself must not
    // be repeated while polling.
    mpi_emul::set_busy_answers(2);
    EXPECT_EQ(SvpSampleCnnClassificationForword(net_.net()), 0);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 1u);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Query), 3u);
    EXPECT_EQ(dst_values(net_.net()), (std::vector<int32_t>{11, 22, 33, 44}));
}

TEST_F(PipelineForward, RefusedForwardIsReportedAndNotQueried) {
    // The status has to come back unchanged: 0xa0338003 in the error line is the same code as the
    // return value. No query may follow, as no job was started.
    mpi_emul::fail_nth(mpi_emul::Call::Forward, 1, HI_ERR_SVP_NNIE_ILLEGAL_PARAM);
    HI_S32 ret = 0;
    const Output o = capture([&] { ret = SvpSampleCnnClassificationForword(net_.net()); });
    EXPECT_EQ(ret, HI_ERR_SVP_NNIE_ILLEGAL_PARAM);
    EXPECT_TRUE(has_error_line(o.err, kOneSegFile, "Error(0xa0338003): CNN_Forward failed!")) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Query), 0u);
}

TEST_F(PipelineForward, FailedQueryIsReportedWithoutRetry) {
    // The first query answers busy and is repeated; the second fails and must end the polling. Two
    // queries in total show that only the busy answer leads to another try.
    mpi_emul::set_busy_answers(1);
    mpi_emul::fail_nth(mpi_emul::Call::Query, 2, HI_ERR_SVP_NNIE_NOMEM);
    HI_S32 ret = 0;
    const Output o = capture([&] { ret = SvpSampleCnnClassificationForword(net_.net()); });
    EXPECT_EQ(ret, HI_ERR_SVP_NNIE_NOMEM);
    EXPECT_TRUE(has_error_line(o.err, kOneSegFile, "Error(0xa033800c): query failed!")) << o.err;
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Query), 2u);
}

TEST_F(PipelineForward, ForwardBlobRunsOnTheGivenBlob) {
    // A blob of the input's shape, other than the record's own source blob.
    hiSVP_BLOB_S other;
    std::memset(&other, 0, sizeof other);
    ASSERT_EQ(SvpSampleMallocBlobNoCtx(&other, SVP_BLOB_TYPE_U8, 1, 3, 8, 4, 16), 0);
    // Each row of 8 pixels takes a stride of 16, so 3 planes of 4 rows are 192 bytes. The two
    // blobs get different fills, 7 here and 1 in the record's own source, so the recorded input
    // tells which one was read.
    std::memset(blob_bytes(other), 7, 3 * 16 * 4);
    std::memset(blob_bytes(net_.net()->astSrc[0]), 1, 3 * 16 * 4);
    EXPECT_EQ(SvpSampleCnnForwardBlob(net_.net(), &other), 0);
    const auto inputs = mpi_emul::last_inputs("pipe_small");
    ASSERT_EQ(inputs.size(), 1u);
    // The recorded input is dense: 8 * 4 * 3 = 96 values without the row padding.
    EXPECT_EQ(inputs[0], std::vector<int32_t>(8 * 4 * 3, 7));
    SvpSampleFreeBlob(&other);
}

TEST(PipelineNestedBoxes, StrictlyInsideAnotherBoxIsRemoved) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // kept holds indices into in, in the expected output order. A box goes only if all four of its
    // edges lie strictly inside another: (20, 20, 90, 40) goes inside (10, 10, 100, 50), but one
    // shared edge saves it. Equal boxes both stay for that reason, and a NaN edge fails every
    // comparison.
    struct Case {
        const char* what;
        std::vector<FaceInfo> in;
        std::vector<size_t> kept;
    } cases[] = {
        {"inner removed", {box(10, 10, 100, 50), box(20, 20, 90, 40)}, {0}},
        {"inner first, removed", {box(20, 20, 90, 40), box(10, 10, 100, 50)}, {1}},
        {"shared left edge", {box(10, 10, 100, 50), box(10, 20, 90, 40)}, {0, 1}},
        {"equal boxes", {box(10, 10, 100, 50), box(10, 10, 100, 50)}, {0, 1}},
        {"chain of three", {box(30, 30, 70, 35), box(20, 20, 90, 40), box(10, 10, 100, 50)}, {2}},
        {"disjoint keep order", {box(200, 10, 300, 50), box(10, 10, 100, 50)}, {0, 1}},
        {"NaN is inside nothing", {box(10, 10, 100, 50), box(nan, 20, 90, 40)}, {0, 1}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<FaceInfo> out = {box(1, 2, 3, 4, 0.5f)};  // not emptied first
        EXPECT_EQ(RemoveNestedBoxes(c.in, &out), 0);
        // The kept boxes are appended, so the entry put in beforehand must still come first and
        // adds one to the size.
        ASSERT_EQ(out.size(), c.kept.size() + 1) << c.what;
        EXPECT_EQ(out[0].x1, 1.0f) << c.what;
        for (size_t k = 0; k < c.kept.size(); ++k) {
            // Compares bytes, since a kept NaN coordinate would not equal itself under ==.
            EXPECT_EQ(std::memcmp(&out[k + 1], &c.in[c.kept[k]], sizeof(FaceInfo)), 0) << c.what << " #" << k;
        }
    }
}

TEST(PipelineSsdAssist, SizedForTheDetectorInputAndOnlyForSsd) {
    SVP_NNIE_ONE_SEG_DET_S net;
    std::memset(&net, 0, sizeof net);
    net.astSrc[0].enType = SVP_BLOB_TYPE_U8;
    net.astSrc[0].u32Num = 1;
    net.astSrc[0].u32Width = 460;
    net.astSrc[0].u32Height = 350;
    net.astSrc[0].u32Chn = 3;
    SsdSoftwareParam param = {};
    // Derives the parameters from the source blob's shape, so a record filled in by hand is enough
    // and no model is loaded.
    ssd_set_sfd_param(&param, &net);
    // assist_alloc_test.cpp refuses an allocation of exactly this size. If the size changes, that
    // number must change too, or the refusal there no longer happens.
    EXPECT_EQ(SvpSampleSsdAssistSize(SVP_SAMPLE_SSD, &param), 3447848u);
    EXPECT_EQ(SvpSampleSsdAssistSize(SVP_SAMPLE_YOLO_V2, &param), 0u);
    EXPECT_EQ(SvpSampleSsdAssistSize(SVP_SAMPLE_DET_UNKNOWN, &param), 0u);
}

TEST(PipelineSsdBoxes, OtherNetTypeGivesNoDetections) {
    SVP_NNIE_ONE_SEG_DET_S net;
    std::memset(&net, 0, sizeof net);
    net.astSrc[0].u32Num = 1;
    net.astDst[0].u32Num = 1;
    SsdSoftwareParam param = {};
    std::vector<FaceInfo> out;
    HI_S32 ret = 0;
    const Output o = capture([&] { ret = SvpSampleSsdGetBoxes(&net, SVP_SAMPLE_YOLO_V2, &param, &out); });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(o.out, "the netType is 1, out the range [0, 2]");
    EXPECT_TRUE(out.empty());
}

TEST(PipelineOcrSetUp, SetsTheRecordUpOnCoreZero) {
    TempDir dir;
    const std::string path = dir.path() + "/r.wk";
    ASSERT_TRUE(wk::write_file(path, small_spec()));
    VEXO_NNIE_MODEL_S model;
    std::memset(&model, 0, sizeof model);
    ASSERT_EQ(vexo_load_NNIE_MODEL_LPR(path.c_str(), &model, 0), 0);

    SVP_NNIE_ONE_SEG_DET_S net;
    std::memset(&net, 0, sizeof net);
    net.stModel = model.stModel;
    net.stModelImage = model.stModelImage;
    SVP_NNIE_CFG_S cfg;
    std::memset(&cfg, 0, sizeof cfg);
    // Counted after the model was loaded, so its image is part of the baseline. The deinit calls
    // below must give back what the set-up took and leave the image alone.
    const size_t live = mpi_emul::mmz_live_count();
    EXPECT_EQ(SvpSampleOcrCnnInitMem(&net, &cfg), 0);
    EXPECT_EQ(cfg.u32MaxInputNum, 10u);
    EXPECT_EQ(cfg.u32MaxRoiNum, 0u);
    EXPECT_EQ(net.stForwardCtrl.enNnieId, SVP_NNIE_ID_0);
    EXPECT_EQ(net.stForwardCtrl.u32SrcNum, 1u);
    EXPECT_EQ(net.stForwardCtrl.u32DstNum, 1u);
    SvpSampleOneSegDetCnnDeinit(&net);
    EXPECT_EQ(mpi_emul::mmz_live_count(), live);

    // A refused buffer: the set-up's status comes back with the wrapper's line.
    net.stModel = model.stModel;
    net.stModelImage = model.stModelImage;
    // Fails the first buffer the set-up asks for. Deinit is still called afterwards and has to
    // cope with the partly set-up record.
    mpi_emul::mmz_fail_nth_alloc(1);
    HI_S32 ret = 0;
    const Output o = capture([&] { ret = SvpSampleOcrCnnInitMem(&net, &cfg); });
    EXPECT_NE(ret, 0);
    EXPECT_TRUE(has_error_line(o.err, kOneSegFile, "SvpSampleOneSegCnnInitMem failed")) << o.err;
    SvpSampleOneSegDetCnnDeinit(&net);
    EXPECT_EQ(mpi_emul::mmz_live_count(), live);

    // The SSD flavour of the same set-up.
    net.stModel = model.stModel;
    net.stModelImage = model.stModelImage;
    EXPECT_EQ(SvpSampleSfdCnnInitMem(&net, &cfg), 0);
    SvpSampleOneSegDetCnnDeinit(&net);

    // Drops the emulator's planned failures before the clean-up. The test owns the loaded model,
    // so it unloads it first and only then frees the image memory that the model lies in.
    mpi_emul::reset();
    HI_MPI_SVP_NNIE_UnloadModel(&model.stModel);
    SvpSampleMemFree(&model.stModelImage);
}

TEST(PipelineExpandPlateBox, MapsToTheFrameAndEnlarges) {
    // Input is in detector pixels (460 x 350), output in frame pixels. The expected numbers fit a
    // scaling to the frame, growth about the centre by 1.1 in width and 1.4 in height, and
    // rounding down to even. For the first row, 100 * 1920 / 460 * 1.1 = 459.1 gives width 458;
    // the centre 626.1 less half of 459.1 is 396.5, giving x1 = 396 and x2 = 854. The height is 30
    // * 1080 / 350 * 1.4 = 129.6, giving 128.
    struct Case {
        float x1, y1, x2, y2;
        float ex1, ey1, ex2, ey2;  // expanded box = crop rectangle corners
    } cases[] = {
        {100, 100, 200, 130, 396, 290, 854, 418},
        {400, 300, 450, 330, 1658, 906, 1886, 1034},
        {0, 0, 40, 12, 0, 0, 182, 50},           // clamped from negative x and y
        {300, 200, 459, 349, 1190, 436, 1920, 1078},  // pushed back from the right and bottom
        // Wider than the frame allows (about 418 of 460) or taller (250 of 350):
        // cut to the frame, never left of or above it.
        {0, 0, 459, 349, 0, 0, 1920, 1080},
        {20, 100, 450, 150, 0, 276, 1920, 490},
        {50, 20, 90, 340, 200, 0, 382, 1080},
        // Narrower than 2 pixels: a crop without width.
        {10, 10, 10, 30, 40, 18, 40, 104},
    };
    for (const Case& c : cases) {
        FaceInfo b = box(c.x1, c.y1, c.x2, c.y2, 0.75f);
        expand_plate_box(b, 1920, 1080);
        EXPECT_EQ(b.x1, c.ex1) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        EXPECT_EQ(b.y1, c.ey1) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        EXPECT_EQ(b.x2, c.ex2) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        EXPECT_EQ(b.y2, c.ey2) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        EXPECT_EQ(b.score, 0.75f);
        // These bounds hold for every row, including those pushed back or cut: the corners are
        // used as a crop rectangle in the frame.
        EXPECT_GE(b.x1, 0.0f);
        EXPECT_GE(b.y1, 0.0f);
        EXPECT_LE(b.x2, 1920.0f);
        EXPECT_LE(b.y2, 1080.0f);
    }
}

class PipelineRawImage : public testing::Test {
protected:
    void SetUp() override {
        std::memset(&blob_, 0, sizeof blob_);
        // The width 1920 is a multiple of 16, so rows have no padding and the three planes take
        // 1920 * 1080 * 3 = 6220800 bytes, the size of a full file.
        ASSERT_EQ(SvpSampleMallocBlobNoCtx(&blob_, SVP_BLOB_TYPE_U8, 1, 3, 1920, 1080, 16), 0);
    }
    void TearDown() override { SvpSampleFreeBlob(&blob_); }
    void write_file(size_t bytes) {
        std::vector<uint8_t> data(bytes);
        // Every byte of a row holds the row number modulo 251. As 1080 is no multiple of 251, the
        // planes start with different values (0, 76 and 152), so a plane read into the wrong place
        // shows.
        for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i / 1920 % 251);
        rt::write_bytes(path_, data);
    }
    TempDir dir_;
    std::string path_ = dir_.path() + "/frame.raw";
    hiSVP_BLOB_S blob_;
};

TEST_F(PipelineRawImage, FullFileFillsEveryPlane) {
    write_file(6220800);
    EXPECT_EQ(read_raw_image_to_blob(path_.c_str(), &blob_), 0);
    const uint8_t* p = blob_bytes(blob_);
    // Row r of the file (r = c x 1080 + y) holds r mod 251.
    for (uint32_t row : {0u, 1u, 1079u, 1080u, 2159u, 2160u, 3239u}) {
        EXPECT_EQ(p[static_cast<size_t>(row) * 1920], row % 251) << row;
        // The last byte of the row as well, so that a row read short or shifted is noticed.
        EXPECT_EQ(p[static_cast<size_t>(row) * 1920 + 1919], row % 251) << row;
    }
}

TEST_F(PipelineRawImage, ShortFileReportsTheRowThatFailed) {
    // One byte less leaves only the very last row incomplete, hence image 0, plane 2, row 1079 in
    // the message.
    write_file(6220800 - 1);
    HI_S32 ret = 0;
    const Output o = capture([&] { ret = read_raw_image_to_blob(path_.c_str(), &blob_); });
    EXPECT_EQ(ret, -1);
    EXPECT_TRUE(has_error_line(o.err, kPipelineFile, "fread failed, (n,c,h)=(0,2,1079)!")) << o.err;
}

TEST_F(PipelineRawImage, MissingFileIsReported) {
    const std::string missing = dir_.path() + "/none.raw";
    HI_S32 ret = 0;
    // The reader itself returns -1 here, while the pipeline's init reports the same line for a
    // missing test image and still returns 0.
    const Output o = capture([&] { ret = read_raw_image_to_blob(missing.c_str(), &blob_); });
    EXPECT_EQ(ret, -1);
    EXPECT_TRUE(has_error_line(o.err, kPipelineFile, "open file(" + missing + ") failed!")) << o.err;
}

TEST(PipelineRawImageRows, RowsFollowAtTheStrideAndPaddingStays) {
    hiSVP_BLOB_S blob;
    std::memset(&blob, 0, sizeof blob);
    ASSERT_EQ(SvpSampleMallocBlobNoCtx(&blob, SVP_BLOB_TYPE_U8, 1, 2, 5, 3, 16), 0);
    ASSERT_EQ(blob.u32Stride, 16u);
    // Marks all 96 bytes of the blob. The file's values end at 29, so 0xEE cannot be mistaken for
    // image data.
    std::memset(blob_bytes(blob), 0xEE, 2 * 3 * 16);
    TempDir dir;
    const std::string path = dir.path() + "/small.raw";
    std::vector<uint8_t> data(2 * 3 * 5);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    rt::write_bytes(path, data);
    EXPECT_EQ(read_raw_image_to_blob(path.c_str(), &blob), 0);
    const uint8_t* p = blob_bytes(blob);
    for (size_t row = 0; row < 6; ++row) {
        for (size_t x = 0; x < 16; ++x) {
            // Rows are counted through both planes, so row 3 is the first of the second plane. At
            // row 4, x = 2, the byte at offset 66 must be file byte 22, while x = 5 to 15 keep the
            // marker.
            const uint8_t want = x < 5 ? static_cast<uint8_t>(row * 5 + x) : 0xEE;
            EXPECT_EQ(p[row * 16 + x], want) << row << "," << x;
        }
    }
    SvpSampleFreeBlob(&blob);
}

}  // namespace

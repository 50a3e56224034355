// Developer aids beside the plate pipeline: box drawing, blob dump names and
// sizes, packed and planar pixel conversions, the character reader's test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "concat_SvpSampleDetectionOneSeg.h"
#include "debugio/debugio_fixture.h"
#include "pipeline/pipeline_fixture.h"
#include "pipeline_debug.h"

using namespace dio_test;

namespace {

// Checks the plate pipeline's debug aids by comparing exact bytes, exact printed text and exact
// file names. Conversion tests fill a blob or a packed buffer with position-dependent values and
// look for each value at its computed offset, while refusal tests show that the target keeps its
// earlier content. The reader tests run a small scripted net on the emulated NNIE and read back
// the input it received and the number of forwards. The emulator is shared by the tests, so it is
// reset before and after each one that uses this fixture.
class PipelineDebug : public testing::Test {
protected:
    void SetUp() override { mpi_emul::reset(); }
    void TearDown() override { mpi_emul::reset(); }
};

std::vector<uint8_t> packed_pattern(int w, int h) {
    std::vector<uint8_t> px;
    // Steps of 7 modulo 256 repeat only after 256 bytes, so neighbouring channels and pixels
    // differ and a swap or shift shows up.
    for (int i = 0; i < w * h * 3; ++i) px.push_back(static_cast<uint8_t>(i * 7 + 1));
    return px;
}

TEST_F(PipelineDebug, PackedPixelsRoundTripThroughAPlanarBlob) {
    const int w = 20, h = 3;  // stride 32
    const std::vector<uint8_t> px = packed_pattern(w, h);
    Blob blob(SVP_BLOB_TYPE_U8, 1, 3, 64, 4);  // larger than the picture
    ASSERT_TRUE(blob.ok());
    // The conversion rewrites the blob's record to the picture's shape. It fits because 32 x 3 x 3
    // = 288 bytes are needed and the blob was allocated with 64 x 4 x 3 = 768.
    packed_bgr_to_blob(px.data(), w, h, blob.get());
    const SVP_BLOB_S& b = *blob.get();
    EXPECT_EQ(b.enType, SVP_BLOB_TYPE_U8);
    EXPECT_EQ(b.u32Num, 1u);
    EXPECT_EQ(b.u32Width, 20u);
    EXPECT_EQ(b.u32Height, 3u);
    EXPECT_EQ(b.u32Chn, 3u);
    EXPECT_EQ(b.u32Stride, 32u);
    const uint8_t* base = blob.bytes();
    // Planes follow each other at the new height of 3 rows, not the allocated 4, so plane 1 starts
    // at byte 96. Plane c holds packed byte 2 - c of each pixel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(base[(c * h + y) * 32 + x], px[(y * w + x) * 3 + (2 - c)]) << x << "," << y << "," << c;

    std::vector<uint8_t> back(px.size(), 0);
    blob_to_packed_bgr(blob.get(), back.data());
    EXPECT_EQ(back, px);
    std::vector<uint8_t> back2(px.size(), 0);
    blob_to_packed_bgr2(blob.get(), back2.data());
    EXPECT_EQ(back2, px);
}

TEST_F(PipelineDebug, PackedPictureLargerThanTheBlobIsRefused) {
    const std::vector<uint8_t> px = packed_pattern(40, 4);  // stride 48 x 4 rows x 3 planes > 16 x 4 x 3
    Blob blob(SVP_BLOB_TYPE_U8, 1, 3, 16, 4);
    ASSERT_TRUE(blob.ok());
    // A refusal must leave both the record and the memory alone: a changed record would describe
    // 576 bytes in an allocation of 192.
    const SVP_BLOB_S record = *blob.get();
    packed_bgr_to_blob(px.data(), 40, 4, blob.get());
    EXPECT_EQ(std::memcmp(&record, blob.get(), sizeof record), 0);
    EXPECT_EQ(blob.snapshot(), std::vector<uint8_t>(blob.size(), kSentinel));
}

TEST_F(PipelineDebug, PlanarCopyReversesThePlanesAndTakesTheBlobShape) {
    Blob blob(SVP_BLOB_TYPE_U8, 1, 3, 3, 2);
    ASSERT_TRUE(blob.ok());
    // Each value spells out its plane, row and column, and the largest, 212, still fits a byte.
    // Rows are 16 bytes apart because the width of 3 is aligned up to 16.
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x) blob.bytes()[(c * 2 + y) * 16 + x] = static_cast<uint8_t>(c * 100 + y * 10 + x);
    image m = img_alloc(6, 1, 3);  // as many samples, another shape
    ASSERT_NE(m.data, nullptr);
    blob_to_planar_copy(blob.get(), &m);
    EXPECT_EQ(m.w, 3);
    EXPECT_EQ(m.h, 2);
    EXPECT_EQ(m.c, 3);
    // Image plane k comes from blob plane 2 - k: plane 0, row 1, column 2 reads 212. The row
    // padding must not be copied.
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(img_pixel_get(m, x, y, k), float((2 - k) * 100 + y * 10 + x));
    img_release(m);
}

TEST_F(PipelineDebug, ConversionsRefuseRecordsTheyCannotHold) {
    Blob blob(SVP_BLOB_TYPE_U8, 1, 3, 3, 2);
    ASSERT_TRUE(blob.ok());
    image small = img_alloc(3, 2, 2);  // two planes: too few samples for three
    ASSERT_NE(small.data, nullptr);
    // No U8 sample can become -1, so finding it afterwards proves that nothing was copied. The
    // image holds 12 samples where the blob has 18.
    img_fill(small, -1.0f);
    blob_to_planar_copy(blob.get(), &small);
    EXPECT_EQ(small.c, 2);
    EXPECT_EQ(small.data[0], -1.0f);
    img_release(small);

    Blob one_plane(SVP_BLOB_TYPE_U8, 1, 1, 3, 2);
    ASSERT_TRUE(one_plane.ok());
    image m = img_alloc(3, 2, 3);
    uint8_t out[18];
    std::memset(out, 0x5A, sizeof out);
    blob_to_planar_copy(one_plane.get(), &m);  // would read planes the blob does not have
    blob_to_packed_bgr(one_plane.get(), out);
    // The one-plane blob is filled with 0xAB, so a copy would have left 171 here instead of the
    // initial 0.
    EXPECT_EQ(m.data[0], 0.0f);
    EXPECT_EQ(out[0], 0x5A);
    img_release(m);
}

TEST_F(PipelineDebug, DetectorBoxesAreScaledToThePictureAndDrawn) {
    const uint32_t w = 920, h = 700;
    std::vector<uint8_t> pixels(3u * w * h, 0);
    IMAGE_ img = {3, h, w, w, pixels.data()};
    // Box coordinates are on a 460 x 350 scale, so both axes double here: 46 becomes 92 and 10.7
    // becomes 21.4, truncated to 21. The second box ends at y = 700, one past the last row, and is
    // printed without clamping.
    std::vector<FaceInfo> boxes(2);
    boxes[0].x1 = 46.0f;
    boxes[0].y1 = 35.0f;
    boxes[0].x2 = 92.0f;
    boxes[0].y2 = 70.0f;
    boxes[1].x1 = 0.3f;  // 0.3 / 460 x 920 is 0.6: truncated to 0
    boxes[1].y1 = 349.0f;
    boxes[1].x2 = 10.7f;
    boxes[1].y2 = 350.0f;
    testing::internal::CaptureStdout();
    draw_detect_boxes(&img, &boxes);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "---draw img.w,h=(920,700),x1,y1,x2,y2=92,70,184,140\n"
              "---draw img.w,h=(920,700),x1,y1,x2,y2=0,698,21,700\n");
    // Two opposite corners must be 255 in all three planes, so the outline is white, and it must
    // not be filled.
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(pixels[c * w * h + 70 * w + 92], 255);
        EXPECT_EQ(pixels[c * w * h + 140 * w + 184], 255);
        EXPECT_EQ(pixels[c * w * h + 100 * w + 130], 0);  // inside the outline
    }
}

TEST(PipelineDebugDump, NamesAndSizes) {
    SVP_BLOB_S plate;  // the 168 x 56 plate blob's record; memory is never touched
    std::memset(&plate, 0, sizeof plate);
    plate.enType = SVP_BLOB_TYPE_U8;
    plate.u64VirAddr = 0x10000;
    plate.u32Num = 1;
    plate.u32Width = 168;
    plate.u32Height = 56;
    plate.u32Chn = 3;
    plate.u32Stride = 176;
    // A single plane has 176 x 56 = 9856 bytes, fewer than the 14784 an rgb dump takes, so its
    // size is refused and reported as 0.
    SVP_BLOB_S grey = plate;
    grey.u32Chn = 1;

    struct Case {
        const char* what;
        BLOB_DUMP_KIND_E kind;
        const SVP_BLOB_S* blob;
        int index;
        HI_S32 size_ret;
        HI_U32 size;
        const char* name;
    } cases[] = {
        {"y", BLOB_DUMP_Y, &plate, 3, 0, 29568, "/mnt/userData/plate3_176x56_0.y"},
        {"rgb", BLOB_DUMP_RGB, &plate, 12, 0, 14784, "/mnt/userData/plate12_176x56_0.rgb"},
        {"rgb of one plane is more than the blob", BLOB_DUMP_RGB, &grey, 0, -1, 0, "/mnt/userData/plate0_176x56_0.rgb"},
    };
    // Sizes count the stride of 176, not the width of 168: 176 x 56 x 3 = 29568 for y, and half of
    // that for rgb. The name is built independently of the size, so it succeeds even where the
    // size is refused.
    for (const Case& c : cases) {
        HI_U32 size = 0;
        EXPECT_EQ(blob_dump_size(c.kind, c.blob, &size), c.size_ret) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        char name[BLOB_DUMP_NAME_SIZE];
        EXPECT_EQ(blob_dump_name(c.kind, "plate", c.blob, c.index, name), 0) << c.what;
        EXPECT_STREQ(name, c.name) << c.what;
    }

    // The longest prefix that still fits, and one more character.
    const std::string fixed = "/mnt/userData/3_176x56_0.y";
    // The fixed part is the name with an empty prefix. Subtracting it and one byte for the
    // terminator leaves the longest prefix the buffer can take.
    const std::string fits(BLOB_DUMP_NAME_SIZE - 1 - fixed.size(), 'p');
    char name[BLOB_DUMP_NAME_SIZE];
    EXPECT_EQ(blob_dump_name(BLOB_DUMP_Y, fits.c_str(), &plate, 3, name), 0);
    EXPECT_EQ(std::string(name), "/mnt/userData/" + fits + "3_176x56_0.y");
    EXPECT_EQ(blob_dump_name(BLOB_DUMP_Y, (fits + "p").c_str(), &plate, 3, name), -1);
    // A refused name leaves an empty string, not a cut-off path that could be opened by mistake.
    EXPECT_STREQ(name, "");
    EXPECT_EQ(blob_dump_name(BLOB_DUMP_Y, nullptr, &plate, 3, name), -1);
    HI_U32 size = 0;
    SVP_BLOB_S none = plate;
    none.u64VirAddr = 0;
    EXPECT_EQ(blob_dump_size(BLOB_DUMP_Y, &none, &size), -1);
}

TEST_F(PipelineDebug, DumpWithoutTheDumpDirectoryWritesNothing) {
    // Where the directory exists the dumps would really write files there, and the final check
    // could not hold.
    if (std::filesystem::exists(BLOB_DUMP_DIR)) GTEST_SKIP() << "this machine has " BLOB_DUMP_DIR;
    Blob blob(SVP_BLOB_TYPE_U8, 1, 3, 168, 56);
    ASSERT_TRUE(blob.ok());
    testing::internal::CaptureStdout();
    save_blob_y("plate", blob.get(), 3);
    save_blob_rgb("plate", blob.get(), 4);
    save_blob_y(std::string(200, 'p').c_str(), blob.get(), 5);  // name too long: only the size line
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "---save file num:1,size=29568\n---write file:/mnt/userData/plate3_176x56_0.y\n"
              "---save file num:1,size=14784\n---write file:/mnt/userData/plate4_176x56_0.rgb\n"
              "---save file num:1,size=29568\n");
    // The "write file" line appears although nothing can be written, so it is no proof of a file.
    // The dump must not create the directory either.
    EXPECT_FALSE(std::filesystem::exists(BLOB_DUMP_DIR));
}

// The character reader's test run on a small net of the plate's input shape.
class PipelineDebugOcrTest : public PipelineDebug {
protected:
    // One segment with a U8 input of 168 x 56 in three planes and four S32 outputs. The behaviour
    // name is the key by which tests script the outputs and fetch the inputs.
    static wk::ModelSpec spec() {
        wk::ModelSpec m;
        m.behaviour = "dio_ocr";
        m.name = "reader";
        m.tmp_buf_size = 256;
        m.segments.push_back(
            rt::segment({rt::node(SVP_BLOB_TYPE_U8, 168, 56, 3)}, {rt::node(SVP_BLOB_TYPE_S32, 4, 1, 1)}));
        return m;
    }
    void SetUp() override {
        PipelineDebug::SetUp();
        mpi_emul::clear_script("dio_ocr");
        net_ = std::make_unique<pipe_test::OneSegNet>(spec(), SVP_SAMPLE_YOLO_V2);
        ASSERT_TRUE(net_->ok());
        // Cleared after the net is built, so call counts cover only what the test itself does.
        mpi_emul::clear_call_log();
    }
    void TearDown() override {
        // The net goes before the base class resets the emulator it was built on.
        net_.reset();
        mpi_emul::clear_script("dio_ocr");
        PipelineDebug::TearDown();
    }
    std::unique_ptr<pipe_test::OneSegNet> net_;
};

TEST_F(PipelineDebugOcrTest, RunsTheNetworkOnTheLetterboxedBuffer) {
    std::vector<uint8_t> buf;
    // A single colour survives any scaling unchanged, so the expected input can be written down
    // exactly.
    for (int i = 0; i < 240 * 80; ++i) buf.insert(buf.end(), {10, 20, 30});
    mpi_emul::script_outputs("dio_ocr", {{1, 2, 3, 4}});
    const size_t live = mpi_emul::mmz_live_count();
    HI_S32 ret = -1;
    testing::internal::CaptureStdout();
    ret = SvpSampleOcrTestYoloV2(buf.data(), net_->net());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 1u);
    const auto inputs = mpi_emul::last_inputs("dio_ocr");
    ASSERT_EQ(inputs.size(), 1u);
    std::vector<int32_t> want;
    // 240 x 80 and 168 x 56 are both 3:1 (factor 0.7), so the picture fills the input and no
    // border values appear. Planes arrive in reverse of the packed order: 30, 20, 10.
    for (int v : {30, 20, 10}) want.insert(want.end(), 168 * 56, v);
    EXPECT_EQ(inputs[0], want);
    // Equal live counts before and after show that the run frees whatever MMZ memory it takes.
    EXPECT_EQ(mpi_emul::mmz_live_count(), live);
}

TEST_F(PipelineDebugOcrTest, FailedForwardIsReturned) {
    std::vector<uint8_t> buf(240 * 80 * 3, 1);
    // Only the first forward is made to fail. This test enters through the call that takes the
    // network type, and the driver's status must come back unchanged.
    mpi_emul::fail_nth(mpi_emul::Call::Forward, 1, HI_ERR_SVP_NNIE_ILLEGAL_PARAM);
    const rt::Output o = rt::capture([&] { EXPECT_EQ(SvpSampleOcrTest(SVP_SAMPLE_YOLO_V2, buf.data(), net_->net()),
                                                     HI_ERR_SVP_NNIE_ILLEGAL_PARAM); });
    EXPECT_NE(o.err.find("CNN_Forward failed!"), std::string::npos) << o.err;
}

TEST_F(PipelineDebugOcrTest, UnreadableInputDoesNotRun) {
    std::vector<uint8_t> buf(240 * 80 * 3, 1);
    SVP_BLOB_S& src = net_->net()->astSrc[0];
    const SVP_BLOB_TYPE_E type = src.enType;
    src.enType = SVP_BLOB_TYPE_S32;
    HI_S32 ret = 0;
    const rt::Output o = rt::capture([&] { ret = SvpSampleOcrTestYoloV2(buf.data(), net_->net()); });
    // Restored before the checks, so the null-buffer call below fails for its own reason and
    // TearDown releases the net with its original record.
    src.enType = type;
    EXPECT_EQ(ret, ERR_SVP_BAD_ARG);
    EXPECT_EQ(o.out, "enType(0) out of range {U8(1), YVU420SP(2), YVU422SP(3)}");
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u);
    EXPECT_EQ(SvpSampleOcrTestYoloV2(nullptr, net_->net()), ERR_SVP_BAD_ARG);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u);
}

}  // namespace

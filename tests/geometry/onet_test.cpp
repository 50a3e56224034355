// Corner-point stage on the emulated NNIE with a scripted corner network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "concat_SvpSampleNetCom.h"
#include "mpi_emul.h"
#include "onet_main.h"
#include "wk_model.h"

namespace {

// Q12 fixed point: 4096 stands for 1.0, so a raw value of 41 reads as 41 / 4096 = 0.010010.
constexpr int32_t kQ12One = 4096;

wk::Node node(SVP_BLOB_TYPE_E type, uint32_t w, uint32_t h, uint32_t c) {
    wk::Node n;
    n.type = type;
    n.width = w;
    n.height = h;
    n.chn = c;
    return n;
}

// The corner network as the stage expects it: a 24 x 8 three-plane input and
// three vector outputs of 2, 4 and 8 elements; other shapes for the cases that
// need them.
wk::ModelSpec onet_spec(const std::string& behaviour, std::vector<wk::Node> dst = {},
                        wk::Node src = node(SVP_BLOB_TYPE_U8, 24, 8, 3)) {
    // An empty list selects the default three vectors, so this helper cannot describe a network
    // without outputs.
    if (dst.empty()) {
        dst = {node(SVP_BLOB_TYPE_VEC_S32, 2, 1, 1), node(SVP_BLOB_TYPE_VEC_S32, 4, 1, 1),
               node(SVP_BLOB_TYPE_VEC_S32, 8, 1, 1)};
    }
    wk::ModelSpec spec;
    spec.behaviour = behaviour;
    spec.name = "corner points for tests";
    spec.tmp_buf_size = 256;
    wk::Segment seg;
    seg.src = {src};
    seg.dst = dst;
    spec.segments = {seg};
    return spec;
}

// A loaded corner network and a run-once record set up on it.
class OnetNet {
public:
    // A constructor cannot return a failure, and gtest's ASSERT macros do not compile in one. The
    // load status is therefore stored, and each test must assert loaded() and then init() before
    // it runs the stage on rec.
    explicit OnetNet(const wk::ModelSpec& spec) : behaviour_(spec.behaviour) {
        const std::string dir = std::string(LPR_TEST_BINARY_DIR) + "/geometry_models";
        // The result is ignored because the directory normally exists after the first test; if it
        // really cannot be made, the write_file check below fails.
        mkdir(dir.c_str(), 0755);
        // The behaviour string names the model file and also keys the scripts, so networks that
        // exist at the same time need different strings.
        const std::string path = dir + "/" + spec.behaviour + ".wk";
        EXPECT_TRUE(wk::write_file(path, spec));
        // The destructor hands this record to the unload and free calls even after a failed load,
        // so it must start as zeros and not as stray stack bytes.
        memset(&model_, 0, sizeof(model_));
        testing::internal::CaptureStdout();
        load_status_ = vexo_load_NNIE_MODEL_LPR(path.c_str(), &model_, 0);
        testing::internal::GetCapturedStdout();
        memset(&rec, 0, sizeof(rec));
        // rec gets copies of the model descriptors, while model_ stays the owner: the destructor
        // releases the model through model_ once and not a second time through rec.
        rec.stModel = model_.stModel;
        rec.stModelImage = model_.stModelImage;
        mpi_emul::clear_script(behaviour_);
    }
    // Releases in the reverse order of set-up: the record built on the model, then the model, then
    // the memory it was loaded into. This also runs when init() was refused or not reached, with
    // rec partly filled or still zero.
    ~OnetNet() {
        SvpSampleWkDeinit(&rec);
        HI_MPI_SVP_NNIE_UnloadModel(&model_.stModel);
        SvpSampleMemFree(&model_.stModelImage);
    }
    bool loaded() const { return load_status_ == HI_SUCCESS; }
    HI_S32 init() { return onet_init(&rec, &cfg); }
    // The next forwards answer these outputs (Q12 values per node).
    void script(const std::vector<std::vector<int32_t>>& outputs) {
        // Clearing first makes the new list stand alone, so a test can call script() again between
        // two runs and get the new answers.
        mpi_emul::clear_script(behaviour_);
        mpi_emul::script_outputs(behaviour_, outputs);
    }
    std::vector<std::vector<int32_t>> last_inputs() const { return mpi_emul::last_inputs(behaviour_); }

    // Public because the tests pass rec straight to the stage functions and read cfg after init().
    hiSVP_WK_PARAM_RUNONCE_S rec;
    hiSVP_WK_CFG_S cfg{};

private:
    std::string behaviour_;
    VEXO_NNIE_MODEL_S model_;
    HI_S32 load_status_ = -1;
};

// A three-plane U8 crop in host memory, laid out as the pipeline's crop blob:
// planes of height rows of stride bytes.
struct CropBlob {
    // blob.u64VirAddr points into this vector. A copied CropBlob would still point at the
    // original's bytes, and the object must outlive each stage call that uses its blob.
    std::vector<unsigned char> data;
    hiSVP_BLOB_S blob{};
    CropBlob(uint32_t w, uint32_t h, uint32_t stride, uint32_t chn = 3) : data(size_t(stride) * h * chn) {
        // Neighbouring bytes differ by 4 or 5 (0, 4, 9, 13, ...), and the row padding is filled as
        // well. A copy that steps by the wrong stride therefore picks up visibly different values.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 37u) >> 3);
        blob.enType = SVP_BLOB_TYPE_U8;
        blob.u32Num = 1;
        blob.u32Chn = chn;
        blob.u32Width = w;
        blob.u32Height = h;
        blob.u32Stride = stride;
        blob.u64VirAddr = reinterpret_cast<uintptr_t>(data.data());
    }
};

// Outputs with plate score `score` (Q12), regressions `reg` and corner fractions `pts`.
std::vector<std::vector<int32_t>> outputs(int32_t score, std::vector<int32_t> reg = {0, 0, 0, 0},
                                          std::vector<int32_t> pts = {0, 0, kQ12One, 0, kQ12One, kQ12One, 0,
                                                                      kQ12One}) {
    // Element 0 is the complement, so the pair adds up to 1.0 and element 1 is the score. The
    // default pts are x, y pairs for (0,0), (1,0), (1,1), (0,1), which go round the crop from the
    // top left.
    return {{kQ12One - score, score}, reg, pts};
}

// Resets the emulator around each test and checks that the stage's three global box lists end up
// empty. A test that fills those lists by hand must clear them itself. TearDown runs after the
// test body's locals are destroyed, so an OnetNet has already released its memory by then.
class GeometryOnet : public ::testing::Test {
protected:
    void SetUp() override { mpi_emul::reset(); }
    void TearDown() override {
        mpi_emul::reset();
        EXPECT_TRUE(onet_boxes_in.empty());
        EXPECT_TRUE(onet_boxes_work.empty());
        EXPECT_TRUE(onet_boxes_out.empty());
    }
};

// The array references fix the count at four and let callers pass brace lists. Corners are
// compared in the order in which the network gives its x, y pairs.
void expect_corners(const FaceInfo& f, const float (&x)[4], const float (&y)[4]) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(f.px[k], x[k]) << "corner " << k;
        EXPECT_FLOAT_EQ(f.py[k], y[k]) << "corner " << k;
    }
}

} // namespace

TEST_F(GeometryOnet, InitFillsConfigurationAndFlushesTaskMemory) {
    // Counted before the network exists, so the comparison after the inner scope covers loading,
    // init() and the destructor together.
    const size_t blocks = mpi_emul::mmz_live_count();
    {
        OnetNet net(onet_spec("geometry_onet_init"));
        ASSERT_TRUE(net.loaded());
        mpi_emul::clear_call_log();
        ASSERT_EQ(net.init(), HI_SUCCESS);
        EXPECT_EQ(net.cfg.pszModelFile, nullptr);
        EXPECT_EQ(net.cfg.u32MaxInputNum, 10u);
        EXPECT_EQ(net.cfg.u32MaxRoiNum, 0u);
        EXPECT_NE(net.rec.astForwardCtrl[0].stTskBuf.u64VirAddr, 0u);
        const std::vector<mpi_emul::CallRecord> log = mpi_emul::call_log();
        ASSERT_FALSE(log.empty());
        // The flush has to be the last call of the set-up, after the allocations, so that it
        // covers the finished task memory.
        EXPECT_EQ(log.back().call, mpi_emul::Call::MmzFlushCache);
        EXPECT_EQ(log.back().status, 0);
    }
    EXPECT_EQ(mpi_emul::mmz_live_count(), blocks);

    // A refused set-up is returned at once, without a flush.
    OnetNet net(onet_spec("geometry_onet_init"));
    ASSERT_TRUE(net.loaded());
    mpi_emul::clear_call_log();
    // Armed after the load, so the first allocation to fail is the one made by init() and not one
    // made by the loader.
    mpi_emul::mmz_fail_nth_alloc(1);
    EXPECT_EQ(net.init(), HI_ERR_SYS_NOMEM);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFlushCache), 0u);
}

// A fraction f lands at f * 201 - 1 across and f * 61 - 1 down, because the 200 x 60 box is
// measured inclusively. So 0 gives -1, 1 gives 200 or 60, and 0.5 across gives 99.5.
TEST_F(GeometryOnet, CornerFractionsMapOntoTheCropGrownByOnePixel) {
    OnetNet net(onet_spec("geometry_onet_corners"));
    ASSERT_TRUE(net.loaded());
    ASSERT_EQ(net.init(), HI_SUCCESS);
    CropBlob crop(200, 60, 208);

    net.script(outputs(41));
    const size_t blocks = mpi_emul::mmz_live_count();
    // Clears the log after set-up and scripting, so the exact call counts below belong to this one
    // run.
    mpi_emul::clear_call_log();
    std::vector<FaceInfo> pts = onet_get_points(&crop.blob, &net.rec);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_FLOAT_EQ(pts[0].score, 41.0f / 4096.0f);
    EXPECT_EQ(pts[0].x1, 0.0f);
    EXPECT_EQ(pts[0].y1, 0.0f);
    EXPECT_EQ(pts[0].x2, 200.0f);
    EXPECT_EQ(pts[0].y2, 60.0f);
    expect_corners(pts[0], {-1, 200, 200, -1}, {-1, -1, 60, 60});
    // One temporary blob, given back; its flush and one flush per output blob.
    EXPECT_EQ(mpi_emul::mmz_live_count(), blocks);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzAlloc), 1u);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFree), 1u);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFlushCache), 4u);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 1u);

    // Regressions move the box by fractions of its inclusive size; the corners stay.
    net.script(outputs(2048, {1024, -410, 0, 205}, {2048, 1024, 4096, 0, 3072, 4096, 0, 2048}));
    // Here 1024 is 0.25, so x1 = 0.25 * 201 = 50.25, and 205 moves y2 to about 63.05. The corners
    // are still taken from the box before regression: corner 1 with fraction 1 stays at x = 200
    // although x1 has moved.
    pts = onet_get_points(&crop.blob, &net.rec);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_FLOAT_EQ(pts[0].reg[0], 0.25f);
    EXPECT_FLOAT_EQ(pts[0].x1, 0.25f * 201);
    EXPECT_FLOAT_EQ(pts[0].y1, -410.0f / 4096 * 61);
    EXPECT_FLOAT_EQ(pts[0].x2, 200.0f);
    EXPECT_FLOAT_EQ(pts[0].y2, 60 + 205.0f / 4096 * 61);
    expect_corners(pts[0], {0.5f * 201 - 1, 200, 0.75f * 201 - 1, -1}, {0.25f * 61 - 1, -1, 60, 0.5f * 61 - 1});
}

TEST_F(GeometryOnet, PlateScoreMustExceedOneHundredth) {
    OnetNet net(onet_spec("geometry_onet_score"));
    ASSERT_TRUE(net.loaded());
    ASSERT_EQ(net.init(), HI_SUCCESS);
    CropBlob crop(120, 40, 128);
    // A threshold of 0.01 lies at 40.96 in Q12, so 40 and 41 are the closest raw values on either
    // side of it.
    struct Case {
        std::vector<int32_t> node0;
        size_t kept;
    } cases[] = {
        {{0, 40}, 0},          // 0.009766
        {{0, 41}, 1},          // 0.010010
        {{0, 4096}, 1},
        {{0, 0}, 0},
        {{0, -5000}, 0},
        {{4096, 40}, 0},       // element 0 is not the plate score
        {{0x7FFFFFFF, 0}, 0},
    };
    for (const Case& c : cases) {
        // Node 0 is written out and not built with outputs(), which would tie element 0 to the
        // score and rule out pairs such as {4096, 40}.
        net.script({c.node0, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}});
        EXPECT_EQ(onet_get_points(&crop.blob, &net.rec).size(), c.kept) << c.node0[0] << "," << c.node0[1];
    }
}

TEST_F(GeometryOnet, SecondCallHoldsNoBoxOfTheFirst) {
    OnetNet net(onet_spec("geometry_onet_twice"));
    ASSERT_TRUE(net.loaded());
    ASSERT_EQ(net.init(), HI_SUCCESS);
    CropBlob big(200, 60, 208);
    // The second crop is smaller than the first, so a box left over from the first call would show
    // up as x2 = 200 or as a second entry.
    CropBlob small(100, 30, 112);

    net.script(outputs(3000));
    ASSERT_EQ(onet_get_points(&big.blob, &net.rec).size(), 1u);
    // With all fractions at 1.0 the four corners fall on one point: 101 - 1 = 100 across and 31 -
    // 1 = 30 down.
    net.script(outputs(3000, {0, 0, 0, 0}, {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096}));
    std::vector<FaceInfo> pts = onet_get_points(&small.blob, &net.rec);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].x2, 100.0f);
    EXPECT_EQ(pts[0].y2, 30.0f);
    expect_corners(pts[0], {100, 100, 100, 100}, {30, 30, 30, 30});

    // Raw score 10 is about 0.0024 and below the threshold, so a box in this result could come
    // only from an earlier call.
    net.script(outputs(10));
    EXPECT_TRUE(onet_get_points(&big.blob, &net.rec).empty());
}

TEST_F(GeometryOnet, NetworkInputIsTheScaledCrop) {
    OnetNet net(onet_spec("geometry_onet_input"));
    ASSERT_TRUE(net.loaded());
    ASSERT_EQ(net.init(), HI_SUCCESS);
    // Crop rows longer than the image (stride 224 for 200 pixels): the copy
    // into the temporary blob must follow both strides.
    CropBlob crop(200, 60, 224);
    net.script(outputs(41));
    ASSERT_EQ(onet_get_points(&crop.blob, &net.rec).size(), 1u);

    // Reference: the crop packed at the temporary blob's stride, then scaled.
    const int tmp_stride = 208;
    // Planes of 60 rows of 208 bytes, 208 being 200 rounded up to a multiple of 16. Plane 1 thus
    // starts at byte 12480 here but at 13440 in the crop, whose rows are 224 bytes long.
    std::vector<unsigned char> packed(size_t(tmp_stride) * 60 * 3, 0);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 60; ++y)
            memcpy(&packed[size_t(c) * 60 * tmp_stride + size_t(y) * tmp_stride], &crop.data[size_t(c) * 60 * 224 + size_t(y) * 224],
                   200);
    std::vector<unsigned char> want(size_t(32) * 8 * 3, 0);  // input stride align(24) = 32
    // The reference is computed by my_resize_image and not stored, so this test is about strides,
    // plane order and the copy. Fixed results are held by the hashes in
    // NetworkInputBytesArePinned.
    my_resize_image(200, 60, 3, packed.data(), tmp_stride, 24, 8, 3, want.data(), 32);

    const std::vector<std::vector<int32_t>> in = net.last_inputs();
    ASSERT_EQ(in.size(), 1u);
    // The recorded input carries no row padding: 24 * 8 * 3 = 576 values.
    ASSERT_EQ(in[0].size(), 24u * 8 * 3);
    // The two sides are indexed differently, with rows of 24 in the record and of 32 in want.
    // Plane 1, row 2, column 3 is element 243 of the record and byte 323 of want.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(in[0][size_t(c) * 8 * 24 + y * 24 + x], want[size_t(c) * 8 * 32 + y * 32 + x])
                    << c << "," << y << "," << x;
}

// Whatever step fails, the temporary blob must be given back and the result must be empty. The
// baselines are taken after init(), so they include the memory that the network itself holds.
TEST_F(GeometryOnet, FailedRunsFreeTheTemporaryBlobAndGiveNoPoints) {
    OnetNet net(onet_spec("geometry_onet_fail"));
    ASSERT_TRUE(net.loaded());
    ASSERT_EQ(net.init(), HI_SUCCESS);
    CropBlob crop(200, 60, 208);
    net.script(outputs(3000));
    const size_t blocks = mpi_emul::mmz_live_count();
    const uint64_t bytes = mpi_emul::mmz_live_bytes();

    struct Case {
        mpi_emul::Call call;
        const char* out;
    } cases[] = {
        {mpi_emul::Call::Forward, "Error(0xa0338003): CNN_Forward failed!"},
        {mpi_emul::Call::Query, "Error(0xa0338003): query failed!"},
    };
    for (const Case& c : cases) {
        // The reset comes before the failure is armed and restarts the call counts, which is why
        // each case can expect exactly one allocation and one free.
        mpi_emul::reset();
        mpi_emul::fail_nth(c.call, 1, HI_ERR_SVP_NNIE_ILLEGAL_PARAM);
        testing::internal::CaptureStdout();
        const std::vector<FaceInfo> pts = onet_get_points(&crop.blob, &net.rec);
        // The messages end without a newline, so the buffered text is pushed out before the
        // capture is read and compared as a whole.
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_TRUE(pts.empty());
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzAlloc), 1u);
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFree), 1u);
        EXPECT_EQ(mpi_emul::mmz_live_count(), blocks);
        EXPECT_EQ(mpi_emul::mmz_live_bytes(), bytes);
    }

    // The temporary blob cannot be had: no forward, no points.
    mpi_emul::reset();
    // The temporary blob is the one allocation of a run, so failing the first allocation hits
    // exactly that blob.
    mpi_emul::mmz_fail_nth_alloc(1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(onet_get_points(&crop.blob, &net.rec).empty());
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 is a prefix test. The line number that follows the prefix is left
    // open, so edits to the stage do not break this check.
    EXPECT_EQ(err.rfind("[File]:nnie_lpr/onet_main, [Line]:", 0), 0u) << err;
    EXPECT_NE(err.find(", [Error]: malloc blob mem failed!\n"), std::string::npos) << err;
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u);
    EXPECT_EQ(mpi_emul::mmz_live_count(), blocks);

    // The run reports what went wrong.
    mpi_emul::reset();
    mpi_emul::mmz_fail_nth_alloc(1);
    // onet_run_boxes is called directly from here on, so the test supplies the input box itself,
    // the whole 200 x 60 crop with score 1, and pads it before the first run.
    onet_boxes_in.push_back(FaceInfo{0, 0, 200, 60, 1, {0}, {0}, {0}});
    onet_pad_boxes(200, 60);
    testing::internal::CaptureStderr();
    // The status tells the outcomes apart: a failed allocation passes on its own error code, a
    // failed forward gives -1, and a finished run gives 1, not HI_SUCCESS.
    EXPECT_EQ(onet_run_boxes(onet_boxes_in, &crop.blob, 0.01, 'o', &net.rec, nullptr), HI_ERR_SYS_NOMEM);
    testing::internal::GetCapturedStderr();
    mpi_emul::fail_nth(mpi_emul::Call::Forward, 1, HI_ERR_SVP_NNIE_ILLEGAL_PARAM);
    testing::internal::CaptureStdout();
    EXPECT_EQ(onet_run_boxes(onet_boxes_in, &crop.blob, 0.01, 'o', &net.rec, nullptr), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(onet_run_boxes(onet_boxes_in, &crop.blob, 0.01, 'o', &net.rec, nullptr), 1);
    EXPECT_EQ(onet_boxes_out.size(), 1u);
    // Another stage letter runs the network but decodes nothing.
    EXPECT_EQ(onet_run_boxes(onet_boxes_in, &crop.blob, 0.01, 'r', &net.rec, nullptr), 1);
    // The run before left one box in this list. Finding it empty shows that a run drops old
    // results even when it decodes nothing.
    EXPECT_TRUE(onet_boxes_out.empty());
    // The lists were filled by hand, and TearDown requires them to be empty.
    onet_boxes_in.clear();
    onet_boxes_work.clear();
    EXPECT_EQ(mpi_emul::mmz_live_count(), blocks);
}

TEST_F(GeometryOnet, BusyAnswersArePolledUntilFinished) {
    OnetNet net(onet_spec("geometry_onet_busy"));
    ASSERT_TRUE(net.loaded());
    ASSERT_EQ(net.init(), HI_SUCCESS);
    CropBlob crop(120, 40, 128);
    net.script(outputs(3000));
    mpi_emul::set_busy_answers(2);
    EXPECT_EQ(onet_get_points(&crop.blob, &net.rec).size(), 1u);
    // Two busy answers and then the finished one make three queries.
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Query), 3u);
    for (const mpi_emul::CallRecord& r : mpi_emul::call_log())
        if (r.call == mpi_emul::Call::Query) {
            EXPECT_NE(r.detail.find("core=0"), std::string::npos) << r.detail;
        }
}

// A crop needs at least two pixels in both directions. The sizes fail by width alone, by height
// alone and by both, and the refusal must come before the temporary blob is allocated.
TEST_F(GeometryOnet, CropsBelowTwoPixelsAreRefusedBeforeAnyRun) {
    OnetNet net(onet_spec("geometry_onet_tiny"));
    ASSERT_TRUE(net.loaded());
    ASSERT_EQ(net.init(), HI_SUCCESS);
    net.script(outputs(3000));
    const uint32_t sizes[][2] = {{1, 40}, {120, 1}, {0, 0}, {0, 40}, {2, 1}};
    for (const auto& s : sizes) {
        // The stride stays at 128 for all sizes. With a height of 0 the pixel vector is empty, so
        // the blob's address may then be null.
        CropBlob crop(s[0], s[1], 128);
        mpi_emul::reset();
        EXPECT_TRUE(onet_get_points(&crop.blob, &net.rec).empty()) << s[0] << " x " << s[1];
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzAlloc), 0u);
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u);
    }
    CropBlob two(2, 2, 16);  // the smallest crop the scaler takes
    EXPECT_EQ(onet_get_points(&two.blob, &net.rec).size(), 1u);
}

TEST_F(GeometryOnet, OutputNodesAreReadByTypeAndUpToTheirSize) {
    CropBlob crop(200, 60, 208);
    const int32_t q = kQ12One;
    {  // node 0 not a vector: no score, no points
        // The node has the right size but the plain S32 type, so its score of 3000 must not be
        // read.
        OnetNet net(onet_spec("geometry_onet_s32", {node(SVP_BLOB_TYPE_S32, 2, 1, 1), node(SVP_BLOB_TYPE_VEC_S32, 4, 1, 1),
                                                    node(SVP_BLOB_TYPE_VEC_S32, 8, 1, 1)}));
        ASSERT_TRUE(net.loaded());
        ASSERT_EQ(net.init(), HI_SUCCESS);
        net.script(outputs(3000));
        EXPECT_TRUE(onet_get_points(&crop.blob, &net.rec).empty());
    }
    {  // wider nodes: only the first 2, 4 and 8 elements count
        OnetNet net(onet_spec("geometry_onet_wide", {node(SVP_BLOB_TYPE_VEC_S32, 5, 1, 1), node(SVP_BLOB_TYPE_VEC_S32, 7, 1, 1),
                                                     node(SVP_BLOB_TYPE_VEC_S32, 12, 1, 1)}));
        ASSERT_TRUE(net.loaded());
        ASSERT_EQ(net.init(), HI_SUCCESS);
        // The surplus elements hold 99.0, which would throw the box or the corners far off if it
        // were read. The expected result is the same as for nodes of the normal width.
        net.script({{0, 3000, 99 * q, 99 * q, 99 * q},
                    {0, 0, 0, 0, 99 * q, 99 * q, 99 * q},
                    {0, 0, q, 0, q, q, 0, q, 99 * q, 99 * q, 99 * q, 99 * q}});
        const std::vector<FaceInfo> pts = onet_get_points(&crop.blob, &net.rec);
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(pts[0].x1, 0.0f);
        EXPECT_EQ(pts[0].x2, 200.0f);
        expect_corners(pts[0], {-1, 200, 200, -1}, {-1, -1, 60, 60});
    }
    {  // narrower nodes, corner node of another type: missing values read as 0
        OnetNet net(onet_spec("geometry_onet_narrow", {node(SVP_BLOB_TYPE_VEC_S32, 2, 1, 1), node(SVP_BLOB_TYPE_VEC_S32, 2, 1, 1),
                                                       node(SVP_BLOB_TYPE_S32, 8, 1, 1)}));
        ASSERT_TRUE(net.loaded());
        ASSERT_EQ(net.init(), HI_SUCCESS);
        net.script({{0, 3000}, {q, q}, {q, q, q, q, q, q, q, q}});
        const std::vector<FaceInfo> pts = onet_get_points(&crop.blob, &net.rec);
        ASSERT_EQ(pts.size(), 1u);
        // The regression 1.0 moves x1 by the full inclusive width, 0 + 201, while the missing
        // third value leaves x2 at 200. The box is kept although x1 now lies beyond x2.
        EXPECT_FLOAT_EQ(pts[0].x1, 201.0f);  // reg 1 for x1, nothing for x2
        EXPECT_EQ(pts[0].x2, 200.0f);
        expect_corners(pts[0], {-1, -1, -1, -1}, {-1, -1, -1, -1});
    }
    {  // only two output nodes
        OnetNet net(onet_spec("geometry_onet_two", {node(SVP_BLOB_TYPE_VEC_S32, 2, 1, 1), node(SVP_BLOB_TYPE_VEC_S32, 4, 1, 1)}));
        ASSERT_TRUE(net.loaded());
        ASSERT_EQ(net.init(), HI_SUCCESS);
        net.script({{0, 3000}, {0, 0, 0, 0}});
        const std::vector<FaceInfo> pts = onet_get_points(&crop.blob, &net.rec);
        ASSERT_EQ(pts.size(), 1u);
        // Without a third node the fractions count as 0, and 0 * 201 - 1 gives -1 for each
        // coordinate.
        expect_corners(pts[0], {-1, -1, -1, -1}, {-1, -1, -1, -1});
    }
}

// Three crop planes do not fit a one-plane input, so the run must stop before the forward. The
// one-plane crop then passes on the same network, which shows that the plane count was the reason.
TEST_F(GeometryOnet, InputWithFewerPlanesThanTheCropIsNotWritten) {
    OnetNet net(onet_spec("geometry_onet_gray", {}, node(SVP_BLOB_TYPE_U8, 24, 8, 1)));
    ASSERT_TRUE(net.loaded());
    ASSERT_EQ(net.init(), HI_SUCCESS);
    net.script(outputs(3000));
    CropBlob crop(200, 60, 208);
    EXPECT_TRUE(onet_get_points(&crop.blob, &net.rec).empty());
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u);
    CropBlob gray(200, 60, 208, 1);
    EXPECT_EQ(onet_get_points(&gray.blob, &net.rec).size(), 1u);
}

TEST_F(GeometryOnet, NetworkInputBytesArePinned) {
    // The network input as the forward sees it (the crop copied into the
    // temporary blob, then scaled), hashed with 64-bit FNV-1a.
    struct Case {
        uint32_t w, h, stride, in_w, in_h;
        uint64_t hash;
    } cases[] = {
        {286, 126, 288, 128, 64, 0x40c7158db117840dull},  // a plate crop into the corner network's input
        {37, 23, 48, 128, 64, 0x503110816ca17029ull},     // a small crop, enlarged
        {301, 97, 320, 127, 63, 0x971a1fb37ef48018ull},   // odd sizes
    };
    // Gives each case its own behaviour string, and with it its own model file and script.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        OnetNet net(onet_spec("geometry_onet_pinned" + std::to_string(n++), {}, node(SVP_BLOB_TYPE_U8, c.in_w, c.in_h, 3)));
        ASSERT_TRUE(net.loaded());
        ASSERT_EQ(net.init(), HI_SUCCESS);
        net.script(outputs(3000));
        CropBlob crop(c.w, c.h, c.stride);
        ASSERT_EQ(onet_get_points(&crop.blob, &net.rec).size(), 1u);
        const std::vector<std::vector<int32_t>> in = net.last_inputs();
        ASSERT_EQ(in.size(), 1u);
        // This is the FNV-1a offset basis, and the factor in the loop is the 64-bit FNV prime.
        uint64_t h = 14695981039346656037ull;
        for (int32_t v : in[0]) {
            // The inputs are U8 samples widened to 32 bits, so for values 0 to 255 one step per
            // element equals hashing the plain bytes. The multiplication relies on unsigned
            // wrap-around modulo 2^64.
            h ^= static_cast<uint32_t>(v);
            h *= 1099511628211ull;
        }
        // A mismatch prints the new hash in hex. Any change to the copy, the scaling or the plane
        // order shows up here, even a rounding change in a single sample.
        EXPECT_EQ(h, c.hash) << "got 0x" << std::hex << h;
    }
}

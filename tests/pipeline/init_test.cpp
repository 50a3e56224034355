// Set-up and release of the plate pipeline object. Every test here passes
// whether or not an earlier test of the same process loaded the models.
#include <gtest/gtest.h>

#include "nnie_model_lpr.h"
#include "nnie_sfd_lpr.h"
#include "pipeline/pipeline_fixture.h"

using namespace pipe_test;

namespace {

const PlateModels& models() {
    static PlateModels m;
    return m;
}

class PipelineInit : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(models().ok());
        mpi_emul::reset();
        // Load the registry's models (once per process) so that what a set-up
        // takes and gives back can be counted against a stable baseline.
        ZeroedPipeline warm;
        capture([&] { warm->init(nullptr, models().dir(), 0); });
        warm->release();
        baseline_ = mpi_emul::mmz_live_count();
        mpi_emul::reset();
    }
    void TearDown() override { mpi_emul::reset(); }
    size_t baseline_ = 0;
};

TEST_F(PipelineInit, FreshObjectReleasesNothing) {
    ZeroedPipeline p;
    p->release();
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFree), 0u);
    EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);

    // Value-initialised over stale bytes: the blobs the member block's
    // constructor leaves alone are zero all the same, so nothing is freed.
    alignas(NNIE_SFD_LPR) unsigned char mem[sizeof(NNIE_SFD_LPR)];
    std::memset(mem, 0xAB, sizeof mem);
    NNIE_SFD_LPR* q = new (mem) NNIE_SFD_LPR();
    for (const hiSVP_BLOB_S* b : {&q->m_frameBlob, &q->m_cropBlob, &q->m_plateBlob}) {
        EXPECT_EQ(b->u64PhyAddr, 0u);
        EXPECT_EQ(b->u64VirAddr, 0u);
    }
    q->release();
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFree), 0u);
    EXPECT_EQ(rt::free_stats().refused, 0u);
}

TEST_F(PipelineInit, SetsUpBlobsAndNetsAndReleasesThem) {
    ZeroedPipeline p;
    int32_t ret = -1;
    const Output o = capture([&] { ret = p->init(nullptr, models().dir(), 1); });
    ASSERT_EQ(ret, 0) << o.out << o.err;
    EXPECT_EQ(count(o.out, "---init area:0\n"), 1u);
    EXPECT_EQ(count(o.out, "---read wk file:"), 0u);

    struct Want {
        const hiSVP_BLOB_S* blob;
        uint32_t w, h, stride, bytes;
    } wants[] = {
        {&p->m_frameBlob, 1920, 1080, 1920, 6266880},
        {&p->m_cropBlob, 1920, 1080, 1920, 6266880},
        {&p->m_plateBlob, 168, 56, 176, 29568},
    };
    for (const Want& w : wants) {
        EXPECT_EQ(w.blob->enType, SVP_BLOB_TYPE_U8);
        EXPECT_EQ(w.blob->u32Num, 1u);
        EXPECT_EQ(w.blob->u32Chn, 3u);
        EXPECT_EQ(w.blob->u32Width, w.w);
        EXPECT_EQ(w.blob->u32Height, w.h);
        EXPECT_EQ(w.blob->u32Stride, w.stride);
        uint32_t size = 0;
        EXPECT_TRUE(rt::live_block_at(w.blob->u64VirAddr, &size));
        EXPECT_EQ(size, w.bytes);
    }
    // No test image: the frame blob holds what the platform gave it.
    EXPECT_EQ(blob_bytes(p->m_frameBlob)[0], 0xA5);
    // The detector runs on the core it was given, the character reader on core 0.
    EXPECT_EQ(p->m_sfdNet.stForwardCtrl.enNnieId, SVP_NNIE_ID_1);
    EXPECT_EQ(p->m_ocrNet.stForwardCtrl.enNnieId, SVP_NNIE_ID_0);
    EXPECT_EQ(p->m_sfdNet.astSrc[0].u32Width, 460u);
    EXPECT_EQ(p->m_sfdNet.astSrc[0].u32Height, 350u);
    EXPECT_EQ(p->m_ocrCfg.u32MaxInputNum, 10u);
    EXPECT_EQ(p->m_sfdNet.pvSsdAssist, nullptr);
    EXPECT_GT(mpi_emul::mmz_live_count(), baseline_);

    p->release();
    EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);
    EXPECT_EQ(rt::free_stats().refused, 0u);
    // A second release gives back nothing twice.
    p->release();
    EXPECT_EQ(rt::free_stats().refused, 0u);
    EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);
}

TEST_F(PipelineInit, TestImageIsReadIntoTheFrameOrSkipped) {
    TempDir dir;
    const std::string raw = dir.path() + "/test.raw";
    std::vector<uint8_t> data(6220800);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 253);
    rt::write_bytes(raw, data);
    {
        ZeroedPipeline p;
        ASSERT_EQ(p->init(raw.c_str(), models().dir(), 0), 0);
        const uint8_t* f = blob_bytes(p->m_frameBlob);
        EXPECT_EQ(std::memcmp(f, data.data(), 1920), 0);
        EXPECT_EQ(std::memcmp(f + 2 * 1920 * 1080, data.data() + 2 * 1920 * 1080, 1920), 0);
        EXPECT_EQ(p->m_frameBlob.u32Stride, 1920u);
        EXPECT_EQ(p->m_plateBlob.u32Stride, 176u);
        p->release();
    }
    {
        const std::string missing = dir.path() + "/missing.raw";
        ZeroedPipeline p;
        int32_t ret = -1;
        const Output o = capture([&] { ret = p->init(missing.c_str(), models().dir(), 0); });
        EXPECT_EQ(ret, 0);
        EXPECT_TRUE(has_error_line(o.err, "nnie_lpr/nnie_sfd_lpr", "open file(" + missing + ") failed!")) << o.err;
        p->release();
    }
    EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);
}

TEST_F(PipelineInit, DirectoryThatCannotTakeTheLongestFileNameIsRefused) {
    TempDir base;
    // 91 characters, plus the 36 of the longest file name and the terminator: 128.
    const std::string fits = rt::make_dir_of_length(base.path(), 91);
    ASSERT_EQ(fits.size(), 91u);
    for (const char* f : {"/sfd_detect_3519a_chip_lpr.wk", "/onet_pts_3519a_chip_lpr.wk",
                          "/yolov2_ocr_3519a_chip_lpr.wk", "/israel_yolov2_ocr_3519a_chip_lpr.wk"}) {
        std::filesystem::copy_file(std::string(models().dir()) + f, fits + f);
    }
    {
        ZeroedPipeline p;
        EXPECT_EQ(p->init(nullptr, fits.c_str(), 0), 0);
        p->release();
    }
    const std::string too_long = rt::make_dir_of_length(base.path(), 92);
    ASSERT_EQ(too_long.size(), 92u);
    for (const char* dir : {too_long.c_str(), static_cast<const char*>(nullptr)}) {
        ZeroedPipeline p;
        const uint64_t allocs = mpi_emul::mmz_alloc_count();
        int32_t ret = 0;
        const Output o = capture([&] { ret = p->init(nullptr, dir, 0); });
        EXPECT_NE(ret, 0);
        EXPECT_EQ(mpi_emul::mmz_alloc_count(), allocs) << "nothing is taken";
        EXPECT_EQ(o.out, "");
        p->release();
    }
    EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);
}

TEST_F(PipelineInit, EveryRefusedAllocationFailsInitAndReleaseGivesAllBack) {
    uint64_t allocs = 0;
    {
        ZeroedPipeline p;
        const uint64_t before = mpi_emul::mmz_alloc_count();
        capture([&] { ASSERT_EQ(p->init(nullptr, models().dir(), 0), 0); });
        allocs = mpi_emul::mmz_alloc_count() - before;
        p->release();
    }
    // Three image blobs, then per one-segment net a temporary buffer, a task
    // buffer and its blobs, and the same for the run-once net.
    ASSERT_GE(allocs, 3u + 3u * 3u);
    for (uint64_t k = 1; k <= allocs; ++k) {
        mpi_emul::reset();
        ZeroedPipeline p;
        mpi_emul::mmz_fail_nth_alloc(static_cast<int>(k));
        int32_t ret = 0;
        const Output o = capture([&] { ret = p->init(nullptr, models().dir(), 0); });
        EXPECT_NE(ret, 0) << "allocation " << k;
        if (k <= 3) {
            EXPECT_EQ(ret, -1) << "image blob " << k;
        }
        if (k == 1) {
            EXPECT_EQ(count(o.out, "---malloc pstBlob mmz faild...\n"), 1u);
        }
        if (k == 2 || k == 3) {
            EXPECT_EQ(count(o.out, "---malloc pstBlob2 mmz faild...\n"), 1u) << k;
        }
        const size_t frees_before = mpi_emul::call_count(mpi_emul::Call::MmzFree);
        p->release();
        if (k == 2) {
            // Only the frame blob was taken.
            EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFree) - frees_before, 1u);
        }
        EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_) << "allocation " << k;
        EXPECT_EQ(rt::free_stats().refused, 0u) << "allocation " << k;
    }
}

TEST_F(PipelineInit, FirstFailingNetworkSetUpGivesItsStatus) {
    // One task-size query per network: detector, corner points, characters.
    for (int n = 1; n <= 3; ++n) {
        mpi_emul::reset();
        ZeroedPipeline p;
        const int32_t status = HI_ERR_SVP_NNIE_NOMEM + n;
        mpi_emul::fail_nth(mpi_emul::Call::GetTskBufSize, n, status);
        int32_t ret = 0;
        capture([&] { ret = p->init(nullptr, models().dir(), 0); });
        EXPECT_EQ(ret, status) << "network " << n;
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::GetTskBufSize), static_cast<size_t>(n));
        p->release();
        EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);
    }
}

}  // namespace

// A pipeline whose area reads another class count than the character file the
// registry serves it (an area outside 0, 3, 4 and 5 reads 12 classes from the
// 72-class file) is refused, but the file's model stays loaded: it serves the
// pipelines of the other areas.
TEST_F(PipelineInit, AreaOfAnotherClassCountIsRefusedWithoutUnloadingTheSharedModel) {
    ZeroedPipeline odd;
    odd->m_area = 7;
    int32_t ret = 0;
    const Output o = capture([&] { ret = odd->init(nullptr, models().dir(), 0); });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(count(o.out, "cannot serve the character reader"), 1u) << o.out;
    odd->release();
    EXPECT_TRUE(lpr_model_loaded(get_lpr_model(LPR_MODEL_KIND_OCR, 0)));

    ZeroedPipeline area0;
    const Output again = capture([&] { ret = area0->init(nullptr, models().dir(), 0); });
    EXPECT_EQ(ret, 0) << again.out;
    EXPECT_EQ(count(again.out, "---read wk file:"), 0u);
    area0->release();
}

// Reading .wk files into MMZ and loading them.
#include <cstring>

#include "concat_SvpSampleNetCom.h"
#include "runtime_helpers.h"

namespace {

using mpi_emul::Call;

const char kPrefix[] = "[File]:nnie_lpr/concat_SvpSampleNetCom, [Line]:";

// Takes the block and model counts as baselines after the reset. There is no TearDown, so each
// test has to compare against live_ and models_ itself. The records start zeroed, and the files
// live in a temporary directory owned by the fixture.
class RuntimeModelFile : public testing::Test {
protected:
    void SetUp() override {
        mpi_emul::reset();
        live_ = mpi_emul::mmz_live_count();
        models_ = mpi_emul::loaded_model_count();
        std::memset(&mem_, 0, sizeof mem_);
        std::memset(&model_, 0, sizeof model_);
    }
    std::string file(const std::string& name) const { return dir_.path() + "/" + name; }

    rt::TempDir dir_;
    size_t live_ = 0;
    size_t models_ = 0;
    hiSVP_MEM_INFO_S mem_;
    VEXO_NNIE_MODEL_S model_;
};

TEST_F(RuntimeModelFile, ReadsTheWholeFileIntoOneBlock) {
    const std::vector<uint8_t> image = wk::encode(rt::detector_spec());
    rt::write_bytes(file("m.wk"), image);
    ASSERT_EQ(SvpSampleReadWK(file("m.wk").c_str(), &mem_), 0);
    EXPECT_EQ(mem_.u32Size, image.size());
    // Exactly one new block: the reader keeps no second buffer once it returns.
    ASSERT_EQ(mpi_emul::mmz_live_count(), live_ + 1);
    const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(mem_.u64VirAddr));
    // Compares the bytes through the virtual address with the encoded image, so a short or shifted
    // read would show even though the size matches.
    EXPECT_EQ(std::memcmp(p, image.data(), image.size()), 0);
    SvpSampleMemFree(&mem_);
    EXPECT_EQ(mpi_emul::mmz_live_count(), live_);
}

TEST_F(RuntimeModelFile, ReaderRefusals) {
    const std::string missing = file("none.wk");
    // The rows follow the order of the checks. The second has both a missing file and no record,
    // and its message names the record, so that test comes before the file is opened.
    struct Case {
        const char* path;
        bool withMem;
        HI_S32 status;
        std::string line;
    } cases[] = {
        {nullptr, true, ERR_SVP_BAD_ARG, ", [Error]: Error(0xa0338003): model file name is null\n"},
        // The status is the bad-argument code; the line names the null-pointer code.
        {missing.c_str(), false, ERR_SVP_BAD_ARG, ", [Error]: Error(0xa0338006): model buf is null\n"},
        {missing.c_str(), true, ERR_SVP_OPEN_FILE,
         ", [Error]: Error(0xa0338043): open model file(" + missing + ") failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        HI_S32 st = 0;
        rt::Output o = rt::capture([&] { st = SvpSampleReadWK(c.path, c.withMem ? &mem_ : nullptr); });
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.rfind(kPrefix, 0), 0u) << o.err;
        EXPECT_NE(o.err.find(c.line), std::string::npos) << o.err;
        // All three refusals happen before any memory is requested.
        EXPECT_EQ(mpi_emul::call_count(Call::MmzAlloc), 0u);
    }
}

TEST_F(RuntimeModelFile, RefusedImageMemoryIsReportedWithoutColon) {
    // The file is valid and readable, which leaves the refused allocation as the only cause of
    // failure.
    rt::write_bytes(file("m.wk"), wk::encode(rt::detector_spec()));
    mpi_emul::mmz_fail_nth_alloc(1);
    HI_S32 st = 0;
    rt::Output o = rt::capture([&] { st = SvpSampleReadWK(file("m.wk").c_str(), &mem_); });
    // The platform's own status is passed through rather than replaced by a general one.
    EXPECT_EQ(st, HI_ERR_SYS_NOMEM);
    EXPECT_EQ(o.err.rfind(kPrefix, 0), 0u);
    EXPECT_NE(o.err.find(", [Error] Error(" + rt::hex(HI_ERR_SYS_NOMEM) + "): Malloc model buf failed!\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(mpi_emul::mmz_live_count(), live_);
}

TEST_F(RuntimeModelFile, LoadsAModelAndKeepsItsImage) {
    rt::write_bytes(file("m.wk"), wk::encode(rt::corner_spec()));
    rt::Output o = rt::capture([&] { EXPECT_EQ(vexo_load_NNIE_MODEL_LPR(file("m.wk").c_str(), &model_, 0), 0); });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(model_.stModel.u32NetSegNum, 1u);
    EXPECT_EQ(model_.stModel.u32TmpBufSize, 2048u);
    EXPECT_EQ(model_.stModel.astSeg[0].u16DstNum, 3u);
    EXPECT_EQ(model_.stModel.astSeg[0].astSrcNode[0].u32Width, 48u);
    EXPECT_EQ(mpi_emul::loaded_model_count(), models_ + 1);
    // The image block has to remain allocated after a successful load; the caller now owns it
    // together with the model.
    EXPECT_TRUE(rt::live_block_at(model_.stModelImage.u64VirAddr));
    // The model is unloaded before the memory it was loaded from is released.
    EXPECT_EQ(HI_MPI_SVP_NNIE_UnloadModel(&model_.stModel), 0);
    SvpSampleMemFree(&model_.stModelImage);
    EXPECT_EQ(mpi_emul::mmz_live_count(), live_);
}

// Whatever goes wrong, the loader leaves nothing allocated or loaded behind.
TEST_F(RuntimeModelFile, FailedLoadsLeaveNothingBehind) {
    rt::write_bytes(file("empty.wk"), {});
    // 64 bytes can be allocated and read, so this file gets past the reader and fails only when
    // the platform parses it.
    rt::write_bytes(file("junk.wk"), std::vector<uint8_t>(64, 0x5A));
    // Despite its name this holds the illegal-parameter code, the status expected for a request of
    // 0 bytes.
    const std::string nomem = rt::hex(HI_ERR_SYS_ILLEGAL_PARAM);
    const std::string bad = rt::hex(HI_ERR_SVP_NNIE_BAD_MODEL);
    struct Case {
        std::string path;
        HI_S32 status;
        std::string out;
        // Only the junk file reaches LoadModel, and its failure is followed by one unload call;
        // the other two fail while reading.
        size_t unloads;
    } cases[] = {
        {file("none.wk"), ERR_SVP_OPEN_FILE, "Error(0xa0338043): read model file(" + file("none.wk") + ") failed", 0},
        // An empty file asks the platform for 0 bytes, which it refuses.
        {file("empty.wk"), HI_ERR_SYS_ILLEGAL_PARAM,
         "Error(" + nomem + "): read model file(" + file("empty.wk") + ") failed", 0},
        {file("junk.wk"), HI_ERR_SVP_NNIE_BAD_MODEL,
         "Error(" + bad + "): LoadModel from " + file("junk.wk") + " failed!", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Resets the call counts so that unloads are counted per row and not summed over the
        // table.
        mpi_emul::clear_call_log();
        VEXO_NNIE_MODEL_S m;
        std::memset(&m, 0, sizeof m);
        HI_S32 st = 0;
        rt::Output o = rt::capture([&] { st = vexo_load_NNIE_MODEL_LPR(c.path.c_str(), &m, 0); });
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(o.out, c.out);  // no line end: the caller's line follows on the same line
        EXPECT_EQ(mpi_emul::call_count(Call::UnloadModel), c.unloads);
        EXPECT_EQ(mpi_emul::mmz_live_count(), live_);
        EXPECT_EQ(mpi_emul::loaded_model_count(), models_);
        // Cleanup must not pass the platform an address it does not know, such as a block already
        // released.
        EXPECT_EQ(rt::free_stats().refused, 0u);
    }
}

TEST_F(RuntimeModelFile, UnreadableFileFailsWithMinusOne) {
    // A directory opens for reading but yields no size and no bytes.
    std::filesystem::create_directory(file("dir.wk"));
    HI_S32 st = 0;
    rt::capture([&] { st = vexo_load_NNIE_MODEL_LPR(file("dir.wk").c_str(), &model_, 0); });
    // Opening succeeds here, so the status is the general failure and not the open-file code of a
    // missing path.
    EXPECT_EQ(st, HI_FAILURE);
    EXPECT_EQ(mpi_emul::mmz_live_count(), live_);
}

} // namespace

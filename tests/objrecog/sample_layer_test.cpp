// The person library's revision of the sample layer: named MMZ blocks, files
// opened only once they exist, its blob allocator, and the one-segment
// set-up and tear-down (which unloads the model it names).
#include <gtest/gtest.h>

#include <cstring>

#include "SvpSampleNetCom.h"
#include "objrecog_fixture.h"

namespace {

using orx::capture;

// Six requests give six live blocks, and the name counts below account for each one: 3 + 1 + 1 +
// 1. A request without a name falls back to its allocator's default, so changing a default shifts
// these counts even when the sizes stay right.
TEST(ObjRecogSampleLayer, BlockNamesOfEveryAllocator) {
    mpi_emul::reset();
    SVP_MEM_INFO_S mem[4];
    memset(mem, 0, sizeof(mem));
    HI_U64 phy = 0;
    HI_VOID* vir = nullptr;
    ASSERT_EQ(SvpSampleMalloc(nullptr, nullptr, &phy, &vir, 64), 0);
    ASSERT_EQ(SvpSampleMallocMem(nullptr, nullptr, 64, &mem[0]), 0);
    ASSERT_EQ(SvpSampleMallocMem("mine", nullptr, 64, &mem[1]), 0);
    ASSERT_EQ(SvpSampleMallocMemCached(nullptr, nullptr, 64, &mem[2]), 0);
    SVP_BLOB_S blob, rpn;
    memset(&blob, 0, sizeof(blob));
    memset(&rpn, 0, sizeof(rpn));
    ASSERT_EQ(SvpSampleMallocBlob(&blob, SVP_BLOB_TYPE_U8, 1, 3, 20, 10, 16, nullptr), 0);
    ASSERT_EQ(SvpSampleMallocRPNBlob(&rpn, 4, 16), 0);
    EXPECT_EQ(orx::blocks_named("ai_mem0"), 3u);
    EXPECT_EQ(orx::blocks_named("ai_mem1"), 1u);
    EXPECT_EQ(orx::blocks_named("mine"), 1u);
    EXPECT_EQ(orx::blocks_named("ai_mem_cached"), 1u);
    EXPECT_EQ(SvpSampleFlushMemCache(&mem[2], 32), 0);
    EXPECT_NE(SvpSampleFlushMemCache(&mem[2], 65), 0);  // the given length, not u32Size
    SvpSampleFree(phy, vir);
    // mem[3] was never allocated and is still all zero, so the loop also needs SvpSampleMemFree to
    // accept an empty record.
    for (auto& m : mem) SvpSampleMemFree(&m);
    SvpSampleFreeBlob(&blob);
    SvpSampleFreeRPNBlob(&rpn);
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
}

TEST(ObjRecogSampleLayer, BlobAllocatorRules) {
    // Type 4 keeps the given count whatever the context says.
    HI_U32 steps[5] = {1, 1, 1, 1, 1};
    // The context holds the step array, its length, the largest step and the sum of the steps:
    // here five sequences of one step each.
    _LSTMRunTimeCtx ctx = {steps, 5, 1, 5};
    SVP_BLOB_S blob;
    memset(&blob, 0, sizeof(blob));
    ASSERT_EQ(SvpSampleMallocBlob(&blob, SVP_BLOB_TYPE_VEC_S32, 2, 1, 10, 1, 16, &ctx), 0);
    EXPECT_EQ(blob.u32Num, 2u);
    uint32_t size = 0;
    // The blob records only an address, so its block is found by that address. With no match, size
    // stays 0 and the check below fails.
    for (const auto& b : mpi_emul::mmz_blocks())
        if (b.virt == reinterpret_cast<void*>(static_cast<uintptr_t>(blob.u64VirAddr))) size = b.size;
    // Ten 32-bit values take 40 bytes, which the 16-byte alignment rounds up to 48, and two rows
    // make 96. Taking the count from the context's five sequences would give 240.
    EXPECT_EQ(size, 2u * 48);
    SvpSampleFreeBlob(&blob);

    // The sequence type needs its context; out-of-range codes are refused with the revision's file name.
    EXPECT_NE(SvpSampleMallocBlob(&blob, SVP_BLOB_TYPE_SEQ_S32, 1, 1, 10, 1, 16, nullptr), 0);
    SVP_BLOB_TYPE_E bad;
    const HI_U32 six = 6;
    // Puts the code 6 into the enum, the first value past the accepted range, whose last member is
    // 5.
    memcpy(&bad, &six, sizeof(bad));
    int32_t ret = 0;
    const auto o = capture([&] { ret = SvpSampleMallocBlob(&blob, bad, 1, 1, 10, 1, 16, nullptr); });
    EXPECT_EQ(ret, static_cast<int32_t>(ERR_SVP_BAD_ARG));
    // rfind with position 0 is a starts-with test. The line number that follows is left out, so
    // edits to the sample layer do not break the check.
    EXPECT_EQ(o.err.rfind("[File]:common/hisi_svp/SvpSampleCom, [Line]:", 0), 0u);
    EXPECT_NE(o.err.find("enType(6) out of range [0, 6)"), std::string::npos);
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
}

TEST(ObjRecogSampleLayer, OpenFileChecksExistence) {
    FILE* fp = nullptr;
    auto o = capture([&] { fp = SvpSampleOpenFile("/nonexistent/x", "rb"); });
    EXPECT_EQ(fp, nullptr);
    // The message ends without a newline, so whatever is printed next continues on the same line.
    EXPECT_EQ(o.out, "---file,/nonexistent/x, not exist.");
    // An existing file that cannot be opened so (a directory for writing).
    orx::TempDir dir;
    o = capture([&] { fp = SvpSampleOpenFile(dir.path().c_str(), "wb"); });
    EXPECT_EQ(fp, nullptr);
    // The path exists, so this takes the branch after the existence check. Only the fixed parts of
    // the text are compared, as the line number and the system's error text may vary.
    EXPECT_EQ(o.out.rfind("---read file:" + dir.path() + ". at line:", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("\n---error mesg:"), std::string::npos);

    // A missing model: the open lines first, then the reader's error.
    SVP_MEM_INFO_S mem;
    memset(&mem, 0, sizeof(mem));
    int32_t ret = 0;
    o = capture([&] { ret = SvpSampleReadWK("/nonexistent/m.wk", &mem); });
    EXPECT_EQ(ret, static_cast<int32_t>(0xA0338043));
    EXPECT_EQ(o.out, "---file,/nonexistent/m.wk, not exist.");
    EXPECT_NE(o.err.find("Error(0xa0338043): open model file(/nonexistent/m.wk) failed\n"), std::string::npos);
}

// Follows one model through load, set-up and tear-down. The network record ends up owning the
// model and its image as well as the task buffer and blobs, so one tear-down call must bring both
// the block count and the loaded-model count to zero.
TEST(ObjRecogSampleLayer, OneSegmentSetUpAndTearDownUnloadsTheModel) {
    orx::TempDir dir;
    const std::string path = dir.path() + "/m.wk";
    ASSERT_TRUE(wk::write_file(path, orx::person_spec()));
    mpi_emul::reset();
    VEXO_NNIE_MODEL_S model;
    memset(&model, 0, sizeof(model));
    capture([&] { ASSERT_EQ(vexo_load_NNIE_MODEL(path.c_str(), &model, SVP_NNIE_ID_0, SVP_SAMPLE_DET_UNKNOWN, 0), 0); });

    SVP_NNIE_ONE_SEG_DET_S net;
    memset(&net, 0, sizeof(net));
    // These are plain struct copies, so both records now refer to the same loaded model. The
    // tear-down releases it through net, and model must not be released as well.
    net.stModel = model.stModel;
    net.stModelImage = model.stModelImage;
    SVP_NNIE_CFG_S cfg;
    memset(&cfg, 0, sizeof(cfg));
    cfg.u32MaxInputNum = 10;
    int32_t ret = -1;
    const auto o = capture([&] { ret = SvpSampleOneSegDetCnnInit_step2(&cfg, &net, SVP_NNIE_ID_1, SVP_SAMPLE_DET_UNKNOWN); });
    ASSERT_EQ(ret, 0);
    // The sum is 3712, the task buffer size the set-up has to print.
    const uint32_t task = 1024 + 64 * 2 + 2560;
    EXPECT_EQ(o.out.rfind("---pstComfParam->u32TaskBufSize:" + std::to_string(task) +
                              ",pstComfParam->stModel.u32NetSegNum:1,at line_",
                          0),
              0u)
        << o.out;
    EXPECT_EQ(net.stForwardCtrl.enNnieId, SVP_NNIE_ID_1);
    EXPECT_EQ(net.astSrc[0].u32Stride, 224u);
    EXPECT_EQ(net.astDst[0].enType, SVP_BLOB_TYPE_VEC_S32);
    EXPECT_EQ(orx::blocks_named("ai_mem1"), 2u);
    EXPECT_EQ(orx::blocks_named("ai_mem0"), 2u);

    SvpSampleOneSegDetCnnDeinit(&net);
    EXPECT_EQ(mpi_emul::loaded_model_count(), 0u);
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
    SVP_NNIE_ONE_SEG_DET_S zero;
    memset(&zero, 0, sizeof(zero));
    // The whole record has to be zeroed, padding included, since memcmp looks at every byte. The
    // cleared record is also what lets the second tear-down run without freeing twice.
    EXPECT_EQ(memcmp(&net, &zero, sizeof(net)), 0);
    // A second tear-down finds nothing to free.
    mpi_emul::reset();
    // The reset before this call also clears the call counters, so the zero below speaks for the
    // second tear-down alone.
    SvpSampleOneSegDetCnnDeinit(&net);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFree), 0u);
    EXPECT_EQ(capture([] { SvpSampleOneSegDetCnnDeinit(nullptr); }).out, "pstComParma is NULL\n");
}

// Both models load without error and are refused only at set-up: one has a sequence output but no
// step context to size it, the other has two segments where one is required.
TEST(ObjRecogSampleLayer, SequenceNodesAndSegmentCountsFailTheSetUp) {
    wk::ModelSpec seq = orx::person_spec();
    seq.segments[0].dst.push_back(orx::node(SVP_BLOB_TYPE_SEQ_S32, 8, 1, 1));
    wk::ModelSpec two = orx::person_spec();
    two.segments.push_back(two.segments[0]);
    for (const auto& spec : {seq, two}) {
        orx::TempDir dir;
        const std::string path = dir.path() + "/m.wk";
        ASSERT_TRUE(wk::write_file(path, spec));
        VEXO_NNIE_MODEL_S model;
        memset(&model, 0, sizeof(model));
        capture([&] { ASSERT_EQ(vexo_load_NNIE_MODEL(path.c_str(), &model, SVP_NNIE_ID_0, SVP_SAMPLE_DET_UNKNOWN, 0), 0); });
        SVP_NNIE_ONE_SEG_DET_S net;
        memset(&net, 0, sizeof(net));
        net.stModel = model.stModel;
        net.stModelImage = model.stModelImage;
        SVP_NNIE_CFG_S cfg;
        memset(&cfg, 0, sizeof(cfg));
        cfg.u32MaxInputNum = 10;
        int32_t ret = 0;
        capture([&] { ret = SvpSampleOneSegDetCnnInit_step2(&cfg, &net, SVP_NNIE_ID_0, SVP_SAMPLE_DET_UNKNOWN); });
        EXPECT_NE(ret, 0);
        // The tear-down follows a failed set-up on purpose. Whichever of the two releases the
        // blocks and the model, together they must leave nothing behind and must not trip over
        // each other.
        SvpSampleOneSegDetCnnDeinit(&net);
        EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
        EXPECT_EQ(mpi_emul::loaded_model_count(), 0u);
    }
}

} // namespace

namespace {

TEST(ObjRecogSampleLayer, SequenceBlobsAreSizedByTheirSteps) {
    HI_U32 steps[2] = {3, 5};
    _LSTMRunTimeCtx ctx = {steps, 2, 5, 8};
    SVP_BLOB_S blob;
    memset(&blob, 0, sizeof(blob));
    ASSERT_EQ(SvpSampleMallocSeqBlob(&blob, SVP_BLOB_TYPE_SEQ_S32, 2, 10, &ctx), 0);
    EXPECT_EQ(blob.u32Stride, 48u);
    uint32_t size = 0;
    for (const auto& b : mpi_emul::mmz_blocks())
        if (b.virt == reinterpret_cast<void*>(static_cast<uintptr_t>(blob.u64VirAddr))) size = b.size;
    // Sequence blobs take one 48-byte row per step, not per sequence: 3 + 5 = 8 steps, and 8 * 48
    // = 384.
    EXPECT_EQ(size, 384u);
    SvpSampleFreeBlob(&blob);
    const auto o = capture([&] { EXPECT_NE(SvpSampleMallocSeqBlob(&blob, SVP_BLOB_TYPE_S32, 2, 10, &ctx), 0); });
    EXPECT_NE(o.err.find("enType(0) should be SEQ_S32(5)"), std::string::npos);
    EXPECT_NE(SvpSampleMallocSeqBlob(&blob, SVP_BLOB_TYPE_SEQ_S32, 3, 10, &ctx), 0);  // only two step counts
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
}

// This set-up accepts two segments, unlike the one-segment one, and loads the model itself. Its
// tear-down releases the record's own buffers but not the model, so several records can share one
// model and the caller unloads it last.
TEST(ObjRecogSampleLayer, RunOnceSetUpsForBatches) {
    orx::TempDir dir;
    const std::string path = dir.path() + "/m.wk";
    wk::ModelSpec spec = orx::person_spec();
    spec.segments.push_back(spec.segments[0]);
    ASSERT_TRUE(wk::write_file(path, spec));
    std::vector<char> cpath(path.begin(), path.end());
    cpath.push_back('\0');
    // The config keeps a pointer into cpath, so that buffer must outlive both set-up calls. The 16
    // is the batch size that comes back as u32Num in the blobs.
    SVP_WK_CFG_S cfg = {cpath.data(), 0, 16, 0};
    SVP_WK_PARAM_RUNONCE_S param;
    memset(&param, 0, sizeof(param));
    int32_t ret = -1;
    auto o = capture([&] { ret = SvpSampleWkInit(&cfg, &param, nullptr, nullptr, nullptr, SVP_NNIE_ID_1); });
    ASSERT_EQ(ret, 0) << o.err;
    EXPECT_NE(o.out.find(",u32MaxTaskSize:"), std::string::npos);
    EXPECT_NE(o.out.find(",pstTskBuf->u32Size:"), std::string::npos);
    EXPECT_EQ(param.astSrc[0].u32Num, 16u);
    EXPECT_EQ(param.astDst[1].u32Num, 16u);
    EXPECT_EQ(param.astForwardCtrl[1].u32NetSegId, 1u);
    EXPECT_EQ(param.astForwardCtrl[1].enNnieId, SVP_NNIE_ID_1);

    // A second record set up on the same loaded model, with the size lines.
    SVP_WK_PARAM_RUNONCE_S other;
    memset(&other, 0, sizeof(other));
    // Borrows the model already loaded for param. SvpSampleWkInit_Onet loads none of its own,
    // which is why the count is still 1 after other is torn down.
    other.stModel = param.stModel;
    other.stModelImage = param.stModelImage;
    o = capture([&] { ret = SvpSampleWkInit_Onet(&cfg, &other, nullptr, nullptr, nullptr, SVP_NNIE_ID_0); });
    ASSERT_EQ(ret, 0);
    EXPECT_NE(o.out.find(",pstCommonParam->stModel.u32NetSegNum:2,at line"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("---u32MaxTaskSize:"), std::string::npos);
    SvpSampleWkDeinit(&other);
    EXPECT_EQ(mpi_emul::loaded_model_count(), 1u);  // the run-once tear-down leaves the model

    // Model and image are copied out before the tear-down, so releasing them does not depend on
    // what it leaves in param. The model is unloaded first, then its image memory is freed.
    const SVP_MEM_INFO_S image = param.stModelImage;
    SVP_NNIE_MODEL_S model = param.stModel;
    SvpSampleWkDeinit(&param);
    HI_MPI_SVP_NNIE_UnloadModel(&model);
    SVP_MEM_INFO_S img = image;
    SvpSampleMemFree(&img);
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);

    // A refused blob after the load: everything given back, the model unloaded.
    mpi_emul::reset();
    mpi_emul::mmz_fail_nth_alloc(4);  // image, temporary, task, first source blob
    // A failed set-up has to unload the model itself, in contrast to SvpSampleWkDeinit, because
    // the caller gets no usable record to do it with.
    capture([&] { ret = SvpSampleWkInit(&cfg, &param, nullptr, nullptr, nullptr, SVP_NNIE_ID_0); });
    EXPECT_NE(ret, 0);
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
    EXPECT_EQ(mpi_emul::loaded_model_count(), 0u);
    mpi_emul::reset();
}

TEST(ObjRecogSampleLayer, ImageListReader) {
    orx::TempDir dir;
    const std::string a = dir.path() + "/a.raw";
    const std::string b = dir.path() + "/b.raw";
    // The file is tightly packed: 2 channels of 3 rows of 4 bytes, 24 in all, without the blob's
    // row padding.
    orx::write_bytes(a, std::vector<uint8_t>(2 * 3 * 4, 7));
    // Five bytes fill row 0 of channel 0 and leave one byte for row 1, so the read fails at image
    // 1, channel 0, row 1.
    orx::write_bytes(b, std::vector<uint8_t>(5, 8));
    const std::string list = dir.path() + "/list.txt";
    {
        // The enclosing block closes the stream, so the list is flushed to disk before it is
        // opened for reading.
        std::ofstream f(list);
        f << a << "\n" << b << "\n";
    }
    std::vector<uint8_t> mem(2 * 2 * 3 * 16, 0);
    hiSVP_BLOB_S blob;
    memset(&blob, 0, sizeof(blob));
    blob.enType = SVP_BLOB_TYPE_U8;
    blob.u32Num = 2;
    blob.u32Chn = 2;
    blob.u32Width = 4;
    blob.u32Height = 3;
    // The stride is wider than the 4-byte row, so the reader must step over 12 bytes after each
    // row. The buffer starts as zeros, so a write into that gap would show.
    blob.u32Stride = 16;
    blob.u64VirAddr = reinterpret_cast<uintptr_t>(mem.data());
    FILE* fp = fopen(list.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    int32_t ret = 0;
    const auto o = capture([&] { ret = SvpSampleImgReadFromImglist(fp, &blob); });
    fclose(fp);
    EXPECT_EQ(ret, -1);
    EXPECT_NE(o.err.find("fread failed, (n,c,h)=(1,0,1)!"), std::string::npos) << o.err;
    // Rows are counted across channels: row 5 is channel 1, row 2, and column 3 is its last pixel.
    // The second image starts at row 2 * 3 = 6, and the row it did read stays in the blob despite
    // the failure.
    EXPECT_EQ(mem[5 * 16 + 3], 7);  // the first image's last row
    EXPECT_EQ(mem[6 * 16], 8);      // the second image's first row
    EXPECT_EQ(mem[5 * 16 + 4], 0);  // past the row's width
}

} // namespace

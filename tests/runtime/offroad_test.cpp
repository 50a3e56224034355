// The plate library's sample-layer functions that no recogniser reaches:
// cached memory, sequence blobs, the list-driven classification and
// multi-segment set-ups, the plain model reader, the batch run-once set-up,
// the detection-result writer and the box printer.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "concat_SvpSampleNetCom.h"
#include "runtime_helpers.h"

namespace {

using mpi_emul::Call;

const char kComPrefix[] = "[File]:nnie_lpr/concat_SvpSampleCom, [Line]:";
const char kNetPrefix[] = "[File]:nnie_lpr/concat_SvpSampleNetCom, [Line]:";

using rt::all_zero;
using rt::zeroed;

// Open descriptors of this process: list files must all be closed again.
size_t open_fds() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_lines(const std::string& path, size_t lines) {
    std::ofstream f(path, std::ios::trunc);
    for (size_t i = 0; i < lines; ++i) f << "img" << i << ".raw\n";
}

// ------------------------------------------------------------------ memory and blobs

TEST(RuntimeOffroad, CachedMemoryAndItsFlush) {
    mpi_emul::reset();
    SVP_MEM_INFO_S mem;
    std::memset(&mem, 0, sizeof mem);
    ASSERT_EQ(SvpSampleMallocMemCached(nullptr, nullptr, 64, &mem), 0);
    ASSERT_EQ(mpi_emul::mmz_live_count(), 1u);
    const mpi_emul::MmzBlock b = mpi_emul::mmz_blocks()[0];
    EXPECT_TRUE(b.cached);
    EXPECT_EQ(b.name, "");  // the plate library names no block
    EXPECT_EQ(b.size, 64u);
    EXPECT_EQ(mem.u32Size, 64u);
    EXPECT_EQ(mem.u64PhyAddr, b.phys);

    mpi_emul::clear_call_log();
    EXPECT_EQ(SvpSampleFlushMemCache(&mem), 0);
    ASSERT_EQ(mpi_emul::call_count(Call::MmzFlushCache), 1u);
    // The flush covers the record's whole size: one byte more is outside the block.
    mem.u32Size = 65;
    EXPECT_NE(SvpSampleFlushMemCache(&mem), 0);
    mem.u32Size = 64;
    SvpSampleMemFree(&mem);

    HI_U64 phy = 0;
    HI_VOID* vir = nullptr;
    ASSERT_EQ(SvpSampleMalloc_Cached("blk", nullptr, &phy, &vir, 32), 0);
    EXPECT_EQ(mpi_emul::mmz_blocks()[0].name, "blk");
    SvpSampleFree(phy, vir);

    // A refused allocation still records the size asked for.
    std::memset(&mem, 0, sizeof mem);
    mpi_emul::mmz_fail_nth_alloc(1);
    EXPECT_NE(SvpSampleMallocMemCached(nullptr, nullptr, 128, &mem), 0);
    EXPECT_EQ(mem.u32Size, 128u);
    EXPECT_EQ(SvpSampleFlushMemCache(nullptr), static_cast<HI_S32>(ERR_SVP_BAD_ARG));
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
}

TEST(RuntimeOffroad, SequenceBlobsAreSizedByTheirSteps) {
    mpi_emul::reset();
    HI_U32 steps[2] = {3, 5};
    _LSTMRunTimeCtx ctx = {steps, 2, 5, 8};
    SVP_BLOB_S blob;
    std::memset(&blob, 0, sizeof blob);
    ASSERT_EQ(SvpSampleMallocSeqBlob(&blob, SVP_BLOB_TYPE_SEQ_S32, 2, 10, &ctx), 0);
    EXPECT_EQ(blob.enType, SVP_BLOB_TYPE_SEQ_S32);
    EXPECT_EQ(blob.u32Num, 2u);
    EXPECT_EQ(blob.u32Dim, 10u);
    EXPECT_EQ(blob.u32Stride, 48u);
    EXPECT_EQ(blob.u64VirAddrStep, static_cast<HI_U64>(reinterpret_cast<uintptr_t>(steps)));
    uint32_t size = 0;
    ASSERT_TRUE(rt::live_block_at(blob.u64VirAddr, &size));
    EXPECT_EQ(size, 384u);  // 48 x (3 + 5)
    EXPECT_EQ(mpi_emul::mmz_blocks()[0].name, "");
    SvpSampleFreeRPNBlob(&blob);  // the same as freeing any blob
    EXPECT_TRUE(all_zero(blob));
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);

    struct Case {
        SVP_BLOB_TYPE_E type;
        HI_U32 num;
        HI_U32 dim;
        _LSTMRunTimeCtx* ctx;
        const char* message;  // null: refused without a line
    } cases[] = {
        {SVP_BLOB_TYPE_SEQ_S32, 0, 10, &ctx, "u32Num(0) must be greater than 0"},
        {SVP_BLOB_TYPE_SEQ_S32, 2, 0, &ctx, "u32Dim(0) must be greater than 0"},
        {SVP_BLOB_TYPE_S32, 2, 10, &ctx, "enType(0) should be SEQ_S32(5)"},
        {SVP_BLOB_TYPE_SEQ_S32, 2, 10, nullptr, nullptr},  // no steps to size it by
        {SVP_BLOB_TYPE_SEQ_S32, 3, 10, &ctx, nullptr},     // fewer steps than sequences
    };
    for (const Case& c : cases) {
        HI_S32 st = 0;
        const rt::Output o = rt::capture([&] { st = SvpSampleMallocSeqBlob(&blob, c.type, c.num, c.dim, c.ctx); });
        EXPECT_EQ(st, static_cast<HI_S32>(ERR_SVP_BAD_ARG)) << c.num << " " << c.dim;
        if (c.message != nullptr) {
            EXPECT_EQ(o.err.find(kComPrefix), 0u) << o.err;
            EXPECT_NE(o.err.find(std::string("[Error]: ") + c.message + "\n"), std::string::npos) << o.err;
        } else {
            EXPECT_EQ(o.err, "");
        }
    }
    EXPECT_EQ(mpi_emul::mmz_alloc_count(), 1u);  // only the first, good blob
}

// ------------------------------------------------------------------ list-driven set-ups

// A model directory with list files; everything a set-up takes must come back.
class RuntimeListNet : public testing::Test {
public:  // the refusal table changes the fixture through a pointer to it
    void SetUp() override {
        mpi_emul::reset();
        fds_ = open_fds();
        std::memset(&cfg_, 0, sizeof cfg_);
        cfg_.u32MaxInputNum = 2;
    }

    // Two inputs; a vector output of 10 classes and a planar output of 3 channels.
    static wk::ModelSpec clf_spec() {
        wk::ModelSpec m;
        m.behaviour = "rt_clf";
        m.tmp_buf_size = 512;
        m.segments.push_back(rt::segment({rt::node(SVP_BLOB_TYPE_U8, 20, 10, 3), rt::node(SVP_BLOB_TYPE_U8, 8, 8, 1)},
                                         {rt::node(SVP_BLOB_TYPE_VEC_S32, 10, 1, 1),
                                          rt::node(SVP_BLOB_TYPE_S32, 1, 1, 3)}));
        return m;
    }

    static wk::ModelSpec two_seg_spec() {
        wk::ModelSpec m = clf_spec();
        m.segments.push_back(rt::segment({rt::node(SVP_BLOB_TYPE_S32, 4, 4, 2)}, {rt::node(SVP_BLOB_TYPE_S32, 2, 2, 1)}));
        return m;
    }

    char* model(const wk::ModelSpec& spec) {
        return keep(dir_.path() + "/m.wk", [&](const std::string& p) { EXPECT_TRUE(wk::write_file(p, spec)); });
    }
    char* list(const std::string& name, size_t lines) {
        return keep(dir_.path() + "/" + name, [&](const std::string& p) { write_lines(p, lines); });
    }
    char* missing(const std::string& name) {
        return keep(dir_.path() + "/" + name, [](const std::string&) {});
    }

    void expect_nothing_left() {
        EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
        EXPECT_EQ(mpi_emul::loaded_model_count(), 0u);
        EXPECT_EQ(open_fds(), fds_);
        const rt::FreeStats s = rt::free_stats();
        EXPECT_EQ(s.refused, 0u);
        EXPECT_EQ(s.frees, s.allocs_ok);
    }

    // The classification configuration of the fixture: lists of three lines.
    void clf_lists(bool labels) {
        cfg_.u32MaxInputNum = 2;
        cfg_.pszModelFile = model(clf_spec());
        cfg_.pic_list[0] = list("a.txt", 3);
        cfg_.pic_list[1] = list("b.txt", 3);
        cfg_.bReadLabels = labels ? 1u : 0u;
        cfg_.label_list[0] = list("la.txt", 3);
        cfg_.label_list[1] = list("lb.txt", 3);
    }

    rt::TempDir dir_;
    SVP_NNIE_CFG_S cfg_;
    size_t fds_ = 0;

private:
    template <class F>
    char* keep(const std::string& path, F make) {
        make(path);
        paths_.emplace_back(path.begin(), path.end());
        paths_.back().push_back('\0');
        return paths_.back().data();
    }
    std::vector<std::vector<char>> paths_;
};

TEST_F(RuntimeListNet, ClassificationSetUpFromListsAndItsTearDown) {
    clf_lists(true);
    auto net = zeroed<SVP_NNIE_ONE_SEG_CLF_S>();
    HI_S32 st = -1;
    const rt::Output o = rt::capture([&] { st = SvpSampleClfInit(&cfg_, net.get()); });
    ASSERT_EQ(st, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(mpi_emul::loaded_model_count(), 1u);

    EXPECT_EQ(net->u32TotalImgNum, 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(net->apImageList[i], nullptr);
        EXPECT_NE(net->apLabelList[i], nullptr);
        EXPECT_EQ(net->astSrc[i].u32Num, 2u);  // the smaller of 3 lines and 2 inputs
        EXPECT_EQ(net->astDst[i].u32Num, 2u);
        EXPECT_NE(net->pastClfRes[i], nullptr);
    }
    EXPECT_EQ(net->astSrc[0].u32Stride, 32u);
    EXPECT_EQ(net->au32ClfNum[0], 10u);  // a vector output counts its width
    EXPECT_EQ(net->au32ClfNum[1], 3u);   // any other its channels
    EXPECT_NE(net->pstMaxclfIdScore, nullptr);
    EXPECT_EQ(net->stForwardCtrl.u32SrcNum, 2u);
    EXPECT_EQ(net->stForwardCtrl.u32DstNum, 2u);
    EXPECT_EQ(net->stForwardCtrl.enNnieId, SVP_NNIE_ID_0);
    EXPECT_EQ(net->stForwardCtrl.stTskBuf.u64PhyAddr, net->stTaskMem.u64PhyAddr);

    SvpSampleClfDeinit(net.get());
    EXPECT_TRUE(all_zero(*net));
    expect_nothing_left();
    // A second tear-down of the zeroed record calls nothing.
    mpi_emul::clear_call_log();
    EXPECT_EQ(SvpSampleClfDeinitRet(net.get()), 0);
    EXPECT_TRUE(mpi_emul::call_log().empty());
    const rt::Output n = rt::capture([] { SvpSampleClfDeinitAll(nullptr); });
    EXPECT_EQ(n.out, "pstComParma is NULL\n");
}

TEST_F(RuntimeListNet, ClassificationWithoutLabelsReadsNoLabelFiles) {
    clf_lists(false);
    cfg_.label_list[0] = missing("none.txt");  // never opened
    auto net = zeroed<SVP_NNIE_ONE_SEG_CLF_S>();
    ASSERT_EQ(SvpSampleClfInitWithResult(&cfg_, net.get(), nullptr), 0);
    EXPECT_EQ(net->apLabelList[0], nullptr);
    EXPECT_EQ(net->pstMaxclfIdScore, nullptr);
    EXPECT_EQ(net->pastClfRes[0], nullptr);
    EXPECT_EQ(net->au32ClfNum[0], 10u);
    SvpSampleClfDeinitAll(net.get());
    expect_nothing_left();
}

TEST_F(RuntimeListNet, ListLinesAreCountedInBuffersOf4096Bytes) {
    clf_lists(false);
    cfg_.pic_list[1] = list("b.txt", 1);
    {
        // One line of 5000 characters fills two buffers: it counts as two lines.
        std::ofstream f(cfg_.pic_list[0], std::ios::trunc);
        f << std::string(5000, 'x') << "\n";
    }
    {
        std::ofstream f(cfg_.pic_list[1], std::ios::trunc);
        f << "first\nsecond";  // a last line without a line end still counts
    }
    auto net = zeroed<SVP_NNIE_ONE_SEG_CLF_S>();
    HI_S32 st = -1;
    const rt::Output o = rt::capture([&] { st = SvpSampleClfInit(&cfg_, net.get()); });
    ASSERT_EQ(st, 0) << o.err;
    EXPECT_EQ(net->u32TotalImgNum, 2u);
    SvpSampleClfDeinit(net.get());
    expect_nothing_left();
}

TEST_F(RuntimeListNet, ClassificationRefusalsGiveEverythingBack) {
    struct Case {
        const char* what;
        std::function<void(RuntimeListNet*)> change;
        HI_S32 status;
        std::string message;  // on standard error, after the prefix
        bool colon;
    };
    // The checks that print no code of their own answer ERR_SVP_BAD_ARG too.
    const HI_S32 kBad = static_cast<HI_S32>(0xA0338003);
    const std::vector<Case> cases = {
        {"short second list", [](RuntimeListNet* t) { t->cfg_.pic_list[1] = t->list("b.txt", 2); }, kBad,
         "The 1th pic_list file has a num of 2, which is not equal to 3", false},
        {"first list missing", [](RuntimeListNet* t) { t->cfg_.pic_list[0] = nullptr; },
         static_cast<HI_S32>(0xA0338003), "Error(0xa0338003): input pic_list[0] is null", false},
        {"first list absent", [](RuntimeListNet* t) { t->cfg_.pic_list[0] = t->missing("gone.txt"); },
         static_cast<HI_S32>(0xA0338043), "Error(0xa0338043), Open file(", false},
        {"second list missing", [](RuntimeListNet* t) { t->cfg_.pic_list[1] = nullptr; }, kBad,
         "u16SrcNum = 2, but the 1th input pic_list file is null", false},
        {"second list absent", [](RuntimeListNet* t) { t->cfg_.pic_list[1] = t->missing("gone.txt"); },
         static_cast<HI_S32>(0xA0338043), "Error(0xa0338043), Open file(", false},
        {"label missing", [](RuntimeListNet* t) { t->cfg_.label_list[0] = nullptr; }, kBad,
         "u16DstNum = 2, but the 0th input label file is null", false},
        {"label absent", [](RuntimeListNet* t) { t->cfg_.label_list[1] = t->missing("gone.txt"); },
         static_cast<HI_S32>(0xA0338043), "Error(0xa0338043), Open file(", false},
        {"short label", [](RuntimeListNet* t) { t->cfg_.label_list[1] = t->list("lb.txt", 1); }, kBad,
         "The 1th label file has a num of 1, which is not equal to 3", false},
        {"model absent", [](RuntimeListNet* t) { t->cfg_.pszModelFile = t->missing("gone.wk"); },
         static_cast<HI_S32>(0xA0338043), "Error(0xa0338043): read model file(", true},
        {"two segments", [](RuntimeListNet* t) { t->cfg_.pszModelFile = t->model(two_seg_spec()); }, kBad,
         "netSegNum should be 1", false},
        {"task size refused", [](RuntimeListNet* t) { t->cfg_.u32MaxInputNum = 0; },
         static_cast<HI_S32>(0xA0338003), "Error(0xa0338003): GetTaskSize failed!", false},
        {"empty lists",
         [](RuntimeListNet* t) {
             for (char* p : {t->cfg_.pic_list[0], t->cfg_.pic_list[1], t->cfg_.label_list[0], t->cfg_.label_list[1]})
                 write_lines(p, 0);
         },
         static_cast<HI_S32>(0xA0338003), "Error(0xa0338003): Malloc src blob failed!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clf_lists(true);
        c.change(this);
        auto net = zeroed<SVP_NNIE_ONE_SEG_CLF_S>();
        HI_S32 st = 0;
        const rt::Output o = rt::capture([&] { st = SvpSampleClfInit(&cfg_, net.get()); });
        EXPECT_EQ(st, c.status);
        const std::string prefix = std::string(c.colon ? "[Error]: " : "[Error] ") + c.message;
        EXPECT_NE(o.err.find(kNetPrefix), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(prefix), std::string::npos) << o.err;
        expect_nothing_left();
        // The failed record holds nothing a tear-down could free twice.
        mpi_emul::clear_call_log();
        SvpSampleClfDeinit(net.get());
        EXPECT_EQ(rt::free_stats().frees, 0u);
    }
}

TEST_F(RuntimeListNet, EveryRefusedAllocationOfTheClassificationSetUpIsGivenBack) {
    // Image, temporary, task, two source and two destination blobs.
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        clf_lists(true);
        mpi_emul::reset();
        mpi_emul::mmz_fail_nth_alloc(n);
        auto net = zeroed<SVP_NNIE_ONE_SEG_CLF_S>();
        HI_S32 st = 0;
        rt::capture([&] { st = SvpSampleClfInit(&cfg_, net.get()); });
        EXPECT_NE(st, 0);
        expect_nothing_left();
    }
}

TEST_F(RuntimeListNet, MultiSegmentSetUpForOneFrame) {
    cfg_.pszModelFile = model(two_seg_spec());
    cfg_.pic_list[0] = list("a.txt", 1);
    cfg_.pic_list[1] = list("b.txt", 1);
    auto net = zeroed<SVP_NNIE_MULTI_SEG_S>();
    const HI_U32 dstAlign[2] = {32, 32};
    HI_S32 st = -1;
    const rt::Output o = rt::capture([&] { st = SvpSampleMultiSegInitAll(&cfg_, net.get(), nullptr, dstAlign); });
    ASSERT_EQ(st, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(net->u32TotalImgNum, 1u);
    EXPECT_NE(net->apImageList[0], nullptr);
    EXPECT_NE(net->apImageList[1], nullptr);
    // Segment 0's blobs first, then segment 1's.
    EXPECT_EQ(net->astSrc[0].u32Stride, 32u);
    EXPECT_EQ(net->astSrc[2].u32Stride, 16u);
    EXPECT_EQ(net->astSrc[2].u32Num, 1u);
    EXPECT_EQ(net->astDst[0].u32Stride, 64u);  // 10 x 4 bytes aligned to 32
    EXPECT_EQ(net->astDst[2].u32Num, 1u);
    EXPECT_EQ(net->astForwardCtrl[1].u32NetSegId, 1u);
    EXPECT_EQ(net->astForwardCtrl[1].u32SrcNum, 1u);
    EXPECT_EQ(net->astForwardCtrl[1].enNnieId, SVP_NNIE_ID_0);
    EXPECT_EQ(net->stTaskMem.u32Size, std::max(net->au32TaskBufSize[0], net->au32TaskBufSize[1]));

    SvpSampleMultiSegDeinitAll(net.get());
    EXPECT_TRUE(all_zero(*net));
    expect_nothing_left();
    const rt::Output n = rt::capture([] { SvpSampleMultiSegDeinitAll(nullptr); });
    EXPECT_EQ(n.out, "pstComParma is NULL\n");
}

TEST_F(RuntimeListNet, MultiSegmentRefusals) {
    struct Case {
        const char* what;
        bool two_segments;
        size_t lines;
        std::string message;
    } cases[] = {
        {"one segment", false, 1, "[Error] netSegNum should be larger than 1"},
        {"two frames", true, 2, "[Error] u32TotalImgNum = 2, but the MultiSeg network only supports single frame input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfg_.pszModelFile = model(c.two_segments ? two_seg_spec() : clf_spec());
        cfg_.pic_list[0] = list("a.txt", c.lines);
        cfg_.pic_list[1] = list("b.txt", c.lines);
        auto net = zeroed<SVP_NNIE_MULTI_SEG_S>();
        HI_S32 st = 0;
        const rt::Output o = rt::capture([&] { st = SvpSampleMultiSegInitAll(&cfg_, net.get(), nullptr, nullptr); });
        EXPECT_EQ(st, static_cast<HI_S32>(0xA0338003));
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        expect_nothing_left();
    }
    // Every refused allocation: image, temporary, task, then the blobs of both segments.
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        cfg_.pszModelFile = model(two_seg_spec());
        cfg_.pic_list[0] = list("a.txt", 1);
        mpi_emul::reset();
        mpi_emul::mmz_fail_nth_alloc(n);
        auto net = zeroed<SVP_NNIE_MULTI_SEG_S>();
        HI_S32 st = 0;
        rt::capture([&] { st = SvpSampleMultiSegInitAll(&cfg_, net.get(), nullptr, nullptr); });
        EXPECT_NE(st, 0);
        expect_nothing_left();
    }
}

// ------------------------------------------------------------------ plain reader and batch set-up

TEST(RuntimeOffroad, PlainModelReader) {
    mpi_emul::reset();
    rt::TempDir dir;
    const std::string path = dir.path() + "/m.bin";
    rt::write_bytes(path, {1, 2, 3, 4, 5});
    SVP_MEM_INFO_S mem;
    std::memset(&mem, 0, sizeof mem);
    ASSERT_EQ(SvpReadWK(path.c_str(), &mem), 0);
    EXPECT_EQ(mem.u32Size, 5u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(static_cast<uintptr_t>(mem.u64VirAddr)), "\1\2\3\4\5", 5), 0);
    EXPECT_EQ(mpi_emul::mmz_blocks()[0].name, "");
    SvpSampleMemFree(&mem);

    const std::string gone = dir.path() + "/gone.wk";
    struct Case {
        const char* path;
        SVP_MEM_INFO_S* mem;
        HI_S32 status;
        std::string message;
    } cases[] = {
        {nullptr, &mem, static_cast<HI_S32>(0xA0338003), "Error(0xa0338003): model file name is null\n"},
        {path.c_str(), nullptr, static_cast<HI_S32>(0xA0338003), "Error(0xa0338003): model file name is null\n"},
        {gone.c_str(), &mem, static_cast<HI_S32>(0xA0338043), "Error(0xa0338043): open model file(" + gone + ") failed\n"},
    };
    for (const Case& c : cases) {
        HI_S32 st = 0;
        const rt::Output o = rt::capture([&] { st = SvpReadWK(c.path, c.mem); });
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(o.err.find(kNetPrefix), 0u) << o.err;
        EXPECT_NE(o.err.find("[Error]: " + c.message), std::string::npos) << o.err;
    }
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
}

TEST(RuntimeOffroad, BatchRunOnceSetUpOnTheGivenCore) {
    mpi_emul::reset();
    rt::TempDir dir;
    const std::string path = dir.path() + "/m.wk";
    wk::ModelSpec spec = rt::corner_spec();
    spec.segments.push_back(rt::segment({rt::node(SVP_BLOB_TYPE_S32, 4, 4, 2)}, {rt::node(SVP_BLOB_TYPE_S32, 2, 2, 1)},
                                        SVP_NNIE_NET_TYPE_ROI, 1));
    ASSERT_TRUE(wk::write_file(path, spec));
    auto model = zeroed<VEXO_NNIE_MODEL_S>();
    ASSERT_EQ(vexo_load_NNIE_MODEL_LPR(path.c_str(), model.get(), 0), 0);
    const size_t live = mpi_emul::mmz_live_count();

    auto param = zeroed<SVP_WK_PARAM_RUNONCE_S>();
    param->stModel = model->stModel;
    param->stModelImage = model->stModelImage;
    SVP_WK_CFG_S cfg = {nullptr, 0, 16, 3};
    HI_S32 st = -1;
    const rt::Output o = rt::capture([&] { st = SvpSampleWkInit(&cfg, param.get(), nullptr, nullptr, nullptr, SVP_NNIE_ID_1); });
    ASSERT_EQ(st, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(param->astSrc[0].u32Num, 16u);
    EXPECT_EQ(param->astDst[0].u32Num, 16u);
    EXPECT_EQ(param->astDst[3].u32Num, 48u);  // 16 x 3 regions for the pooling segment
    EXPECT_EQ(param->astRpn[0].u32Height, 3u);
    EXPECT_EQ(param->astForwardCtrl[0].enNnieId, SVP_NNIE_ID_1);
    EXPECT_EQ(param->astForwardWithBboxCtrl[0].enNnieId, SVP_NNIE_ID_1);
    EXPECT_EQ(param->astForwardWithBboxCtrl[0].u32NetSegId, 1u);

    SvpSampleWkDeinit(param.get());
    EXPECT_EQ(mpi_emul::mmz_live_count(), live);
    EXPECT_EQ(mpi_emul::loaded_model_count(), 1u);  // the model is not this record's
    HI_MPI_SVP_NNIE_UnloadModel(&model->stModel);
    SvpSampleMemFree(&model->stModelImage);
}

// ------------------------------------------------------------------ results and boxes

SVP_SAMPLE_BOX_S box(float xmin, float ymin, float xmax, float ymax, float score, HI_U32 cls) {
    SVP_SAMPLE_BOX_S b;
    b.xmin = xmin;
    b.xmax = xmax;
    b.ymin = ymin;
    b.ymax = ymax;
    b.score = score;
    b.class_index = cls;
    return b;
}

const std::string kSeparator(78, '=');

TEST(RuntimeOffroad, DetectionResultsToAFile) {
    rt::TempDir dir;
    SVP_SAMPLE_BOX_S boxes[2] = {box(10, 20, 110, 60, 0.875f, 1), box(1.5f, 2.25f, 3, 4, 0.5f, 12345)};
    SVP_SAMPLE_BOX_RESULT_INFO_S result = {350, 460, boxes};
    const std::string want = "460  350\n"
                             "car     1  0.87500000  10.00  20.00  110.00  60.00\n"
                             "car  12345  0.50000000  1.50  2.25  3.00  4.00\n";
    rt::Output o = rt::capture([&] { SvpSampleWriteDetResult(&result, 2, dir.path() + "/", "car"); });
    EXPECT_EQ(read_file(dir.path() + "/car_detResult.txt"), want);
    EXPECT_EQ(o.out, kSeparator + "\n" + want + kSeparator + "\n");

    // No boxes: only the size line; the file is truncated.
    rt::capture([&] { SvpSampleWriteDetResult(&result, 0, dir.path() + "/", "car"); });
    EXPECT_EQ(read_file(dir.path() + "/car_detResult.txt"), "460  350\n");

    // Nothing to write: no file, no output.
    result.pstBbox = nullptr;
    o = rt::capture([&] {
        SvpSampleWriteDetResult(&result, 2, dir.path() + "/", "none");
        SvpSampleWriteDetResult(nullptr, 2, dir.path() + "/", "none");
    });
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/none_detResult.txt"));

    // A directory that does not exist: reported, nothing written.
    result.pstBbox = boxes;
    const std::string bad = dir.path() + "/no/such/";
    o = rt::capture([&] { SvpSampleWriteDetResult(&result, 2, bad, "car"); });
    EXPECT_EQ(o.out, bad + "car_detResult.txt open failure!");
}

TEST(RuntimeOffroad, DetectionResultsStopAtTheArraysRoomAndCutLongLines) {
    rt::TempDir dir;
    // An array with exactly the room the record promises; a larger count reads no further.
    std::vector<SVP_SAMPLE_BOX_S> boxes(SVP_SAMPLE_MAX_RESULT_BOXES, box(0, 0, 1, 1, 0.25f, 1));
    SVP_SAMPLE_BOX_RESULT_INFO_S result = {8, 8, boxes.data()};
    rt::capture([&] { SvpSampleWriteDetResult(&result, 5000, dir.path() + "/", "n"); });
    const std::string text = read_file(dir.path() + "/n_detResult.txt");
    EXPECT_EQ(rt::count(text, "\n"), 1u + SVP_SAMPLE_MAX_RESULT_BOXES);

    // A line longer than 511 characters is cut there (and loses its line end). The
    // name reaches into two subdirectories, as no file name may be that long.
    const std::string part(200, 'x');
    std::filesystem::create_directories(dir.path() + "/" + part + "/" + part);
    const std::string name = part + "/" + part + "/" + std::string(100, 'x');
    rt::capture([&] { SvpSampleWriteDetResult(&result, 1, dir.path() + "/", name); });
    const std::string cut = read_file(dir.path() + "/" + name + "_detResult.txt");
    const std::string full = name + "     1  0.25000000  0.00  0.00  1.00  1.00\n";
    ASSERT_GT(full.size(), 511u);
    EXPECT_EQ(cut, "8  8\n" + full.substr(0, 511));
}

TEST(RuntimeOffroad, BoxPrinterShowsCentreSizeAndScore) {
    const SVP_SAMPLE_BOX_S boxes[2] = {box(10, 20, 30, 60, 0.875f, 1), box(1, 1, 2, 4, 0.125f, 0)};
    const rt::Output o = rt::capture([&] { SvpSampleDetectionPrint(boxes, 2); });
    EXPECT_EQ(o.out,
              "==== The 0th box's info====\n"
              "centre_x : 20.00\ncentre_y : 40.00\nwidth    : 20.00\nheight   : 40.00\nprob     : 0.88\n"
              "==== The 1th box's info====\n"
              "centre_x : 1.50\ncentre_y : 2.50\nwidth    : 1.00\nheight   : 3.00\nprob     : 0.12\n");
    const rt::Output n = rt::capture([] { SvpSampleDetectionPrint(nullptr, 3); });
    EXPECT_EQ(n.out, "");
}

} // namespace

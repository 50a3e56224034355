// Net set-up and tear-down on loaded models: one-segment and run-once records.
#include <cstring>
#include <memory>

#include "concat_SvpSampleNetCom.h"
#include "runtime_helpers.h"

namespace {

using mpi_emul::Call;

const char kPrefix[] = "[File]:nnie_lpr/concat_SvpSampleNetCom, [Line]:";

using rt::all_zero;
using rt::zeroed;

bool same_mem(const hiSVP_MEM_INFO_S& a, const hiSVP_MEM_INFO_S& b) {
    return a.u64PhyAddr == b.u64PhyAddr && a.u64VirAddr == b.u64VirAddr && a.u32Size == b.u32Size;
}

SVP_NNIE_CFG_S nnie_cfg() {
    SVP_NNIE_CFG_S c;
    std::memset(&c, 0, sizeof c);
    c.u32MaxInputNum = 10;
    c.u32MaxRoiNum = 0;
    return c;
}

SVP_WK_CFG_S wk_cfg(uint32_t maxRoi = 0) {
    SVP_WK_CFG_S c;
    std::memset(&c, 0, sizeof c);
    c.u32MaxInputNum = 10;
    c.u32MaxRoiNum = maxRoi;
    return c;
}

// Runs one forward and waits for it; the platform checks every blob and buffer.
HI_S32 run(const SVP_SRC_BLOB_S* src, const SVP_NNIE_MODEL_S* model, const SVP_DST_BLOB_S* dst,
           const SVP_NNIE_FORWARD_CTRL_S* ctrl) {
    SVP_NNIE_HANDLE h = 0;
    HI_S32 st = HI_MPI_SVP_NNIE_Forward(&h, src, model, dst, ctrl, HI_TRUE);
    if (st != 0) return st;
    HI_BOOL done = HI_FALSE;
    return HI_MPI_SVP_NNIE_Query(ctrl->enNnieId, h, &done, HI_TRUE);
}

// Loads models from files in a scratch directory; unloads them at the end.
class RuntimeNet : public testing::Test {
protected:
    void SetUp() override { mpi_emul::reset(); }
    void TearDown() override {
        for (auto& m : models_) {
            HI_MPI_SVP_NNIE_UnloadModel(&m->stModel);
            SvpSampleMemFree(&m->stModelImage);
        }
    }

    // Loads spec and takes the live MMZ count after it as the baseline.
    const VEXO_NNIE_MODEL_S& load(const wk::ModelSpec& spec) {
        const std::string path = dir_.path() + "/m" + std::to_string(models_.size()) + ".wk";
        EXPECT_TRUE(wk::write_file(path, spec));
        models_.push_back(zeroed<VEXO_NNIE_MODEL_S>());
        EXPECT_EQ(vexo_load_NNIE_MODEL_LPR(path.c_str(), models_.back().get(), 0), 0);
        live_ = mpi_emul::mmz_live_count();
        mpi_emul::reset();
        return *models_.back();
    }

    template <class Record>
    std::unique_ptr<Record> record_of(const VEXO_NNIE_MODEL_S& m) {
        auto r = zeroed<Record>();
        r->stModel = m.stModel;
        r->stModelImage = m.stModelImage;
        return r;
    }

    // After a tear-down: every block back, each freed exactly once.
    void expect_all_given_back() {
        EXPECT_EQ(mpi_emul::mmz_live_count(), live_);
        const rt::FreeStats s = rt::free_stats();
        EXPECT_EQ(s.refused, 0u);
        EXPECT_EQ(s.frees, s.allocs_ok);
    }

    rt::TempDir dir_;
    std::vector<std::unique_ptr<VEXO_NNIE_MODEL_S>> models_;
    size_t live_ = 0;
};

TEST_F(RuntimeNet, OneSegmentSetUpFollowsTheModel) {
    const wk::ModelSpec spec = rt::detector_spec();
    const VEXO_NNIE_MODEL_S& m = load(spec);
    auto net = record_of<SVP_NNIE_ONE_SEG_DET_S>(m);
    const SVP_NNIE_CFG_S cfg = nnie_cfg();
    const uint32_t task = wk::task_buf_size(spec.segments[0], 10, 0);

    HI_S32 st = -1;
    rt::Output o = rt::capture([&] { st = SvpSampleOneSegDetCnnInit_step2(&cfg, net.get(), SVP_NNIE_ID_1, SVP_SAMPLE_SSD); });
    ASSERT_EQ(st, 0);
    EXPECT_EQ(o.out, "---pstComfParam->u32TmpBufSize:4096\n---pstComfParam->u32TaskBufSize:" + std::to_string(task) + "\n");
    EXPECT_EQ(o.err, "");

    EXPECT_EQ(net->u32TotalImgNum, 1u);
    EXPECT_EQ(net->u32TmpBufSize, 4096u);
    EXPECT_EQ(net->stTmpMem.u32Size, 4096u);
    EXPECT_EQ(net->u32TaskBufSize, task);
    EXPECT_EQ(net->stTaskMem.u32Size, task);
    const hiSVP_BLOB_S& in = net->astSrc[0];
    EXPECT_EQ(in.u32Num, 1u);
    EXPECT_EQ(in.u32Width, 460u);
    EXPECT_EQ(in.u32Height, 350u);
    EXPECT_EQ(in.u32Chn, 3u);
    EXPECT_EQ(in.u32Stride, 464u);
    uint32_t size = 0;
    EXPECT_TRUE(rt::live_block_at(in.u64VirAddr, &size));
    EXPECT_EQ(size, 487200u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(net->astDst[i].u32Num, 1u);
        EXPECT_EQ(net->astDst[i].u32Stride, 16u);
        EXPECT_EQ(net->astDst[i].u32Height, 100u);
    }
    EXPECT_TRUE(all_zero(net->astDst[2]));
    EXPECT_TRUE(all_zero(net->astSrc[1]));

    const SVP_NNIE_FORWARD_CTRL_S& ctrl = net->stForwardCtrl;
    EXPECT_EQ(ctrl.u32SrcNum, 1u);
    EXPECT_EQ(ctrl.u32DstNum, 2u);
    EXPECT_EQ(ctrl.u32NetSegId, 0u);
    EXPECT_EQ(ctrl.enNnieId, SVP_NNIE_ID_1);
    EXPECT_TRUE(same_mem(ctrl.stTmpBuf, net->stTmpMem));
    EXPECT_TRUE(same_mem(ctrl.stTskBuf, net->stTaskMem));
    EXPECT_EQ(mpi_emul::mmz_live_count(), live_ + 5);

    mpi_emul::script_outputs(spec.behaviour, {});
    EXPECT_EQ(run(net->astSrc, &net->stModel, net->astDst, &net->stForwardCtrl), 0);

    SvpSampleOneSegDetCnnDeinit(net.get());
    EXPECT_TRUE(all_zero(*net));
    expect_all_given_back();
    EXPECT_EQ(mpi_emul::call_count(Call::MmzFree), 5u);
    SvpSampleOneSegDetCnnDeinit(net.get());
    EXPECT_EQ(mpi_emul::call_count(Call::MmzFree), 5u);
    EXPECT_EQ(mpi_emul::call_count(Call::UnloadModel), 0u);  // the model stays loaded
}

TEST_F(RuntimeNet, SecondOneSegmentSetUpRunsOnCoreZeroQuietly) {
    const wk::ModelSpec spec = rt::reader_spec(85);
    const VEXO_NNIE_MODEL_S& m = load(spec);
    auto net = record_of<SVP_NNIE_ONE_SEG_DET_S>(m);
    const SVP_NNIE_CFG_S cfg = nnie_cfg();
    HI_S32 st = -1;
    rt::Output o = rt::capture([&] { st = SvpSampleOneSegCnnInitMem(&cfg, net.get(), SVP_SAMPLE_YOLO_V2); });
    ASSERT_EQ(st, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(net->stForwardCtrl.enNnieId, SVP_NNIE_ID_0);
    EXPECT_EQ(net->astDst[0].u32Chn, 85u);
    EXPECT_EQ(net->astDst[0].u32Stride, 96u);
    mpi_emul::script_outputs(spec.behaviour, {});
    EXPECT_EQ(run(net->astSrc, &net->stModel, net->astDst, &net->stForwardCtrl), 0);
    SvpSampleOneSegDetCnnDeinit(net.get());
    expect_all_given_back();
}

TEST_F(RuntimeNet, OneSegmentSetUpRefusesOtherSegmentCounts) {
    wk::ModelSpec spec = rt::detector_spec();
    spec.segments.push_back(spec.segments[0]);
    const VEXO_NNIE_MODEL_S& m = load(spec);
    auto net = record_of<SVP_NNIE_ONE_SEG_DET_S>(m);
    const SVP_NNIE_CFG_S cfg = nnie_cfg();
    HI_S32 st = 0;
    rt::Output o = rt::capture([&] { st = SvpSampleOneSegDetCnnInit_step2(&cfg, net.get(), SVP_NNIE_ID_0, SVP_SAMPLE_SSD); });
    EXPECT_EQ(st, SVP_SAMPLE_ERR_SEG_NUM);
    EXPECT_NE(st, 0);
    EXPECT_EQ(o.out, "---pstComfParam->u32TmpBufSize:4096\n");
    EXPECT_EQ(o.err.rfind(kPrefix, 0), 0u);
    EXPECT_NE(o.err.find(", [Error] netSegNum should be 1\n"), std::string::npos) << o.err;
    EXPECT_EQ(mpi_emul::call_count(Call::MmzAlloc), 1u);
    EXPECT_EQ(mpi_emul::call_count(Call::GetTskBufSize), 0u);
    EXPECT_EQ(mpi_emul::mmz_live_count(), live_);
    EXPECT_TRUE(all_zero(net->stTmpMem));
    SvpSampleOneSegDetCnnDeinit(net.get());
    expect_all_given_back();
}

TEST_F(RuntimeNet, TearDownOfAnEmptyRecordTouchesNothing) {
    auto one = zeroed<SVP_NNIE_ONE_SEG_DET_S>();
    auto wkp = zeroed<SVP_WK_PARAM_RUNONCE_S>();
    rt::Output o = rt::capture([&] {
        SvpSampleOneSegDetCnnDeinit(one.get());
        SvpSampleWkDeinit(wkp.get());
        SvpSampleWkDeinit(nullptr);
    });
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(mpi_emul::call_log().empty());
    o = rt::capture([] { SvpSampleOneSegDetCnnDeinit(nullptr); });
    EXPECT_EQ(o.out, "pstComParma is NULL\n");
}

TEST_F(RuntimeNet, RefusedTaskSizeQueryGivesTheTemporaryBufferBack) {
    const VEXO_NNIE_MODEL_S& m = load(rt::corner_spec());
    const std::string line = ", [Error] Error(" + rt::hex(HI_ERR_SVP_NNIE_NOMEM) + "): GetTaskSize failed!\n";
    for (int runOnce = 0; runOnce < 2; ++runOnce) {
        SCOPED_TRACE(runOnce ? "run-once" : "one-segment");
        mpi_emul::reset();
        mpi_emul::fail_nth(Call::GetTskBufSize, 1, HI_ERR_SVP_NNIE_NOMEM);
        auto one = record_of<SVP_NNIE_ONE_SEG_DET_S>(m);
        auto wkp = record_of<SVP_WK_PARAM_RUNONCE_S>(m);
        const SVP_NNIE_CFG_S cfg = nnie_cfg();
        const SVP_WK_CFG_S wcfg = wk_cfg();
        HI_S32 st = 0;
        rt::Output o = rt::capture([&] {
            st = runOnce ? SvpSampleWkInit_Onet(&wcfg, wkp.get(), nullptr, nullptr, nullptr)
                         : SvpSampleOneSegDetCnnInit_step2(&cfg, one.get(), SVP_NNIE_ID_0, SVP_SAMPLE_SSD);
        });
        EXPECT_EQ(st, HI_ERR_SVP_NNIE_NOMEM);
        EXPECT_NE(o.err.find(line), std::string::npos) << o.err;
        EXPECT_EQ(mpi_emul::mmz_live_count(), live_);
        SvpSampleOneSegDetCnnDeinit(one.get());
        SvpSampleWkDeinit(wkp.get());
        expect_all_given_back();
    }
}

// Refuses each MMZ allocation of a one-segment set-up in turn: the set-up
// fails with the platform's status and its message, and the tear-down that
// follows gives every block back without freeing any buffer twice.
TEST_F(RuntimeNet, OneSegmentSetUpSurvivesEachRefusedAllocation) {
    const VEXO_NNIE_MODEL_S& m = load(rt::detector_spec());
    const SVP_NNIE_CFG_S cfg = nnie_cfg();
    for (int second = 0; second < 2; ++second) {
        auto setUp = [&](SVP_NNIE_ONE_SEG_DET_S* net) {
            return second ? SvpSampleOneSegCnnInitMem(&cfg, net, SVP_SAMPLE_YOLO_V2)
                          : SvpSampleOneSegDetCnnInit_step2(&cfg, net, SVP_NNIE_ID_0, SVP_SAMPLE_SSD);
        };
        mpi_emul::reset();
        auto probe = record_of<SVP_NNIE_ONE_SEG_DET_S>(m);
        rt::capture([&] { ASSERT_EQ(setUp(probe.get()), 0); });
        const uint64_t allocs = mpi_emul::mmz_alloc_count();
        ASSERT_EQ(allocs, 5u);  // temporary, task, one source and two destination blobs
        SvpSampleOneSegDetCnnDeinit(probe.get());

        const std::string tmp = second ? "[Error] " : "[Error]: ";
        const std::string nomem = "Error(" + rt::hex(HI_ERR_SYS_NOMEM) + "): ";
        const std::vector<std::string> lines = {
            tmp + nomem + "Malloc tmp buf failed!\n", "[Error] " + nomem + "Malloc task buf failed!\n",
            "[Error] " + nomem + "Malloc src blob failed!\n", "[Error] " + nomem + "Malloc dst blob failed!\n",
            "[Error] " + nomem + "Malloc dst blob failed!\n"};
        for (uint64_t n = 1; n <= allocs; ++n) {
            SCOPED_TRACE("function " + std::to_string(second) + ", allocation " + std::to_string(n));
            mpi_emul::reset();
            auto net = record_of<SVP_NNIE_ONE_SEG_DET_S>(m);
            mpi_emul::mmz_fail_nth_alloc(static_cast<int>(n));
            HI_S32 st = 0;
            rt::Output o = rt::capture([&] { st = setUp(net.get()); });
            EXPECT_EQ(st, HI_ERR_SYS_NOMEM);
            EXPECT_NE(o.err.find(lines[n - 1]), std::string::npos) << o.err;
            if (n >= 3) {
                EXPECT_NE(o.err.find("malloc blob mem failed!"), std::string::npos);
            }
            SvpSampleOneSegDetCnnDeinit(net.get());
            EXPECT_TRUE(all_zero(*net));
            expect_all_given_back();
        }
    }
}

TEST_F(RuntimeNet, RunOnceSetUpOfTheCornerNetwork) {
    const wk::ModelSpec spec = rt::corner_spec();
    const VEXO_NNIE_MODEL_S& m = load(spec);
    const SVP_WK_CFG_S cfg = wk_cfg();
    mpi_emul::script_outputs(spec.behaviour, {});

    // Twice from the same loaded model: a tear-down leaves the model usable.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        mpi_emul::reset();
        auto p = record_of<SVP_WK_PARAM_RUNONCE_S>(m);
        HI_S32 st = -1;
        rt::Output o = rt::capture([&] { st = SvpSampleWkInit_Onet(&cfg, p.get(), nullptr, nullptr, nullptr); });
        ASSERT_EQ(st, 0);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        const uint32_t task = wk::task_buf_size(spec.segments[0], 10, 0);
        EXPECT_EQ(p->au32TaskBufSize[0], task);
        EXPECT_EQ(p->stTaskMem.u32Size, task);
        EXPECT_EQ(p->u32TmpBufSize, 2048u);
        EXPECT_EQ(p->astSrc[0].u32Num, 1u);
        EXPECT_EQ(p->astSrc[0].u32Stride, 48u);
        const uint32_t strides[3] = {16, 16, 32};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p->astDst[i].u32Num, 1u);
            EXPECT_EQ(p->astDst[i].u32Chn, 1u);
            EXPECT_EQ(p->astDst[i].u32Stride, strides[i]);
        }
        const SVP_NNIE_FORWARD_CTRL_S& c = p->astForwardCtrl[0];
        EXPECT_EQ(c.u32SrcNum, 1u);
        EXPECT_EQ(c.u32DstNum, 3u);
        EXPECT_EQ(c.u32NetSegId, 0u);
        EXPECT_EQ(c.enNnieId, SVP_NNIE_ID_0);
        EXPECT_TRUE(same_mem(c.stTmpBuf, p->stTmpMem));
        EXPECT_TRUE(same_mem(c.stTskBuf, p->stTaskMem));
        EXPECT_TRUE(all_zero(p->astForwardCtrl[1]));
        EXPECT_TRUE(all_zero(p->astForwardWithBboxCtrl));
        EXPECT_TRUE(all_zero(p->astRpn));
        EXPECT_EQ(mpi_emul::mmz_live_count(), live_ + 6);

        EXPECT_EQ(run(p->astSrc, &p->stModel, p->astDst, &p->astForwardCtrl[0]), 0);
        SvpSampleWkDeinit(p.get());
        EXPECT_TRUE(all_zero(*p));
        expect_all_given_back();
    }
}

// A two-segment model whose second segment pools regions of interest.
wk::ModelSpec roi_spec() {
    wk::ModelSpec m;
    m.behaviour = "rt_roi";
    m.name = "roi";
    m.tmp_buf_size = 512;
    m.segments.push_back(rt::segment({rt::node(SVP_BLOB_TYPE_U8, 32, 16, 3)}, {rt::node(SVP_BLOB_TYPE_S32, 8, 4, 2)}));
    m.segments.push_back(rt::segment({rt::node(SVP_BLOB_TYPE_S32, 8, 4, 2)},
                                     {rt::node(SVP_BLOB_TYPE_VEC_S32, 5, 1, 1), rt::node(SVP_BLOB_TYPE_VEC_S32, 3, 1, 1)},
                                     SVP_NNIE_NET_TYPE_ROI, 1));
    return m;
}

TEST_F(RuntimeNet, RunOnceSetUpWithRegionsOfInterest) {
    const wk::ModelSpec spec = roi_spec();
    const VEXO_NNIE_MODEL_S& m = load(spec);
    const SVP_WK_CFG_S cfg = wk_cfg(4);
    auto p = record_of<SVP_WK_PARAM_RUNONCE_S>(m);
    ASSERT_EQ(SvpSampleWkInit_Onet(&cfg, p.get(), nullptr, nullptr, nullptr), 0);

    const uint32_t t0 = wk::task_buf_size(spec.segments[0], 10, 4);
    const uint32_t t1 = wk::task_buf_size(spec.segments[1], 10, 4);
    EXPECT_EQ(p->au32TaskBufSize[0], t0);
    EXPECT_EQ(p->au32TaskBufSize[1], t1);
    EXPECT_EQ(p->stTaskMem.u32Size, t0 > t1 ? t0 : t1);
    EXPECT_EQ(p->astSrc[0].u32Width, 32u);
    EXPECT_EQ(p->astSrc[1].u32Width, 8u);
    EXPECT_EQ(p->astDst[0].u32Num, 1u);  // no pooling in segment 0
    EXPECT_EQ(p->astDst[1].u32Num, 4u);  // one output per region
    EXPECT_EQ(p->astDst[2].u32Num, 4u);
    EXPECT_EQ(p->astRpn[0].u32Height, 4u);
    EXPECT_EQ(p->astRpn[0].u32Width, 4u);
    uint32_t size = 0;
    EXPECT_TRUE(rt::live_block_at(p->astRpn[0].u64VirAddr, &size));
    EXPECT_EQ(size, 64u);
    EXPECT_TRUE(all_zero(p->astRpn[1]));
    EXPECT_EQ(p->astForwardCtrl[0].u32NetSegId, 0u);
    EXPECT_TRUE(all_zero(p->astForwardCtrl[1]));
    const SVP_NNIE_FORWARD_WITHBBOX_CTRL_S& b = p->astForwardWithBboxCtrl[0];
    EXPECT_EQ(b.u32NetSegId, 1u);
    EXPECT_EQ(b.u32ProposalNum, 1u);
    EXPECT_EQ(b.u32SrcNum, 1u);
    EXPECT_EQ(b.u32DstNum, 2u);
    EXPECT_EQ(b.enNnieId, SVP_NNIE_ID_0);
    EXPECT_TRUE(same_mem(b.stTskBuf, p->stTaskMem));
    SvpSampleWkDeinit(p.get());
    expect_all_given_back();
}

// Refuses each MMZ allocation of a run-once set-up in turn, for the corner
// network and for a two-segment model with a pooling layer.
TEST_F(RuntimeNet, RunOnceSetUpSurvivesEachRefusedAllocation) {
    struct Model {
        wk::ModelSpec spec;
        uint32_t maxRoi;
    } models[] = {{rt::corner_spec(), 0}, {roi_spec(), 4}};
    for (const Model& mod : models) {
        const VEXO_NNIE_MODEL_S& m = load(mod.spec);
        const SVP_WK_CFG_S cfg = wk_cfg(mod.maxRoi);
        // Expected failure lines in allocation order: temporary, task, then per
        // segment its source, destination and box blobs.
        std::vector<std::string> lines = {"Malloc tmp buf failed!", "Malloc task buf failed!"};
        for (const wk::Segment& s : mod.spec.segments) {
            lines.insert(lines.end(), s.src.size(), "Malloc src blob failed!");
            lines.insert(lines.end(), s.dst.size(), "Malloc dst blob failed!");
            if (mod.maxRoi != 0) lines.insert(lines.end(), s.roi_pool_num, "Malloc rpn blob failed!");
        }
        mpi_emul::reset();
        auto probe = record_of<SVP_WK_PARAM_RUNONCE_S>(m);
        ASSERT_EQ(SvpSampleWkInit_Onet(&cfg, probe.get(), nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(mpi_emul::mmz_alloc_count(), lines.size());
        SvpSampleWkDeinit(probe.get());

        for (size_t n = 1; n <= lines.size(); ++n) {
            SCOPED_TRACE(mod.spec.name + ", allocation " + std::to_string(n));
            mpi_emul::reset();
            auto p = record_of<SVP_WK_PARAM_RUNONCE_S>(m);
            mpi_emul::mmz_fail_nth_alloc(static_cast<int>(n));
            HI_S32 st = 0;
            rt::Output o = rt::capture([&] { st = SvpSampleWkInit_Onet(&cfg, p.get(), nullptr, nullptr, nullptr); });
            EXPECT_EQ(st, HI_ERR_SYS_NOMEM);
            EXPECT_NE(o.err.find("[Error] Error(" + rt::hex(HI_ERR_SYS_NOMEM) + "): " + lines[n - 1] + "\n"),
                      std::string::npos)
                << o.err;
            SvpSampleWkDeinit(p.get());
            EXPECT_TRUE(all_zero(*p));
            expect_all_given_back();
        }
    }
}

TEST_F(RuntimeNet, RecurrentSegmentNeedsAFittingContext) {
    wk::ModelSpec spec;
    spec.behaviour = "rt_lstm";
    spec.name = "lstm";
    spec.tmp_buf_size = 256;
    spec.segments.push_back(rt::segment({rt::node(SVP_BLOB_TYPE_S32, 8, 1, 1)}, {rt::node(SVP_BLOB_TYPE_S32, 8, 1, 1)},
                                        SVP_NNIE_NET_TYPE_RECURRENT));
    spec.segments[0].max_step = 4;
    const VEXO_NNIE_MODEL_S& m = load(spec);
    const SVP_WK_CFG_S cfg = wk_cfg();
    HI_U32 steps[2] = {2, 3};
    _LSTMRunTimeCtx fits = {steps, 2, 3, 5};
    _LSTMRunTimeCtx tooLong = {steps, 2, 5, 7};
    struct Case {
        const char* what;
        _LSTMRunTimeCtx* ctx;
        HI_S32 status;
    } cases[] = {{"no context", nullptr, HI_FAILURE}, {"steps past the segment's", &tooLong, HI_FAILURE},
                 {"fitting context", &fits, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mpi_emul::reset();
        auto p = record_of<SVP_WK_PARAM_RUNONCE_S>(m);
        HI_S32 st = 0;
        rt::Output o = rt::capture([&] { st = SvpSampleWkInit_Onet(&cfg, p.get(), nullptr, nullptr, c.ctx); });
        EXPECT_EQ(st, c.status);
        if (c.status != 0) {
            EXPECT_NE(o.err.find("[Error] Max frame per sentence should be smaller than 4!\n"), std::string::npos)
                << o.err;
            EXPECT_EQ(mpi_emul::mmz_live_count(), live_);
        } else {
            EXPECT_EQ(p->astSrc[0].u32Num, 1u);
            EXPECT_EQ(p->astForwardCtrl[0].u32SrcNum, 1u);
        }
        SvpSampleWkDeinit(p.get());
        expect_all_given_back();
    }
}

// Records whose counts exceed the blob and control arrays are refused before
// anything is written past them.
TEST_F(RuntimeNet, RecordsTooLargeForTheArraysAreRefused) {
    const VEXO_NNIE_MODEL_S& m = load(rt::corner_spec());
    const SVP_WK_CFG_S wcfg = wk_cfg();
    const SVP_NNIE_CFG_S cfg = nnie_cfg();

    for (uint32_t segments : {0u, 9u}) {
        SCOPED_TRACE(segments);
        auto p = record_of<SVP_WK_PARAM_RUNONCE_S>(m);
        p->stModel.u32NetSegNum = segments;
        EXPECT_EQ(SvpSampleWkInit_Onet(&wcfg, p.get(), nullptr, nullptr, nullptr), ERR_SVP_BAD_ARG);
        SvpSampleWkDeinit(p.get());
    }

    auto manySources = record_of<SVP_WK_PARAM_RUNONCE_S>(m);
    manySources->stModel.u32NetSegNum = 2;
    manySources->stModel.astSeg[0].u16SrcNum = 9;
    manySources->stModel.astSeg[1].u16SrcNum = 9;
    EXPECT_EQ(SvpSampleWkInit_Onet(&wcfg, manySources.get(), nullptr, nullptr, nullptr), ERR_SVP_BAD_ARG);
    EXPECT_EQ(mpi_emul::call_count(Call::MmzAlloc), 0u);
    SvpSampleWkDeinit(manySources.get());

    auto one = record_of<SVP_NNIE_ONE_SEG_DET_S>(m);
    one->stModel.astSeg[0].u16DstNum = 17;
    rt::capture([&] { EXPECT_EQ(SvpSampleOneSegDetCnnInit_step2(&cfg, one.get(), SVP_NNIE_ID_0, SVP_SAMPLE_SSD), ERR_SVP_BAD_ARG); });
    EXPECT_EQ(mpi_emul::call_count(Call::GetTskBufSize), 0u);
    SvpSampleOneSegDetCnnDeinit(one.get());
    expect_all_given_back();
}

} // namespace

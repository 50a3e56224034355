// The process-wide model registry across several pipeline set-ups. The
// registry keeps its state for the life of the process, so this executable
// holds one scenario whose steps run in order.
#include <cstring>
#include <memory>

#include "concat_SvpSampleNetCom.h"
#include "nnie_model_lpr.h"
#include "runtime_helpers.h"

namespace {

const char kSfd[] = "/sfd_detect_3519a_chip_lpr.wk";
const char kOnet[] = "/onet_pts_3519a_chip_lpr.wk";
const char kOcr[] = "/yolov2_ocr_3519a_chip_lpr.wk";
const char kOcr4[] = "/israel_yolov2_ocr_3519a_chip_lpr.wk";

// Copies the directory without its terminator, as the pipeline does.
void put_dir(char* buf, const std::string& dir) { std::memcpy(buf, dir.data(), dir.size()); }

struct Holders {
    NNIE_MODEL_LPR* sfd;
    NNIE_MODEL_LPR* onet;
    NNIE_MODEL_LPR* ocr;
};

// One pipeline set-up and release: the three requests in the pipeline's
// order, a net set up on each holder's copy, then the tear-downs. Returns the
// character reader's output depth as its net saw it. Runs inside a capture.
uint32_t set_up_and_release(const std::string& dir, int32_t area, Holders* h) {
    auto sfd = std::make_unique<SVP_NNIE_ONE_SEG_DET_S>();
    auto onet = std::make_unique<SVP_WK_PARAM_RUNONCE_S>();
    auto ocr = std::make_unique<SVP_NNIE_ONE_SEG_DET_S>();
    std::memset(sfd.get(), 0, sizeof *sfd);
    std::memset(onet.get(), 0, sizeof *onet);
    std::memset(ocr.get(), 0, sizeof *ocr);
    SVP_NNIE_CFG_S cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.u32MaxInputNum = 10;
    SVP_WK_CFG_S wcfg;
    std::memset(&wcfg, 0, sizeof wcfg);
    wcfg.u32MaxInputNum = 10;

    put_dir(path_sfd, dir);
    h->sfd = get_lpr_model(0, area);
    put_dir(path_onet, dir);
    h->onet = get_lpr_model(1, area);
    put_dir(path_ocr, dir);
    h->ocr = get_lpr_model(2, area);
    EXPECT_TRUE(lpr_model_loaded(h->sfd));
    EXPECT_TRUE(lpr_model_loaded(h->onet));
    EXPECT_TRUE(lpr_model_loaded(h->ocr));

    sfd->stModel = h->sfd->model.stModel;
    sfd->stModelImage = h->sfd->model.stModelImage;
    onet->stModel = h->onet->model.stModel;
    onet->stModelImage = h->onet->model.stModelImage;
    ocr->stModel = h->ocr->model.stModel;
    ocr->stModelImage = h->ocr->model.stModelImage;
    EXPECT_EQ(SvpSampleOneSegDetCnnInit_step2(&cfg, sfd.get(), SVP_NNIE_ID_0, SVP_SAMPLE_SSD), 0);
    EXPECT_EQ(SvpSampleWkInit_Onet(&wcfg, onet.get(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(SvpSampleOneSegCnnInitMem(&cfg, ocr.get(), SVP_SAMPLE_YOLO_V2), 0);
    const uint32_t depth = ocr->astDst[0].u32Chn;
    SvpSampleOneSegDetCnnDeinit(sfd.get());
    SvpSampleWkDeinit(onet.get());
    SvpSampleOneSegDetCnnDeinit(ocr.get());
    return depth;
}

size_t load_lines(const std::string& out) { return rt::count(out, "---read wk file:"); }

TEST(RuntimeRegistry, EachModelFileLoadsOncePerProcess) {
    rt::TempDir tmp;
    // The later area-4 pipeline uses a shorter directory than the first ones,
    // so a leftover of the first path in the buffer would show.
    const std::string dir = tmp.path() + "/models_of_the_first_pipelines";
    const std::string dir4 = tmp.path() + "/m4";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(dir4);
    ASSERT_TRUE(wk::write_file(dir + kSfd, rt::detector_spec()));
    ASSERT_TRUE(wk::write_file(dir + kOnet, rt::corner_spec()));
    ASSERT_TRUE(wk::write_file(dir + kOcr, rt::reader_spec(85)));
    ASSERT_TRUE(wk::write_file(dir4 + kOcr4, rt::reader_spec(30)));

    // First set-up: one holder line, one read line and one load line per kind.
    Holders first{};
    uint32_t depth = 0;
    rt::Output o = rt::capture([&] { depth = set_up_and_release(dir, 0, &first); });
    EXPECT_EQ(depth, 85u);
    EXPECT_EQ(rt::count(o.out, "---nnie_lpr/nnie_model_lpr,at "), 3u);
    EXPECT_EQ(load_lines(o.out), 3u);
    EXPECT_EQ(rt::count(o.out, "---load nnie_model ok!\n"), 3u);
    for (const char* f : {kSfd, kOnet, kOcr})
        EXPECT_NE(o.out.find("---read wk file:" + dir + f + "\n,at line:"), std::string::npos) << f << "\n" << o.out;
    EXPECT_NE(first.sfd, first.onet);
    EXPECT_NE(first.onet, first.ocr);
    const size_t liveAfterLoads = mpi_emul::mmz_live_count();

    // Two more set-ups, areas 0 and 3 (same character model): nothing is read
    // or loaded, the same holders come back, and every net buffer is given back.
    for (int32_t area : {0, 3}) {
        SCOPED_TRACE(area);
        Holders again{};
        o = rt::capture([&] { depth = set_up_and_release(dir, area, &again); });
        EXPECT_EQ(depth, 85u);
        EXPECT_EQ(rt::count(o.out, "---nnie_lpr/nnie_model_lpr,at "), 0u);
        EXPECT_EQ(load_lines(o.out), 0u);
        EXPECT_EQ(rt::count(o.out, "---load nnie_model ok!"), 0u);
        EXPECT_EQ(again.sfd, first.sfd);
        EXPECT_EQ(again.onet, first.onet);
        EXPECT_EQ(again.ocr, first.ocr);
        EXPECT_EQ(mpi_emul::mmz_live_count(), liveAfterLoads);
    }

    // Area 4 reads its own character model, once, into a holder of its own.
    Holders area4{};
    o = rt::capture([&] { depth = set_up_and_release(dir4, 4, &area4); });
    EXPECT_EQ(depth, 30u);
    EXPECT_EQ(load_lines(o.out), 1u);
    EXPECT_NE(o.out.find("---read wk file:" + dir4 + kOcr4 + "\n,at line:"), std::string::npos) << o.out;
    EXPECT_NE(area4.ocr, first.ocr);
    EXPECT_EQ(area4.sfd, first.sfd);
    EXPECT_EQ(area4.onet, first.onet);
    const size_t liveAfterArea4 = mpi_emul::mmz_live_count();
    EXPECT_EQ(liveAfterArea4, liveAfterLoads + 1);  // its model image
    o = rt::capture([&] { depth = set_up_and_release(dir4, 4, &area4); });
    EXPECT_EQ(load_lines(o.out), 0u);
    EXPECT_EQ(depth, 30u);

    // The first model still serves the other areas; any kind but 0 and 1 is the
    // character reader.
    const struct {
        int32_t kind, area;
        NNIE_MODEL_LPR* want;
    } kinds[] = {{2, 0, first.ocr}, {2, 5, first.ocr}, {7, 0, first.ocr}, {-1, 3, first.ocr},
                 {7, 4, area4.ocr}, {0, 4, first.sfd}, {1, 4, first.onet}};
    o = rt::capture([&] {
        for (const auto& k : kinds) EXPECT_EQ(get_lpr_model(k.kind, k.area), k.want) << k.kind << "/" << k.area;
    });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(mpi_emul::mmz_live_count(), liveAfterArea4);
}

} // namespace

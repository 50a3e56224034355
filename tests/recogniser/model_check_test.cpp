// Init refuses model files that cannot serve their stage: another network's
// file, a character model of another alphabet, a detector made for another
// input size, and any stage model with one input or output node more than
// its stage passes and decodes. Through the exported interface: Init answers
// ERR_ALLOC_FAILED, the recogniser stays uninitialised, one line names the
// file and the shape it has, and after Destroy nothing but the models that
// did fit stays in MMZ (the refused one is given back).
//
// The registry is process-wide and keeps the models that fit; the cases run
// stage by stage (detector first), so that each case's earlier stages are
// served by fitting models and its own file is read afresh.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>

#include "recogniser/recogniser_fixture.h"
#include "wk_model.h"

using namespace rec_test;

namespace {

const char kSfdFile[] = "/sfd_detect_3519a_chip_lpr.wk";
const char kOnetFile[] = "/onet_pts_3519a_chip_lpr.wk";
const char kOcrFile[] = "/yolov2_ocr_3519a_chip_lpr.wk";
const char kOcr4File[] = "/israel_yolov2_ocr_3519a_chip_lpr.wk";

using pipe_test::node;

wk::ModelSpec ExtraInput(wk::ModelSpec m)
{
    m.segments[0].src.push_back(m.segments[0].src[0]);
    return m;
}

wk::ModelSpec ExtraOutput(wk::ModelSpec m)
{
    m.segments[0].dst.push_back(m.segments[0].dst.back());
    return m;
}

// The character reader with its node lists exchanged: four inputs, one output.
wk::ModelSpec Swapped(wk::ModelSpec m)
{
    std::swap(m.segments[0].src, m.segments[0].dst);
    return m;
}

wk::ModelSpec DetectorOfInput(uint32_t w, uint32_t h)
{
    wk::ModelSpec m = pipe_test::sfd_spec();
    m.segments[0].src[0] = node(SVP_BLOB_TYPE_U8, w, h, 3);
    return m;
}

wk::ModelSpec Ocr72() { return pipe_test::ocr_spec(72, pipe_test::kOcrBehaviour); }
wk::ModelSpec Ocr12() { return pipe_test::ocr_spec(12, pipe_test::kOcr4Behaviour); }

struct Case {
    const char* what;
    const char* file;
    const char* stage;
    int16_t area;
    std::function<wk::ModelSpec()> spec;
};

TEST(RecogniserModelCheck, ModelsThatCannotServeTheirStageFailInit)
{
    const Case cases[] = {
        {"detector with one input more", kSfdFile, "plate detector", 0, [] { return ExtraInput(pipe_test::sfd_spec()); }},
        {"detector with one output more", kSfdFile, "plate detector", 0, [] { return ExtraOutput(pipe_test::sfd_spec()); }},
        {"corner file as detector", kSfdFile, "plate detector", 0, [] { return pipe_test::onet_spec(); }},
        {"detector made for a 300 x 300 input", kSfdFile, "plate detector", 0, [] { return DetectorOfInput(300, 300); }},
        {"corner network with one input more", kOnetFile, "corner-point network", 0,
         [] { return ExtraInput(pipe_test::onet_spec()); }},
        {"corner network with one output more", kOnetFile, "corner-point network", 0,
         [] { return ExtraOutput(pipe_test::onet_spec()); }},
        {"detector file as corner network", kOnetFile, "corner-point network", 0, [] { return pipe_test::sfd_spec(); }},
        {"reader with one input more", kOcrFile, "character reader", 0, [] { return ExtraInput(Ocr72()); }},
        {"reader with one output more", kOcrFile, "character reader", 0, [] { return ExtraOutput(Ocr72()); }},
        {"reader with its node counts swapped", kOcrFile, "character reader", 3, [] { return Swapped(Ocr72()); }},
        {"12-class reader for area 0", kOcrFile, "character reader", 0, Ocr12},
        {"72-class reader for area 4", kOcr4File, "character reader", 4, Ocr72},
        {"area-4 reader with one output more", kOcr4File, "character reader", 4, [] { return ExtraOutput(Ocr12()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pipe_test::PlateModels models;
        ASSERT_TRUE(models.ok());
        const std::string dir = models.dir();
        ASSERT_TRUE(wk::write_file(dir + c.file, c.spec()));
        mpi_emul::reset();
        const size_t live = mpi_emul::mmz_live_count();
        const size_t loaded = mpi_emul::loaded_model_count();

        ILicensePlateRecognition* p = nullptr;
        capture([&] { p = Create(Mode(kModeA)); });
        ASSERT_NE(p, nullptr);
        int32_t r = 0;
        const Output o = capture([&] { r = p->Init(nullptr, 0, dir.c_str(), Param(c.area)); });
        EXPECT_EQ(r, ERR_ALLOC_FAILED);
        EXPECT_EQ(p->LastError(), ERR_ALLOC_FAILED);
        const std::string line = "model file(" + dir + c.file + ") cannot serve the " + c.stage + ": it needs ";
        EXPECT_EQ(pipe_test::count(o.out, line), 1u) << o.out;
        EXPECT_NE(o.out.find("; found 1 segment(s), segment 0 with "), std::string::npos) << o.out;
        // Not initialised: frames are refused.
        pipe_test::Frame frame;
        std::list<PlateResult> out(1);
        EXPECT_EQ(p->DoRecog(*frame.get(), 0, out), 0);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(p->LastError(), ERR_NOT_INITIALISED);
        capture([&] { Destroy(p); });

        // The refused model was given back; what stays are the images of the
        // models that fit, which the registry keeps.
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::UnloadModel), 1u);
        EXPECT_EQ(mpi_emul::mmz_live_count() - live, mpi_emul::loaded_model_count() - loaded);
    }

    // The refused files are read again by the next Init: with fitting files in
    // their place both alphabets' recognisers start.
    pipe_test::PlateModels good;
    for (int16_t area : {0, 4}) {
        Recogniser rec(good.dir(), area);
        EXPECT_TRUE(rec.ok()) << area;
    }
}

}  // namespace

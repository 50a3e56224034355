// Pipelines of different plate areas in one process, on a fresh model
// registry: each character model file is loaded once, and each pipeline
// decodes its own model's output with its own class count.
#include <gtest/gtest.h>

#include <list>

#include "nnie_sfd_lpr.h"
#include "pipeline/pipeline_fixture.h"

using namespace pipe_test;

namespace {

// Corners are x, y pairs in Q12 fractions of the crop, so 1024 and 3072 are 0.25 and 0.75: a
// centred rectangle half the crop's width and height.
const ssdenc::Wanted kPlate = {100, 100, 200, 130, 3584};
const std::vector<int32_t> kCorners = {1024, 1024, 3072, 1024, 3072, 3072, 1024, 3072};

// The status of recognize is dropped here, so callers must check the list size before they use
// front().
std::list<PlateResult> read_frame(NNIE_SFD_LPR* p) {
    Frame frame;
    std::list<PlateResult> out;
    capture([&] { p->recognize(frame.get(), 0, &out); });
    return out;
}

TEST(PipelineRegistry, EachAreaReadsItsOwnCharacterModel) {
    PlateModels models;
    ASSERT_TRUE(models.ok());
    ZeroedPipeline china, other, area4;
    // The area has to be set before init, which picks the character model file by it: 0 and 5
    // share one file, 4 has its own.
    china->m_area = 0;
    other->m_area = 5;
    area4->m_area = 4;

    Output o = capture([&] { EXPECT_EQ(china->init(nullptr, models.dir(), 0), 0); });
    EXPECT_EQ(count(o.out, "---read wk file:"), 3u);
    EXPECT_EQ(count(o.out, "---load nnie_model ok!\n"), 3u);
    EXPECT_EQ(count(o.out, "/yolov2_ocr_3519a_chip_lpr.wk\n"), 1u);

    o = capture([&] { EXPECT_EQ(other->init(nullptr, models.dir(), 0), 0); });
    EXPECT_EQ(count(o.out, "---read wk file:"), 0u) << "same character model: nothing is read";
    EXPECT_EQ(count(o.out, "---init area:5\n"), 1u);

    o = capture([&] { EXPECT_EQ(area4->init(nullptr, models.dir(), 0), 0); });
    // The detector and corner models are already in the registry, so only the character model is
    // read.
    EXPECT_EQ(count(o.out, "---read wk file:"), 1u);
    EXPECT_EQ(count(o.out, "/israel_yolov2_ocr_3519a_chip_lpr.wk\n"), 1u);
    EXPECT_EQ(count(o.out, "---init area:4\n"), 1u);

    // One scripted output per network serves all three frames below.
    mpi_emul::script_outputs(kSfdBehaviour, sfd_outputs({kPlate}));
    mpi_emul::script_outputs(kOnetBehaviour, onet_outputs(4096, kCorners));
    mpi_emul::script_outputs(kOcrBehaviour, ocr_outputs(ocr_text(72, {35, 10, 1, 2, 3, 4, 5})));
    mpi_emul::script_outputs(kOcr4Behaviour, ocr_outputs(ocr_text(12, {1, 2, 10, 3})));

    for (NNIE_SFD_LPR* p : {china.get(), other.get()}) {
        const std::list<PlateResult> out = read_frame(p);
        ASSERT_EQ(out.size(), 1u);
        // Nine bytes for seven characters: the first takes three in UTF-8, the other six one each.
        EXPECT_EQ(std::string(out.front().text, 9), "京A12345");
        EXPECT_EQ(out.front().char_count, 7);
    }
    // This must run before area4 reads its frame, which fills these inputs.
    EXPECT_TRUE(mpi_emul::last_inputs(kOcr4Behaviour).empty());

    const std::list<PlateResult> out = read_frame(area4.get());
    ASSERT_EQ(out.size(), 1u);
    // Class 10 decodes to two bytes here but to A in the 72-class model, so four characters give
    // five bytes; the final 0 checks the terminator.
    const char want[] = {'1', '2', '\xD7', '\x9E', '3', 0};
    EXPECT_EQ(std::memcmp(out.front().text, want, sizeof want), 0);
    EXPECT_EQ(out.front().char_count, 4);
    EXPECT_FALSE(mpi_emul::last_inputs(kOcr4Behaviour).empty());

    china->release();
    other->release();
    area4->release();
}

}  // namespace

// A first Init whose model load is refused one MMZ allocation fails; the next
// Init, with memory available again, loads that model and starts. On a fresh
// registry, so this executable stands alone.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "recogniser/recogniser_fixture.h"

using namespace rec_test;

namespace {

TEST(RecogniserModelRetry, ModelLoadRefusedInTheFirstInitIsLoadedByTheNext)
{
    pipe_test::PlateModels models;
    ASSERT_TRUE(models.ok());
    mpi_emul::reset();
    const size_t live = mpi_emul::mmz_live_count();

    // Allocations of the first Init: frame, crop and plate blobs, then the
    // detector's model image.
    ILicensePlateRecognition* p = nullptr;
    capture([&] { p = Create(Mode(kModeA)); });
    mpi_emul::mmz_fail_nth_alloc(4);
    int32_t r = 0;
    Output o = capture([&] { r = p->Init(nullptr, 0, models.dir(), Param(0)); });
    EXPECT_EQ(r, ERR_ALLOC_FAILED);
    EXPECT_NE(o.err.find("Malloc model buf failed!"), std::string::npos) << o.err;
    capture([&] { Destroy(p); });
    EXPECT_EQ(mpi_emul::mmz_live_count(), live);

    const std::string sfd = std::string(models.dir()) + "/sfd_detect_3519a_chip_lpr.wk";
    capture([&] { p = Create(Mode(kModeA)); });
    o = capture([&] { r = p->Init(nullptr, 0, models.dir(), Param(0)); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(pipe_test::count(o.out, "---read wk file:" + sfd + "\n"), 1u) << o.out;
    EXPECT_EQ(pipe_test::count(o.out, "---load nnie_model ok!\n"), 3u) << o.out;
    script_plates({kPlatePrior});
    pipe_test::Frame frame;
    std::list<PlateResult> out;
    capture([&] { EXPECT_EQ(p->DoRecog(*frame.get(), 0, out), 1); });
    EXPECT_EQ(p->LastError(), 0);
    capture([&] { Destroy(p); });
}

}  // namespace

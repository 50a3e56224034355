// Init of the plate recogniser when its pipeline or tracker object cannot be
// allocated. The executable replaces the non-throwing operator new, which
// liblprnnie.so then takes from it, and refuses one allocation of a given size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <new>

#include "nnie_sfd_lpr.h"
#include "recogniser/recogniser_fixture.h"
#include "sort.h"

using namespace rec_test;

namespace {

size_t g_refuseSize = 0;

} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (g_refuseSize != 0 && size == g_refuseSize) {
        g_refuseSize = 0;
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

const char kDestroyLines[] =
    "--------delete test1 -----------\n"
    "---delet NNIE_LicensePlateRecognition\n"
    "~~ILicensePlateRecognition\n";

class RecogniserAlloc : public testing::Test {
protected:
    void SetUp() override
    {
        mpi_emul::reset();
        ASSERT_TRUE(models_.ok());
        // Models loaded first, so that the refused size meets only Init's objects.
        { Recogniser warm(models_.dir()); ASSERT_TRUE(warm.ok()); }
        baseline_ = mpi_emul::mmz_live_count();
        capture([&] { p_ = Create(Mode(kModeA)); });
        ASSERT_NE(p_, nullptr);
    }
    void TearDown() override
    {
        g_refuseSize = 0;
        if (p_ != nullptr) {
            capture([&] { Destroy(p_); });
        }
        mpi_emul::reset();
    }

    int32_t InitRefusing(size_t size, Output* o)
    {
        int32_t r = -1;
        g_refuseSize = size;
        *o = capture([&] { r = p_->Init(nullptr, 0, models_.dir(), Param(3)); });
        EXPECT_EQ(g_refuseSize, 0u) << "the refusal was not reached";
        g_refuseSize = 0;
        return r;
    }

    // Not initialised: frames are refused and no tracker exists.
    void ExpectUninitialised()
    {
        pipe_test::Frame frame;
        std::list<PlateResult> out(1);
        EXPECT_EQ(p_->DoRecog(*frame.get(), 0, out), 0);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(p_->LastError(), ERR_NOT_INITIALISED);
        capture([&] { EXPECT_EQ(p_->ResetTrack(0), -1); });
    }

    pipe_test::PlateModels models_;
    size_t baseline_ = 0;
    ILicensePlateRecognition* p_ = nullptr;
};

} // namespace

TEST_F(RecogniserAlloc, PipelineObjectRefused)
{
    Output o;
    EXPECT_EQ(InitRefusing(sizeof(NNIE_SFD_LPR), &o), ERR_ALLOC_FAILED);
    EXPECT_EQ(o.out, "new class NNIE_SFD_LPR failed.\n");
    EXPECT_EQ(p_->LastError(), ERR_ALLOC_FAILED);
    std::list<QM_PLATEAREA_E> areas = {QM_PLATEAREA_3};
    EXPECT_EQ(p_->GetPlateArea(areas), 0);
    EXPECT_TRUE(areas.empty());
    ExpectUninitialised();
    o = capture([&] { Destroy(p_); });
    EXPECT_EQ(o.out, kDestroyLines);
    EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);
}

TEST_F(RecogniserAlloc, TrackerObjectRefused)
{
    Output o;
    EXPECT_EQ(InitRefusing(sizeof(SortTracker), &o), ERR_ALLOC_FAILED);
    EXPECT_NE(o.out.find("lpr area init for 3\n"), std::string::npos);
    const std::string tail = "new class tracker failed.\n";
    ASSERT_GE(o.out.size(), tail.size());
    EXPECT_EQ(o.out.substr(o.out.size() - tail.size()), tail);
    EXPECT_EQ(p_->LastError(), ERR_ALLOC_FAILED);
    // The pipeline was made and stays owned until the recogniser goes.
    std::list<QM_PLATEAREA_E> areas;
    EXPECT_EQ(p_->GetPlateArea(areas), 0);
    EXPECT_EQ(areas, (std::list<QM_PLATEAREA_E>{QM_PLATEAREA_3}));
    EXPECT_GT(mpi_emul::mmz_live_count(), baseline_);
    ExpectUninitialised();
    o = capture([&] { Destroy(p_); });
    EXPECT_EQ(o.out, kDestroyLines);  // no tracker line
    EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);
}

TEST_F(RecogniserAlloc, InitAfterAFailedOneSucceeds)
{
    Output o;
    ASSERT_EQ(InitRefusing(sizeof(SortTracker), &o), ERR_ALLOC_FAILED);
    capture([&] { EXPECT_EQ(p_->Init(nullptr, 0, models_.dir(), Param(0)), 0); });
    EXPECT_EQ(p_->LastError(), ERR_ALLOC_FAILED);  // never cleared
    EXPECT_EQ(p_->ResetTrack(0), 0);
    // A detector that runs and finds nothing: the frame is read without failure.
    mpi_emul::script_outputs(pipe_test::kSfdBehaviour, pipe_test::sfd_outputs({}));
    pipe_test::Frame frame;
    std::list<PlateResult> out;
    capture([&] { EXPECT_EQ(p_->DoRecog(*frame.get(), 0, out), static_cast<int32_t>(out.size())); });
    EXPECT_EQ(p_->LastError(), ERR_ALLOC_FAILED);
}

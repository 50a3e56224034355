// A model directory without the model files, on a fresh model registry: no
// network is set up on a model that did not load, init fails, and a later init
// tries the file again (and fails again: it is still missing).
#include <gtest/gtest.h>

#include "nnie_sfd_lpr.h"
#include "pipeline/pipeline_fixture.h"

using namespace pipe_test;

namespace {

TEST(PipelineMissingModels, NoNetworkIsSetUpAndInitFails) {
    TempDir empty;
    const size_t live = mpi_emul::mmz_live_count();
    mpi_emul::reset();
    {
        ZeroedPipeline p;
        int32_t ret = 0;
        const Output o = capture([&] { ret = p->init(nullptr, empty.path().c_str(), 0); });
        EXPECT_NE(ret, 0);
        EXPECT_EQ(count(o.out, "vexo_load_NNIE_MODEL_LPR failed,s32Ret:0xa0338043\n"), 1u);
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::GetTskBufSize), 0u);
        p->release();
        EXPECT_EQ(mpi_emul::mmz_live_count(), live);
    }
    {
        ZeroedPipeline p;
        int32_t ret = 0;
        const Output o = capture([&] { ret = p->init(nullptr, empty.path().c_str(), 0); });
        EXPECT_NE(ret, 0);
        EXPECT_EQ(count(o.out, "---read wk file:"), 1u);
        EXPECT_EQ(count(o.out, "vexo_load_NNIE_MODEL_LPR failed,s32Ret:0xa0338043\n"), 1u);
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::GetTskBufSize), 0u);
        p->release();
        EXPECT_EQ(mpi_emul::mmz_live_count(), live);
    }
    EXPECT_EQ(rt::free_stats().refused, 0u);
}

}  // namespace

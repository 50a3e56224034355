// The corner-point model is refused by the platform's loader on a fresh model
// registry: the detector is set up, nothing is set up on the corner model,
// init fails, and release gives back everything the pipeline took.
#include <gtest/gtest.h>

#include "nnie_sfd_lpr.h"
#include "pipeline/pipeline_fixture.h"

using namespace pipe_test;

namespace {

TEST(PipelineModelRefused, LaterModelNotLoadedFailsInit) {
    PlateModels models;
    ASSERT_TRUE(models.ok());
    const size_t live = mpi_emul::mmz_live_count();
    mpi_emul::reset();
    mpi_emul::fail_nth(mpi_emul::Call::LoadModel, 2, HI_ERR_SVP_NNIE_BAD_MODEL);
    ZeroedPipeline p;
    int32_t ret = 0;
    const Output o = capture([&] { ret = p->init(nullptr, models.dir(), 0); });
    EXPECT_NE(ret, 0);
    EXPECT_EQ(count(o.out, "vexo_load_NNIE_MODEL_LPR failed,s32Ret:0xa0338040\n"), 1u);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::GetTskBufSize), 1u) << "the detector only";
    EXPECT_NE(p->m_sfdNet.stTaskMem.u64VirAddr, 0u);
    EXPECT_EQ(p->m_onetNet.stTaskMem.u64VirAddr, 0u);
    EXPECT_EQ(p->m_ocrNet.stTaskMem.u64VirAddr, 0u);
    p->release();
    // The detector's model image stays with the registry.
    EXPECT_EQ(mpi_emul::mmz_live_count(), live + 1);
    EXPECT_EQ(rt::free_stats().refused, 0u);
}

}  // namespace

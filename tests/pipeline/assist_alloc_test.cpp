// A detector run whose SSD assist buffer cannot be allocated decodes nothing:
// the frame has no plates. The run takes the buffer with the nothrow array
// new, which this executable replaces to refuse the buffer's size on request.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <new>

#include "nnie_sfd_lpr.h"
#include "pipeline/pipeline_fixture.h"

using namespace pipe_test;

namespace {
std::atomic<size_t> g_refused_size{0};
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (n != 0 && n == g_refused_size.load()) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

TEST(PipelineAssistBuffer, RefusedBufferGivesAFrameWithoutPlates) {
    PlateModels models;
    ASSERT_TRUE(models.ok());
    ZeroedPipeline p;
    capture([&] { ASSERT_EQ(p->init(nullptr, models.dir(), 0), 0); });
    mpi_emul::script_outputs(kSfdBehaviour, sfd_outputs({{100, 100, 200, 130, 3584}}));
    mpi_emul::script_outputs(kOnetBehaviour, onet_outputs(4096, {1024, 1024, 3072, 1024, 3072, 3072, 1024, 3072}));
    mpi_emul::script_outputs(kOcrBehaviour, ocr_outputs(ocr_text(72, {35, 10, 1, 2, 3, 4, 5})));
    Frame frame;

    mpi_emul::reset();
    g_refused_size = 3447848;  // the assist buffer of a 460 x 350 detector
    std::list<PlateResult> out;
    Output o = capture([&] { EXPECT_EQ(p->recognize(frame.get(), 0, &out), 0); });
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u);
    EXPECT_EQ(p->m_sfdNet.pvSsdAssist, nullptr);

    g_refused_size = 0;
    capture([&] { EXPECT_EQ(p->recognize(frame.get(), 0, &out), 0); });
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(p->m_sfdNet.pvSsdAssist, nullptr);
    p->release();
}

}  // namespace

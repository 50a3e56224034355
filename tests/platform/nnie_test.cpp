/*
 * Runs forwards and queries of the emulated NNIE on tiny models and compares statuses, handles and
 * raw buffer bytes with values worked out by hand. The PlatformForward fixture loads its model
 * once in the constructor and rebuilds the blob records and the control in SetUp, so a test alters
 * what it needs and then calls forward. A forward checks its records, hands the resolved tensors
 * to the behaviour registered or scripted under the name in the model, and yields a handle that a
 * query takes. Scripts, behaviours, injected failures and the call log are shared state in
 * mpi_emul, so tests reset it and unregister lambdas that refer to their locals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

#include "platform_helpers.h"

using namespace ptest;

namespace {

// A loaded small model (U8 3x6x4 in; S32 2x3x2 and VEC_S32 5 out) with blobs,
// temporary and task buffers that make a valid forward.
class PlatformForward : public ::testing::Test {
protected:
    // Block sizes follow the 16-byte row stride that blob_over uses. The input has 3 planes of 4
    // rows, 192 bytes; the first output has rows of 3 * 4 = 12 bytes padded to 16, in 2 planes of
    // 2 rows; the vector of 5 values takes 20 bytes, padded to 32. The temporary buffer is exactly
    // the 512 bytes that small_spec asks for.
    PlatformForward()
        : lm(small_spec("fwd_script")),
          src_mem(3 * 4 * 16),
          dst0_mem(2 * 2 * 16),
          dst1_mem(32),
          tmp(512),
          tsk(wk::task_buf_size(small_spec("x").segments[0], 10, 0)) {}

    // Also called by hand between the refusal cases, so it has to rebuild all records rather than
    // rely on what the last case left. The model was loaded before this reset, and the forwards
    // still succeed, so a reset must not unload it.
    void SetUp() override {
        mpi_emul::reset();
        // A scripted behaviour with nothing queued yet.
        mpi_emul::script_outputs("fwd_script", {});
        mpi_emul::clear_script("fwd_script");
        // Checked here because a constructor cannot use a fatal assertion to stop the test.
        ASSERT_EQ(lm.status, 0);
        src = blob_over(src_mem, SVP_BLOB_TYPE_U8, 1, 3, 6, 4);
        dst[0] = blob_over(dst0_mem, SVP_BLOB_TYPE_S32, 1, 2, 3, 2);
        dst[1] = blob_over(dst1_mem, SVP_BLOB_TYPE_VEC_S32, 1, 1, 5, 1);
        std::memset(&ctrl, 0, sizeof ctrl);
        ctrl.u32SrcNum = 1;
        ctrl.u32DstNum = 2;
        ctrl.u32NetSegId = 0;
        ctrl.enNnieId = SVP_NNIE_ID_0;
        ctrl.stTmpBuf = tmp.mem();
        ctrl.stTskBuf = tsk.mem();
        // The block has 192 bytes, so each byte holds its own offset without wrapping. A value
        // seen by a behaviour thus tells which byte it was read from.
        for (uint32_t i = 0; i < src_mem.size; ++i) src_mem.bytes()[i] = static_cast<uint8_t>(i);
    }
    void TearDown() override { mpi_emul::reset(); }

    HI_S32 forward(SVP_NNIE_HANDLE* h) { return HI_MPI_SVP_NNIE_Forward(h, &src, &lm.model, dst, &ctrl, HI_TRUE); }

    // Dense values of a blob as a behaviour would see them.
    static std::vector<int32_t> dense(const hiSVP_BLOB_S& b, const Mmz& m) {
        // Gathers the values row by row through the blob's stride, so the padding does not show up
        // in the result.
        return mpi_emul::read_dense(mpi_emul::Tensor{&b, m.bytes(), m.size});
    }

    LoadedModel lm;
    Mmz src_mem, dst0_mem, dst1_mem, tmp, tsk;
    hiSVP_BLOB_S src;
    hiSVP_BLOB_S dst[2];
    SVP_NNIE_FORWARD_CTRL_S ctrl;
};

// Returns n consecutive values starting at from: iota(5, -2) is -2, -1, 0, 1, 2.
std::vector<int32_t> iota(size_t n, int32_t from) {
    std::vector<int32_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Walks a script through its states in order: empty, two queued sets used up one per forward, then
// empty again with the last set repeated. The steps depend on each other, since later checks look
// at bytes left by earlier forwards.
TEST_F(PlatformForward, ScriptedOutputsAreQueuedThenTheLastSetIsReused) {
    // Nothing scripted yet: the outputs are left as they were.
    std::memset(dst0_mem.virt, 0x11, dst0_mem.size);
    // The 0x11 fill is the marker for two checks: that this forward writes nothing to the first
    // output, and later that row padding stays as it was.
    SVP_NNIE_HANDLE h = -1;
    ASSERT_EQ(forward(&h), 0);
    EXPECT_TRUE(std::all_of(dst0_mem.bytes(), dst0_mem.bytes() + dst0_mem.size, [](uint8_t b) { return b == 0x11; }));

    // The inner vectors go to the outputs by position. The second set has a vector for the first
    // output alone, so the other one must keep its earlier values.
    mpi_emul::script_outputs("fwd_script", {iota(12, 100), iota(5, -2)});
    mpi_emul::script_outputs("fwd_script", {iota(12, 500)});
    ASSERT_EQ(forward(&h), 0);
    EXPECT_EQ(dense(dst[0], dst0_mem), iota(12, 100));
    EXPECT_EQ(dense(dst[1], dst1_mem), iota(5, -2));
    // Rows are written at the stride: row 1 of plane 0 starts 16 bytes in.
    int32_t v = 0;
    // Rows hold 3 values, so the fourth one, 100 + 3 = 103, opens row 1 at byte 16.
    std::memcpy(&v, dst0_mem.bytes() + 16, 4);
    EXPECT_EQ(v, 103);
    // Values fill bytes 0 to 11 of row 0; bytes 12 to 15 are padding and still carry the fill.
    std::memcpy(&v, dst0_mem.bytes() + 12, 4);
    EXPECT_EQ(v, 0x11111111);  // row padding untouched

    ASSERT_EQ(forward(&h), 0);
    EXPECT_EQ(dense(dst[0], dst0_mem), iota(12, 500));
    EXPECT_EQ(dense(dst[1], dst1_mem), iota(5, -2));  // the set had no vector for it
    std::vector<int32_t> zero0(12, 0);
    // Clears the output first. Without this the values of the previous forward would still be
    // there, and the next check would pass even if nothing was written.
    mpi_emul::write_dense(mpi_emul::Tensor{&dst[0], dst0_mem.bytes(), dst0_mem.size}, zero0);
    ASSERT_EQ(forward(&h), 0);  // queue empty: the last set again
    EXPECT_EQ(dense(dst[0], dst0_mem), iota(12, 500));

    // The inputs the behaviour saw, dense in c, h, w order without the row padding.
    const auto in = mpi_emul::last_inputs("fwd_script");
    ASSERT_EQ(in.size(), 1u);
    // 3 planes * 4 rows * 6 columns = 72 values, against 192 bytes in the block.
    ASSERT_EQ(in[0].size(), 72u);
    EXPECT_EQ(in[0][0], 0);
    EXPECT_EQ(in[0][6], 16);        // row 1 of plane 0
    EXPECT_EQ(in[0][24], 64);       // plane 1
    // The last value is plane 2, row 3, column 5. That is row 2 * 4 + 3 = 11 of the block, so its
    // byte offset, and its value, is 181.
    EXPECT_EQ(in[0][71], 16 * 11 + 5);
}

// Captures the context a behaviour receives and compares its pointers and sizes with the blocks
// the caller passed, then checks how a behaviour's failure and its removal reach the caller.
TEST_F(PlatformForward, BehaviourSeesBlobsResolvedThroughPhysicalAddresses) {
    wk::ModelSpec spec = small_spec("fwd_probe");
    LoadedModel probe(spec);
    ASSERT_EQ(probe.status, 0);
    mpi_emul::ForwardContext seen;
    // The lambda keeps a copy of the context, but the tensor pointers in it still point into the
    // MMZ blocks, which lets the test compare addresses. It refers to a local, so it must be
    // replaced or unregistered before the test ends.
    mpi_emul::register_behaviour("fwd_probe", [&](const mpi_emul::ForwardContext& c) {
        seen = c;
        return 0;
    });
    // Core 1 instead of the fixture's core 0, so a context that left its core at zero would be
    // noticed.
    ctrl.enNnieId = SVP_NNIE_ID_1;
    SVP_NNIE_HANDLE h = -1;
    ASSERT_EQ(HI_MPI_SVP_NNIE_Forward(&h, &src, &probe.model, dst, &ctrl, HI_TRUE), 0);
    EXPECT_EQ(seen.behaviour, "fwd_probe");
    EXPECT_EQ(seen.model_name, "small test net");
    EXPECT_EQ(seen.core, SVP_NNIE_ID_1);
    EXPECT_EQ(seen.segment, 0u);
    ASSERT_EQ(seen.src.size(), 1u);
    ASSERT_EQ(seen.dst.size(), 2u);
    EXPECT_EQ(seen.src[0].data, src_mem.bytes());
    EXPECT_EQ(seen.src[0].bytes, src_mem.size);
    EXPECT_EQ(seen.dst[1].data, dst1_mem.bytes());
    ASSERT_NE(seen.model, nullptr);
    EXPECT_EQ(seen.model->u32NetSegNum, 1u);

    // A blob starting inside its block sees only the bytes from there on.
    Mmz big(64 + 3 * 4 * 16);
    hiSVP_BLOB_S inner = blob_over(big, SVP_BLOB_TYPE_U8, 1, 3, 6, 4);
    // Both addresses move by the same 64 bytes, because a physical and a host address that
    // disagree are refused. Of the 256 bytes in the block, 192 remain from there on, which is just
    // enough for the input.
    inner.u64PhyAddr += 64;
    inner.u64VirAddr += 64;
    ASSERT_EQ(HI_MPI_SVP_NNIE_Forward(&h, &inner, &probe.model, dst, &ctrl, HI_TRUE), 0);
    EXPECT_EQ(seen.src[0].data, big.bytes() + 64);
    EXPECT_EQ(seen.src[0].bytes, 3u * 4 * 16);

    // A behaviour's failure is the forward's status; no task is handed out.
    mpi_emul::register_behaviour("fwd_probe", [](const mpi_emul::ForwardContext&) { return -77; });
    // A marker value: if the failing forward stored a handle, it would be overwritten.
    h = 1234;
    EXPECT_EQ(HI_MPI_SVP_NNIE_Forward(&h, &src, &probe.model, dst, &ctrl, HI_TRUE), -77);
    EXPECT_EQ(h, 1234);
    mpi_emul::unregister_behaviour("fwd_probe");
    EXPECT_FALSE(mpi_emul::has_behaviour("fwd_probe"));
    EXPECT_NE(HI_MPI_SVP_NNIE_Forward(&h, &src, &probe.model, dst, &ctrl, HI_TRUE), 0);  // unknown behaviour now
    EXPECT_EQ(h, 1234);
}

// Each case spoils one aspect of a valid forward and expects a nonzero status, an unchanged handle
// and a behaviour that was not run. The end of the test covers null pointers and a two-image input
// that must pass.
TEST_F(PlatformForward, MismatchedBlobsAndMissingBuffersAreRefused) {
    // The short blocks are one byte below the need: 191 of 192 for the input and 511 of 512 for
    // the temporary buffer. The last input pixel ends at byte 11 * 16 + 6 = 182, so refusing 191
    // means that the padding of the last row counts too.
    Mmz small_src(3 * 4 * 16 - 1), small_tmp(511), small_tsk(64), two_images(2 * 3 * 4 * 16);
    std::vector<uint8_t> host(4096);
    Mmz freed(512);
    // The record is copied while the block is alive, so that it names memory that is gone once the
    // block is freed.
    const hiSVP_MEM_INFO_S freed_mem = freed.mem();
    HI_MPI_SYS_MmzFree(freed.phys, freed.virt);
    // Keeps the destructor of Mmz from freeing the block a second time.
    freed.virt = nullptr;

    // The label is printed when a check fails; the function changes the fixture's records in place
    // just before the forward.
    struct Case {
        const char* what;
        std::function<void(hiSVP_BLOB_S& s, hiSVP_BLOB_S* d, SVP_NNIE_FORWARD_CTRL_S& c)> change;
    };
    using B = hiSVP_BLOB_S;
    using C = SVP_NNIE_FORWARD_CTRL_S;
    const Case cases[] = {
        {"segment 1", [](B&, B*, C& c) { c.u32NetSegId = 1; }},
        {"source count 2", [](B&, B*, C& c) { c.u32SrcNum = 2; }},
        {"source count 0", [](B&, B*, C& c) { c.u32SrcNum = 0; }},
        {"destination count 1", [](B&, B*, C& c) { c.u32DstNum = 1; }},
        {"core 2", [](B&, B*, C& c) { c.enNnieId = static_cast<SVP_NNIE_ID_E>(2); }},
        {"core out of the enumeration", [](B&, B*, C& c) { set_raw(c.enNnieId, 0xFFFFFFFFu); }},
        {"source type S32", [](B& s, B*, C&) { s.enType = SVP_BLOB_TYPE_S32; }},
        {"source type out of the enumeration", [](B& s, B*, C&) { set_raw(s.enType, 0xFFFFFFFFu); }},
        {"source width", [](B& s, B*, C&) { s.u32Width = 5; }},
        {"source height", [](B& s, B*, C&) { s.u32Height = 3; }},
        {"source channels", [](B& s, B*, C&) { s.u32Chn = 1; }},
        {"source count of images 0", [](B& s, B*, C&) { s.u32Num = 0; }},
        {"stride below the row", [](B& s, B*, C&) { s.u32Stride = 5; }},
        {"source in host memory", [&](B& s, B*, C&) { s.u64VirAddr = vaddr(host.data()); }},
        {"source phys unknown", [](B& s, B*, C&) { s.u64PhyAddr = 0xA0FFFFF000ull; }},
        {"source virt offset from phys", [](B& s, B*, C&) { s.u64VirAddr += 16; }},
        {"source block too small",
         [&](B& s, B*, C&) {
             // Both addresses come from the same short block, so they agree with each other and
             // the size is what is wrong.
             s.u64PhyAddr = small_src.phys;
             s.u64VirAddr = vaddr(small_src.virt);
         }},
        {"two images in memory for one", [](B& s, B*, C&) { s.u32Num = 2; }},
        {"destination type", [](B&, B* d, C&) { d[1].enType = SVP_BLOB_TYPE_S32; }},
        {"destination height", [](B&, B* d, C&) { d[0].u32Height = 1; }},
        {"destination phys and virt swapped",
         [](B&, B* d, C&) { std::swap(d[0].u64PhyAddr, d[0].u64VirAddr); }},
        {"no temporary buffer", [](B&, B*, C& c) { std::memset(&c.stTmpBuf, 0, sizeof c.stTmpBuf); }},
        {"temporary buffer too small", [&](B&, B*, C& c) { c.stTmpBuf = small_tmp.mem(); }},
        {"temporary buffer record larger than its block", [](B&, B*, C& c) { c.stTmpBuf.u32Size += 1; }},
        {"temporary buffer freed", [&](B&, B*, C& c) { c.stTmpBuf = freed_mem; }},
        {"no task buffer", [](B&, B*, C& c) { std::memset(&c.stTskBuf, 0, sizeof c.stTskBuf); }},
        {"task buffer too small", [&](B&, B*, C& c) { c.stTskBuf = small_tsk.mem(); }},
        {"task buffer virt mismatch", [](B&, B*, C& c) { c.stTskBuf.u64VirAddr += 4; }},
    };
    int runs = 0;
    // SetUp goes first because it resets the emulator and scripts the same behaviour name. The
    // counter is registered after that, so it is what a forward would run.
    const auto fresh = [&] {
        SetUp();
        mpi_emul::register_behaviour("fwd_script", [&](const mpi_emul::ForwardContext&) {
            ++runs;
            return 0;
        });
    };
    for (const Case& c : cases) {
        fresh();
        c.change(src, dst, ctrl);
        SVP_NNIE_HANDLE h = 4321;
        EXPECT_NE(forward(&h), 0) << c.what;
        // A refused forward must not store a handle, or a caller could go on to query a task that
        // does not exist.
        EXPECT_EQ(h, 4321) << c.what;
    }
    // Zero runs over all cases shows that the refusals come before the behaviour is called, not
    // from its result.
    EXPECT_EQ(runs, 0);

    // Null arguments.
    fresh();
    SVP_NNIE_HANDLE h = 0;
    // One pointer is null at a time while the others stay valid, and the status must be the
    // specific null pointer code.
    EXPECT_EQ(HI_MPI_SVP_NNIE_Forward(nullptr, &src, &lm.model, dst, &ctrl, HI_TRUE), HI_ERR_SVP_NNIE_NULL_PTR);
    EXPECT_EQ(HI_MPI_SVP_NNIE_Forward(&h, &src, nullptr, dst, &ctrl, HI_TRUE), HI_ERR_SVP_NNIE_NULL_PTR);
    EXPECT_EQ(HI_MPI_SVP_NNIE_Forward(&h, &src, &lm.model, dst, nullptr, HI_TRUE), HI_ERR_SVP_NNIE_NULL_PTR);
    EXPECT_EQ(HI_MPI_SVP_NNIE_Forward(&h, nullptr, &lm.model, dst, &ctrl, HI_TRUE), HI_ERR_SVP_NNIE_NULL_PTR);
    EXPECT_EQ(HI_MPI_SVP_NNIE_Forward(&h, &src, &lm.model, nullptr, &ctrl, HI_TRUE), HI_ERR_SVP_NNIE_NULL_PTR);

    // Two images with memory for two pass, and the larger task they need still fits.
    src = blob_over(two_images, SVP_BLOB_TYPE_U8, 2, 3, 6, 4);
    EXPECT_EQ(forward(&h), 0);
    EXPECT_EQ(runs, 1);
    // The lambda refers to the local counter, so it must not stay registered after the test
    // returns.
    mpi_emul::unregister_behaviour("fwd_script");
}

// The forward is given its blob arrays without their lengths: it reads as many
// records as the control's counts say, so a count that differs from the
// model's is refused before any record is read. Here the arrays hold exactly
// the model's nodes (a read of one more is a heap overrun under ASan).
TEST_F(PlatformForward, CountsOtherThanTheModelsAreRefusedBeforeAnyBlobIsRead) {
    std::unique_ptr<hiSVP_BLOB_S[]> one_src(new hiSVP_BLOB_S[1]{src});
    std::unique_ptr<hiSVP_BLOB_S[]> two_dst(new hiSVP_BLOB_S[2]{dst[0], dst[1]});
    SVP_NNIE_HANDLE h = 4321;
    // The same arrays pass with the model's own counts, 1 and 2, so the refusals below are due to
    // the counts alone.
    ASSERT_EQ(HI_MPI_SVP_NNIE_Forward(&h, one_src.get(), &lm.model, two_dst.get(), &ctrl, HI_TRUE), 0);
    // One source too many, one destination too many, then both at once.
    for (const auto& counts : {std::make_pair(2u, 2u), std::make_pair(1u, 3u), std::make_pair(2u, 3u)}) {
        ctrl.u32SrcNum = counts.first;
        ctrl.u32DstNum = counts.second;
        h = 4321;
        EXPECT_EQ(HI_MPI_SVP_NNIE_Forward(&h, one_src.get(), &lm.model, two_dst.get(), &ctrl, HI_TRUE),
                  HI_ERR_SVP_NNIE_ILLEGAL_PARAM)
            << counts.first << "/" << counts.second;
        EXPECT_EQ(h, 4321);
    }
}

// Follows a model through its life: loaded, image memory freed, unloaded. A forward is accepted in
// the first state alone.
TEST_F(PlatformForward, UnloadedModelsAndFreedImagesAreRefused) {
    LoadedModel other(small_spec("fwd_script"));
    ASSERT_EQ(other.status, 0);
    // A plain copy of the record is accepted, so a model is recognised by the record's contents
    // and not by its address. The copy also stays usable as an argument after the original has
    // been unloaded.
    const hiSVP_NNIE_MODEL_S copy = other.model;
    SVP_NNIE_HANDLE h = -1;
    EXPECT_EQ(HI_MPI_SVP_NNIE_Forward(&h, &src, &copy, dst, &ctrl, HI_TRUE), 0);

    // The model image's memory is gone while the model is loaded: the chip would read freed memory.
    ASSERT_EQ(HI_MPI_SYS_MmzFree(other.mem.phys, other.mem.virt), 0);
    // The block was freed by hand; clearing the pointer stops the destructor from freeing it
    // again.
    other.mem.virt = nullptr;
    EXPECT_NE(HI_MPI_SVP_NNIE_Forward(&h, &src, &copy, dst, &ctrl, HI_TRUE), 0);
    EXPECT_EQ(HI_MPI_SVP_NNIE_UnloadModel(&other.model), 0);
    // The destructor of LoadedModel unloads while the status is 0, so this prevents a second
    // unload.
    other.status = -1;
    EXPECT_NE(HI_MPI_SVP_NNIE_Forward(&h, &src, &copy, dst, &ctrl, HI_TRUE), 0);

    // A record that names no loaded image.
    hiSVP_NNIE_MODEL_S fake = lm.model;
    // Moves the base to an address where no image was loaded, with the rest of the record still
    // valid.
    fake.stBase.u64PhyAddr += 4096;
    EXPECT_NE(HI_MPI_SVP_NNIE_Forward(&h, &src, &fake, dst, &ctrl, HI_TRUE), 0);
}

TEST_F(PlatformForward, QueryAnswersBusyTheConfiguredNumberOfTimesPerForward) {
    // The setting applies to each forward separately: a task answers busy three times and reports
    // its end on the fourth query.
    mpi_emul::set_busy_answers(3);
    SVP_NNIE_HANDLE h1 = -1, h2 = -1;
    ASSERT_EQ(forward(&h1), 0);
    ctrl.enNnieId = SVP_NNIE_ID_1;
    ASSERT_EQ(forward(&h2), 0);
    EXPECT_NE(h1, h2);
    HI_BOOL fin = HI_TRUE;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_0, h1, &fin, HI_TRUE), HI_ERR_SVP_NNIE_QUERY_TIMEOUT);
        EXPECT_EQ(fin, HI_FALSE);
    }
    EXPECT_EQ(HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_0, h1, &fin, HI_TRUE), 0);
    EXPECT_EQ(fin, HI_TRUE);
    EXPECT_EQ(HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_0, h1, &fin, HI_TRUE), 0);  // stays finished
    // The second task has its own busy answers, on its own core.
    EXPECT_NE(HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_0, h2, &fin, HI_TRUE), 0);
    // Still busy after all the queries on the first task, so the two counts are separate. The
    // answer is the same with HI_FALSE as the last argument.
    EXPECT_EQ(HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_1, h2, &fin, HI_FALSE), HI_ERR_SVP_NNIE_QUERY_TIMEOUT);
    size_t busy = 0;
    for (const auto& r : mpi_emul::call_log())
        if (r.call == mpi_emul::Call::Query && r.status == HI_ERR_SVP_NNIE_QUERY_TIMEOUT) ++busy;
    // Three busy answers for the first task and one for the second. The query on the wrong core
    // failed with some other status, or this would be 5.
    EXPECT_EQ(busy, 4u);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 2u);

    // Cleared so that the last check can tell whether one of the failing queries set it.
    fin = HI_FALSE;
    EXPECT_NE(HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_0, h2 + 1000, &fin, HI_TRUE), 0);  // unknown handle
    EXPECT_NE(HI_MPI_SVP_NNIE_Query(static_cast<SVP_NNIE_ID_E>(3), h2, &fin, HI_TRUE), 0);
    EXPECT_EQ(HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_1, h2, nullptr, HI_TRUE), HI_ERR_SVP_NNIE_NULL_PTR);
    EXPECT_EQ(fin, HI_FALSE);

    mpi_emul::reset();  // busy answers back to 0
    // After the reset the first query already finds the task finished.
    SVP_NNIE_HANDLE h3 = -1;
    ctrl.enNnieId = SVP_NNIE_ID_0;
    ASSERT_EQ(forward(&h3), 0);
    EXPECT_EQ(HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_0, h3, &fin, HI_TRUE), 0);
    EXPECT_EQ(fin, HI_TRUE);
}

// An injected failure hits the chosen call by number and then is gone: the second forward fails
// without running the behaviour, and the first query fails while the next one on the same handle
// succeeds.
TEST_F(PlatformForward, InjectedForwardAndQueryFailures) {
    int runs = 0;
    mpi_emul::register_behaviour("fwd_script", [&](const mpi_emul::ForwardContext&) {
        ++runs;
        return 0;
    });
    mpi_emul::fail_nth(mpi_emul::Call::Forward, 2, HI_ERR_SVP_NNIE_ILLEGAL_PARAM);
    SVP_NNIE_HANDLE h = -1;
    ASSERT_EQ(forward(&h), 0);
    SVP_NNIE_HANDLE h2 = 999;
    EXPECT_EQ(forward(&h2), HI_ERR_SVP_NNIE_ILLEGAL_PARAM);
    // An injected failure leaves the handle alone, like a real refusal.
    EXPECT_EQ(h2, 999);
    EXPECT_EQ(runs, 1);
    mpi_emul::fail_nth(mpi_emul::Call::Query, 1, 0x5555);
    HI_BOOL fin = HI_FALSE;
    EXPECT_EQ(HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_0, h, &fin, HI_TRUE), 0x5555);
    EXPECT_EQ(fin, HI_FALSE);
    EXPECT_EQ(HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_0, h, &fin, HI_TRUE), 0);
    const auto log = mpi_emul::call_log();
    // Guards the index below; the first entry is the first forward after the fixture's reset.
    ASSERT_GE(log.size(), 3u);
    EXPECT_NE(log[0].detail.find("behaviour=fwd_script"), std::string::npos);
    EXPECT_NE(log[0].detail.find("handle="), std::string::npos);
    mpi_emul::unregister_behaviour("fwd_script");
}

// Checks the mapping between a flat list of values and bytes in a strided blob, in both
// directions, including lists and tensors of the wrong length.
TEST(PlatformDense, WriteAndReadHonourStridesChannelsAndImages) {
    Mmz m(2 * 2 * 2 * 16);  // U8: 2 images, 2 planes, 2 rows of 3, stride 16
    std::memset(m.virt, 0xEE, m.size);
    hiSVP_BLOB_S b = blob_over(m, SVP_BLOB_TYPE_U8, 2, 2, 3, 2);
    const mpi_emul::Tensor t{&b, m.bytes(), m.size};
    std::vector<int32_t> values = iota(24, 0);
    values[1] = 0x1FF;  // U8 keeps the low byte
    // The blob holds 2 * 2 * 2 * 3 = 24 values, so this is the 25th.
    values.push_back(77); // one too many: ignored
    mpi_emul::write_dense(t, values);
    EXPECT_EQ(m.bytes()[0], 0);
    EXPECT_EQ(m.bytes()[1], 0xFF);
    EXPECT_EQ(m.bytes()[3], 0xEE);          // padding
    EXPECT_EQ(m.bytes()[16], 3);            // row 1
    EXPECT_EQ(m.bytes()[32], 6);            // plane 1
    EXPECT_EQ(m.bytes()[64], 12);           // image 1
    // Byte 114 is image 1, plane 1, row 1, column 2, which takes the last of the 24 values.
    EXPECT_EQ(m.bytes()[3 * 16 + 64 + 2], 23);
    std::vector<int32_t> back = mpi_emul::read_dense(t);
    values.pop_back();
    // The stored byte reads back as 255 and not as -1 or 0x1FF, so U8 values come back unsigned.
    values[1] = 0xFF;
    EXPECT_EQ(back, values);

    // Fewer values leave the rest; a tensor shorter than the blob is never overrun.
    mpi_emul::write_dense(t, {9});
    EXPECT_EQ(m.bytes()[0], 9);
    EXPECT_EQ(m.bytes()[1], 0xFF);
    const mpi_emul::Tensor cut{&b, m.bytes(), 40};  // rows 0, 1 and row 2 (32..34) fit
    // Three whole rows of 3 values. The fourth row starts at byte 48, beyond the 40 bytes.
    EXPECT_EQ(mpi_emul::read_dense(cut).size(), 9u);
    mpi_emul::write_dense(cut, std::vector<int32_t>(24, 1));
    EXPECT_EQ(m.bytes()[48], 9u + 0);       // row 3 not written
    // A tensor without a blob record reads as empty.
    EXPECT_EQ(mpi_emul::read_dense(mpi_emul::Tensor{nullptr, m.bytes(), m.size}).size(), 0u);

    // S32 and a YVU420SP blob (rows of Y, then half as many VU rows).
    Mmz s(2 * 16);
    hiSVP_BLOB_S sb = blob_over(s, SVP_BLOB_TYPE_S32, 1, 1, 2, 2);
    mpi_emul::write_dense(mpi_emul::Tensor{&sb, s.bytes(), s.size}, {-1, 2, -3, 4});
    int32_t v = 0;
    // Rows of 2 values take 8 bytes padded to 16, so the third value opens row 1.
    std::memcpy(&v, s.bytes() + 16, 4);
    EXPECT_EQ(v, -3);
    Mmz y(16 * 6);
    hiSVP_BLOB_S yb = blob_over(y, SVP_BLOB_TYPE_YVU420SP, 1, 3, 8, 4);
    // 4 rows of Y plus 2 rows of VU, 8 bytes each, give 48 values; the channel count of 3 does not
    // multiply the size.
    EXPECT_EQ(mpi_emul::read_dense(mpi_emul::Tensor{&yb, y.bytes(), y.size}).size(), 8u * 6);
}

// Uses a model whose input is a YUV frame and whose output is a set of sequences, the two layouts
// where width * height * channels does not give the size.
TEST(PlatformForwardShapes, YuvAndSequenceBlobsAreSizedByTheirOwnLayout) {
    mpi_emul::reset();
    wk::ModelSpec spec;
    spec.behaviour = "shape_probe";
    spec.tmp_buf_size = 16;
    wk::Segment seg;
    seg.net_type = SVP_NNIE_NET_TYPE_RECURRENT;
    seg.src.push_back(node(SVP_BLOB_TYPE_YVU420SP, 8, 4, 3));
    seg.dst.push_back(node(SVP_BLOB_TYPE_SEQ_S32, 3, 1, 1));
    spec.segments.push_back(seg);
    LoadedModel lm(spec);
    ASSERT_EQ(lm.status, 0);
    std::vector<int32_t> seq_seen;
    mpi_emul::register_behaviour("shape_probe", [&](const mpi_emul::ForwardContext& c) {
        mpi_emul::write_dense(c.dst[0], iota(9, 1));
        seq_seen = mpi_emul::read_dense(c.dst[0]);
        return 0;
    });
    // The frame needs 6 rows of 16 bytes, and yuv_short lacks one byte of that. The output block
    // has room for exactly 3 rows.
    Mmz yuv(16 * 6), yuv_short(16 * 6 - 1), tmp(16), tsk(4096), steps(8), seq(3 * 16);
    uint32_t* st = reinterpret_cast<uint32_t*>(steps.virt);
    st[0] = 2;  // two sequences: 2 steps and 1 step, 3 rows of 3 values
    st[1] = 1;
    hiSVP_BLOB_S src = blob_over(yuv, SVP_BLOB_TYPE_YVU420SP, 1, 3, 8, 4);
    hiSVP_BLOB_S dst;
    // Filled in by hand because blob_over sets image shapes. Here the count is the number of
    // sequences, the dimension is the values per row, and the step array says how many rows each
    // sequence has.
    std::memset(&dst, 0, sizeof dst);
    dst.enType = SVP_BLOB_TYPE_SEQ_S32;
    dst.u32Stride = 16;
    dst.u64PhyAddr = seq.phys;
    dst.u64VirAddr = vaddr(seq.virt);
    dst.u32Num = 2;
    dst.u32Dim = 3;
    dst.u64VirAddrStep = vaddr(steps.virt);
    SVP_NNIE_FORWARD_CTRL_S ctrl{};
    ctrl.u32SrcNum = 1;
    ctrl.u32DstNum = 1;
    ctrl.stTmpBuf = tmp.mem();
    ctrl.stTskBuf = tsk.mem();
    SVP_NNIE_HANDLE h = -1;
    ASSERT_EQ(HI_MPI_SVP_NNIE_Forward(&h, &src, &lm.model, &dst, &ctrl, HI_TRUE), 0);
    EXPECT_EQ(seq_seen, iota(9, 1));
    int32_t v = 0;
    // Row 2 starts at byte 32 and holds values 7, 8 and 9 of the 1 to 9 written.
    std::memcpy(&v, seq.bytes() + 32, 4);
    EXPECT_EQ(v, 7);  // third row

    hiSVP_BLOB_S bad_src = blob_over(yuv_short, SVP_BLOB_TYPE_YVU420SP, 1, 3, 8, 4);
    EXPECT_NE(HI_MPI_SVP_NNIE_Forward(&h, &bad_src, &lm.model, &dst, &ctrl, HI_TRUE), 0);
    // The step counts are the same as before; what differs is that they lie in host memory instead
    // of an MMZ block.
    std::vector<uint32_t> host_steps = {2, 1};
    hiSVP_BLOB_S bad_dst = dst;
    bad_dst.u64VirAddrStep = vaddr(host_steps.data());  // a step array the platform cannot measure
    EXPECT_NE(HI_MPI_SVP_NNIE_Forward(&h, &src, &lm.model, &bad_dst, &ctrl, HI_TRUE), 0);
    bad_dst = dst;
    // Both output records point to this step array, so the change affects them alike and has to
    // come last. 3 + 1 = 4 rows need 64 bytes and the block has 48.
    st[0] = 3;  // four rows no longer fit in three
    EXPECT_NE(HI_MPI_SVP_NNIE_Forward(&h, &src, &lm.model, &bad_dst, &ctrl, HI_TRUE), 0);
    // The behaviour writes to a local vector, so it is removed before that goes away.
    mpi_emul::unregister_behaviour("shape_probe");
}

} // namespace

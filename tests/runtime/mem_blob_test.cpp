// Alignment, MMZ wrappers, blob allocation and release of the sample layer.
#include <cstring>

#include "concat_SvpSampleCom.h"
#include "runtime_helpers.h"

namespace {

using mpi_emul::Call;

// Stops just before the line number, so the tests match this start and the message text separately
// and do not depend on where the message is raised.
const char kPrefix[] = "[File]:nnie_lpr/concat_SvpSampleCom, [Line]:";

// Type codes are handed over as a converted value, never loaded from an
// enumeration object, so codes outside the enumeration stay plain numbers.
#define TYPE_CODE(v) static_cast<SVP_BLOB_TYPE_E>(v)

// Copies the raw bits out of the field, so a code such as 0xFFFFFFFF can be compared without
// reading it as an enumeration value.
uint32_t type_of(const hiSVP_BLOB_S& b) {
    uint32_t v;
    std::memcpy(&v, &b.enType, sizeof v);
    return v;
}

// Clears with memset rather than an initialiser so that padding is zero as well; whole records are
// later compared with memcmp.
hiSVP_BLOB_S zero_blob() {
    hiSVP_BLOB_S b;
    std::memset(&b, 0, sizeof b);
    return b;
}

// The live block count is taken after the emulator's reset and compared again in TearDown, so a
// test that leaves a block allocated fails even if its own expectations hold.
class RuntimeMemBlob : public testing::Test {
protected:
    void SetUp() override {
        mpi_emul::reset();
        live_ = mpi_emul::mmz_live_count();
    }
    void TearDown() override { EXPECT_EQ(mpi_emul::mmz_live_count(), live_); }
    size_t live_ = 0;
};

TEST(RuntimeAlign, RoundsUpToTheAlignment) {
    struct Case {
        // The result is the next multiple of a, or v itself when it already is one: 168 is 10.5
        // times 16 and becomes 176.
        uint32_t v, a, want;
    } cases[] = {{0, 16, 0}, {16, 16, 16}, {17, 16, 32}, {168, 16, 176}, {1920, 16, 1920}, {5, 4, 8},
                 // An alignment of 0 is no rounding at all rather than a division by zero.
                 {5, 0, 5}};
    for (const Case& c : cases) EXPECT_EQ(SvpSampleAlign(c.v, c.a), c.want) << c.v << " / " << c.a;
}

TEST(RuntimeInputTypeSize, FourForThe32BitTypesOneElse) {
    const struct {
        // Codes 0, 4 and 5 are the S32, VEC_S32 and SEQ_S32 types. Values outside the enumeration
        // fall to 1 instead of failing.
        uint32_t code, want;
    } cases[] = {{0, 4}, {4, 4}, {5, 4}, {1, 1}, {2, 1}, {3, 1}, {6, 1}, {0xFFFFFFFFu, 1}, {0x80000000u, 1}};
    for (const auto& c : cases) EXPECT_EQ(SvpSampleGetInputTypeSize(TYPE_CODE(c.code)), c.want) << c.code;
}

// Every image-like type through both allocators: recorded shape, stride and
// the MMZ block size the platform was asked for.
TEST_F(RuntimeMemBlob, ShapesStridesAndSizes) {
    // The stride is the row's byte width rounded up to a: 15 S32 values take 60 bytes, so 64, and
    // 64 x 2 rows x 3 channels gives 384. YVU420SP takes one and a half times stride x height per
    // given channel (32 x 10 x 1.5 = 480) and YVU422SP twice that product (640), yet both record 3
    // channels. VEC_S32 records 1 channel although the 2 given ones count in its size.
    struct Case {
        const char* what;
        uint32_t type, n, c, w, h, a;
        uint32_t chn, stride, bytes;
    } cases[] = {
        {"S32 planes", 0, 1, 3, 15, 2, 16, 3, 64, 384},
        {"U8 planes", 1, 1, 3, 15, 2, 16, 3, 16, 96},
        {"U8 detector input", 1, 1, 3, 460, 350, 16, 3, 464, 487200},
        {"U8 two images", 1, 2, 3, 15, 2, 16, 3, 16, 192},
        {"YVU420SP counts the given channels", 2, 1, 1, 20, 10, 16, 3, 32, 480},
        {"YVU420SP, 2 channels given", 2, 1, 2, 20, 10, 16, 3, 32, 960},
        {"YVU422SP", 3, 1, 1, 20, 10, 16, 3, 32, 640},
        {"VEC_S32", 4, 1, 2, 5, 1, 16, 1, 32, 64},
        {"alignment 0", 1, 1, 1, 15, 2, 0, 1, 15, 30},
    };
    for (const Case& c : cases) {
        // With a null context both allocators must agree for these types, which is why one row of
        // expectations serves both.
        for (int withCtx = 0; withCtx < 2; ++withCtx) {
            SCOPED_TRACE(std::string(c.what) + (withCtx ? " (SvpSampleMallocBlob)" : " (NoCtx)"));
            hiSVP_BLOB_S b = zero_blob();
            const HI_S32 st = withCtx ? SvpSampleMallocBlob(&b, TYPE_CODE(c.type), c.n, c.c, c.w, c.h, c.a, nullptr)
                                      : SvpSampleMallocBlobNoCtx(&b, TYPE_CODE(c.type), c.n, c.c, c.w, c.h, c.a);
            ASSERT_EQ(st, 0);
            EXPECT_EQ(type_of(b), c.type);
            EXPECT_EQ(b.u32Num, c.n);
            EXPECT_EQ(b.u32Chn, c.chn);
            EXPECT_EQ(b.u32Width, c.w);
            EXPECT_EQ(b.u32Height, c.h);
            EXPECT_EQ(b.u32Stride, c.stride);
            EXPECT_NE(b.u64PhyAddr, 0u);
            // The two addresses differ, so storing one of them in both fields would be noticed.
            EXPECT_NE(b.u64PhyAddr, b.u64VirAddr);
            uint32_t size = 0;
            EXPECT_TRUE(rt::live_block_at(b.u64VirAddr, &size));
            EXPECT_EQ(size, c.bytes);
            // Released inside the loop; otherwise the fixture's final count would not match.
            SvpSampleFreeBlob(&b);
        }
    }
}

TEST_F(RuntimeMemBlob, ContextGivesSequenceCountsAndSteps) {
    // The last context value, 14, is the sum of the five steps and sizes the sequence blob below.
    HI_U32 steps[5] = {3, 1, 4, 1, 5};
    _LSTMRunTimeCtx ctx = {steps, 5, 5, 14};

    hiSVP_BLOB_S vec = zero_blob();
    ASSERT_EQ(SvpSampleMallocBlob(&vec, SVP_BLOB_TYPE_VEC_S32, 2, 1, 5, 1, 16, &ctx), 0);
    EXPECT_EQ(vec.u32Num, 5u);  // the context's sequence count, not the 2 given
    uint32_t size = 0;
    EXPECT_TRUE(rt::live_block_at(vec.u64VirAddr, &size));
    // Sequences x channels x stride x height, 160 bytes: 5 values of 4 bytes take 20, rounded up
    // to a stride of 32.
    EXPECT_EQ(size, 5u * 1 * 32 * 1);
    SvpSampleFreeBlob(&vec);

    hiSVP_BLOB_S seq = zero_blob();
    ASSERT_EQ(SvpSampleMallocBlob(&seq, SVP_BLOB_TYPE_SEQ_S32, 1, 2, 6, 1, 16, &ctx), 0);
    EXPECT_EQ(seq.u32Num, 5u);
    EXPECT_EQ(seq.u32Dim, 6u);
    // The blob refers to the caller's step array by address and holds no copy, so the array has to
    // outlive the blob.
    EXPECT_EQ(seq.u64VirAddrStep, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(steps)));
    EXPECT_EQ(seq.u32Stride, 32u);
    EXPECT_TRUE(rt::live_block_at(seq.u64VirAddr, &size));
    // Here the total step count replaces the number of sequences: 2 channels x 32 x 1 x 14 = 896
    // bytes.
    EXPECT_EQ(size, 2u * 32 * 1 * 14);
    SvpSampleFreeBlob(&seq);
}

TEST_F(RuntimeMemBlob, SequenceBlobWithoutContextIsRefused) {
    hiSVP_BLOB_S b = zero_blob();
    // This refusal differs from the others in this file: it prints to standard output without the
    // prefix and returns -1.
    rt::Output o = rt::capture([&] { EXPECT_EQ(SvpSampleMallocBlobNoCtx(&b, SVP_BLOB_TYPE_SEQ_S32, 1, 1, 4, 1, 16), -1); });
    EXPECT_EQ(o.out, "enType SEQ_S32 should invoke SvpSampleMallocSeqBlob!\n");
    EXPECT_EQ(o.err, "");
    // Type and count are already written when the refusal comes.
    EXPECT_EQ(type_of(b), 5u);
    EXPECT_EQ(b.u32Num, 1u);

    hiSVP_BLOB_S c = zero_blob();
    // The variant that takes a context reports a null one as a bad argument, not as -1.
    EXPECT_EQ(SvpSampleMallocBlob(&c, SVP_BLOB_TYPE_SEQ_S32, 1, 1, 4, 1, 16, nullptr), ERR_SVP_BAD_ARG);
    EXPECT_EQ(mpi_emul::call_count(Call::MmzAlloc), 0u);
}

// Each refusal: its message on standard error after the prefix, its status, no
// allocation, and what it left of the record.
TEST_F(RuntimeMemBlob, Refusals) {
    // Shows the order of the checks: count, width and height are tested before anything is
    // written, channels and type only after the type and count have been stored.
    enum Left { kUntouched, kTypeAndCount };
    struct Case {
        uint32_t type, n, c, w, h;
        const char* msg;
        Left left;
    } cases[] = {
        {1, 0, 3, 8, 8, "u32Num(0) must be greater than 0", kUntouched},
        {1, 1, 3, 0, 8, "u32Width(0) must be greater than 0", kUntouched},
        {1, 1, 3, 8, 0, "u32Height(0) must be greater than 0", kUntouched},
        {0, 1, 0, 8, 8, "u32Chn(0) must be greater than 0", kTypeAndCount},
        {1, 2, 0, 8, 8, "u32Chn(0) must be greater than 0", kTypeAndCount},
        {6, 1, 3, 8, 8, "enType(6) out of range [0, 6)", kTypeAndCount},
        {0xFFFFFFFFu, 1, 3, 8, 8, "enType(-1) out of range [0, 6)", kTypeAndCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        hiSVP_BLOB_S b;
        // A non-zero fill makes a stray write of zero visible too, which a cleared record would
        // hide.
        std::memset(&b, 0xA5, sizeof b);
        const hiSVP_BLOB_S before = b;
        HI_S32 st = 0;
        rt::Output o = rt::capture([&] { st = SvpSampleMallocBlobNoCtx(&b, TYPE_CODE(c.type), c.n, c.c, c.w, c.h, 16); });
        EXPECT_EQ(st, ERR_SVP_BAD_ARG);
        EXPECT_EQ(o.out, "");
        // rfind with position 0 can match only at the start, so this tests that the output begins
        // with the prefix.
        EXPECT_EQ(o.err.rfind(kPrefix, 0), 0u) << o.err;
        EXPECT_NE(o.err.find(std::string(", [Error]: ") + c.msg + "\n"), std::string::npos) << o.err;
        EXPECT_EQ(mpi_emul::call_count(Call::MmzAlloc), 0u);
        if (c.left == kUntouched) {
            EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
        } else {
            EXPECT_EQ(type_of(b), c.type);
            EXPECT_EQ(b.u32Num, c.n);
            EXPECT_EQ(b.u32Stride, before.u32Stride);
            EXPECT_EQ(b.u64PhyAddr, before.u64PhyAddr);
        }
    }
}

// Shapes whose stride or size would not fit the platform's 32-bit sizes are
// refused instead of allocating a wrapped, too small buffer.
TEST_F(RuntimeMemBlob, OversizedShapesAreRefused) {
    // Most of these land exactly on 2^32, which would wrap to 0: 65536 x 65536 for U8, 0x40000000
    // x 4 for the S32 stride, and 65536 x 4096 x 16 for VEC_S32.
    struct Case {
        const char* what;
        uint32_t type, n, c, w, h;
    } cases[] = {
        {"U8 exactly 4 GiB", 1, 1, 1, 65536, 65536},
        {"S32 row stride past 32 bits", 0, 1, 1, 0x40000000u, 1},
        {"YVU420SP size past 32 bits", 2, 1, 3, 65536, 32768},
        {"VEC_S32 many images", 4, 0x10000u, 1, 1024, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hiSVP_BLOB_S b = zero_blob();
        EXPECT_EQ(SvpSampleMallocBlobNoCtx(&b, TYPE_CODE(c.type), c.n, c.c, c.w, c.h, 16), ERR_SVP_BAD_ARG);
        EXPECT_EQ(b.u64PhyAddr, 0u);
        EXPECT_EQ(b.u64VirAddr, 0u);
    }
    hiSVP_BLOB_S rpn = zero_blob();
    // Each row takes 16 bytes, so 0x10000000 rows also reach 2^32.
    EXPECT_EQ(SvpSampleMallocRPNBlob(&rpn, 0x10000000u, 16), ERR_SVP_BAD_ARG);
    EXPECT_EQ(mpi_emul::call_count(Call::MmzAlloc), 0u);
}

TEST_F(RuntimeMemBlob, RefusedMmzReportsThePlatformStatus) {
    hiSVP_BLOB_S b = zero_blob();
    // Makes the next allocation fail; it is armed anew before each of the three allocators tried
    // here.
    mpi_emul::mmz_fail_nth_alloc(1);
    HI_S32 st = 0;
    rt::Output o = rt::capture([&] { st = SvpSampleMallocBlobNoCtx(&b, SVP_BLOB_TYPE_U8, 1, 3, 15, 2, 16); });
    EXPECT_EQ(st, HI_ERR_SYS_NOMEM);
    EXPECT_EQ(o.err.rfind(kPrefix, 0), 0u);
    EXPECT_NE(o.err.find(", [Error]: malloc blob mem failed!\n"), std::string::npos) << o.err;
    // Every field is written; the addresses are what the refusal left (none).
    EXPECT_EQ(b.u32Stride, 16u);
    EXPECT_EQ(b.u32Chn, 3u);
    EXPECT_EQ(b.u64PhyAddr, 0u);
    EXPECT_EQ(b.u64VirAddr, 0u);

    hiSVP_MEM_INFO_S mem;
    std::memset(&mem, 0, sizeof mem);
    mpi_emul::mmz_fail_nth_alloc(1);
    EXPECT_EQ(SvpSampleMallocMem(nullptr, nullptr, 100, &mem), HI_ERR_SYS_NOMEM);
    EXPECT_EQ(mem.u32Size, 100u);  // the size is recorded whatever the outcome
    EXPECT_EQ(mem.u64PhyAddr, 0u);

    hiSVP_BLOB_S rpn = zero_blob();
    mpi_emul::mmz_fail_nth_alloc(1);
    o = rt::capture([&] { st = SvpSampleMallocRPNBlob(&rpn, 5, 16); });
    EXPECT_EQ(st, HI_ERR_SYS_NOMEM);
    EXPECT_NE(o.err.find(", [Error]: malloc blob mem failed!\n"), std::string::npos) << o.err;
}

TEST_F(RuntimeMemBlob, MallocMemFillsTheRecordWithoutNames) {
    hiSVP_MEM_INFO_S mem;
    std::memset(&mem, 0, sizeof mem);
    ASSERT_EQ(SvpSampleMallocMem(nullptr, nullptr, 300, &mem), 0);
    EXPECT_EQ(mem.u32Size, 300u);
    uint32_t size = 0;
    ASSERT_TRUE(rt::live_block_at(mem.u64VirAddr, &size));
    EXPECT_EQ(size, 300u);
    // Null names must reach the platform as empty ones.
    for (const auto& blk : mpi_emul::mmz_blocks()) EXPECT_EQ(blk.name, "");
    // Taken before the free to show that SvpSampleMemFree, unlike SvpSampleFreeBlob, does not
    // clear the record; the owner has to remember that the block is gone.
    const hiSVP_MEM_INFO_S copy = mem;
    SvpSampleMemFree(&mem);
    EXPECT_EQ(std::memcmp(&mem, &copy, sizeof mem), 0);  // the record is left as it was
    EXPECT_EQ(mpi_emul::call_count(Call::MmzFree), 1u);
}

TEST_F(RuntimeMemBlob, RpnBlobHoldsFourValuesPerRow) {
    hiSVP_BLOB_S b = zero_blob();
    ASSERT_EQ(SvpSampleMallocRPNBlob(&b, 5, 16), 0);
    EXPECT_EQ(type_of(b), 0u);
    EXPECT_EQ(b.u32Num, 1u);
    EXPECT_EQ(b.u32Chn, 1u);
    EXPECT_EQ(b.u32Height, 5u);
    EXPECT_EQ(b.u32Width, 4u);
    EXPECT_EQ(b.u32Stride, 16u);
    uint32_t size = 0;
    EXPECT_TRUE(rt::live_block_at(b.u64VirAddr, &size));
    // Four S32 values fill a 16-byte stride, and five rows make 80.
    EXPECT_EQ(size, 80u);
    SvpSampleFreeBlob(&b);
}

TEST_F(RuntimeMemBlob, FreeingTwiceFreesOnce) {
    hiSVP_BLOB_S b = zero_blob();
    ASSERT_EQ(SvpSampleMallocBlobNoCtx(&b, SVP_BLOB_TYPE_S32, 1, 1, 4, 4, 16), 0);
    SvpSampleFreeBlob(&b);
    const hiSVP_BLOB_S zero = zero_blob();
    EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0);
    // The first call zeroed the addresses, so this one has nothing to hand to the platform.
    SvpSampleFreeBlob(&b);
    EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0);
    EXPECT_EQ(mpi_emul::call_count(Call::MmzFree), 1u);
    // Tells a skipped second free apart from one that was passed on and refused.
    EXPECT_EQ(rt::free_stats().refused, 0u);
}

TEST_F(RuntimeMemBlob, NothingIsFreedWithoutBothAddresses) {
    hiSVP_BLOB_S b = zero_blob();
    SvpSampleFreeBlob(&b);
    // No block was allocated at this address; the record is still cleared, but the platform must
    // not be called.
    b.u64PhyAddr = 0x1000;  // a physical address alone
    SvpSampleFreeBlob(&b);
    EXPECT_EQ(b.u64PhyAddr, 0u);

    hiSVP_MEM_INFO_S mem = {0x1000, 0, 64};
    SvpSampleMemFree(&mem);
    int local = 0;
    // The mirror case: a virtual address with no physical one, here a stack variable that must not
    // reach the platform.
    SvpSampleFree(0, &local);
    SvpSampleFree(0x1000, nullptr);
    EXPECT_EQ(mpi_emul::call_count(Call::MmzFree), 0u);
}

TEST(RuntimeFiles, OpenAndClose) {
    rt::TempDir dir;
    const std::string path = dir.path() + "/f.bin";
    // Reading does not create the file, so this yields null until the write mode below has made
    // it.
    EXPECT_EQ(SvpSampleOpenFile(path.c_str(), "rb"), nullptr);
    FILE* w = SvpSampleOpenFile(path.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    SvpSampleCloseFile(w);
    FILE* r = SvpSampleOpenFile(path.c_str(), "rb");
    EXPECT_NE(r, nullptr);
    SvpSampleCloseFile(r);
    // Closing null is accepted and does nothing.
    SvpSampleCloseFile(nullptr);
}

} // namespace

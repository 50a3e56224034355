/*
 * Checks the emulated MMZ allocator: addresses, accounting, refusals, cache flushes, fault
 * injection, the call log and detection of writes outside a block. Blocks come either from direct
 * HI_MPI calls, which the test frees itself, or from Mmz, which allocates on construction and
 * frees on leaving scope. The fixture records how many blocks and bytes are live before a test and
 * demands the same figures afterwards, so a leak in a test body shows up in TearDown. Expected
 * counts are therefore written relative to that baseline.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <set>
#include <string>
#include <thread>

#include "platform_helpers.h"

using namespace ptest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above, while Clang answers through __has_feature. That check is
// nested because a preprocessor without __has_feature could not parse the call in a combined
// condition.
constexpr bool kAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif
#else
constexpr bool kAsan = false;
#endif

// malloc may serve large requests through mmap, and those bytes appear in hblkhd only. Without
// adding it, a 1 MiB heap block could go unnoticed.
size_t heap_in_use() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// Blocks held by locals of a test body are already freed when TearDown runs, so the comparison
// sees only what was really left behind. It comes before the final reset so that it looks at the
// state the test produced.
class PlatformMmz : public ::testing::Test {
protected:
    void SetUp() override {
        mpi_emul::reset();
        count0_ = mpi_emul::mmz_live_count();
        bytes0_ = mpi_emul::mmz_live_bytes();
    }
    void TearDown() override {
        EXPECT_EQ(mpi_emul::mmz_live_count(), count0_);
        EXPECT_EQ(mpi_emul::mmz_live_bytes(), bytes0_);
        mpi_emul::reset();
    }
    size_t count0_ = 0;
    uint64_t bytes0_ = 0;
};

TEST_F(PlatformMmz, BlocksHaveDistinctFakePhysicalAddressesAndAreAccounted) {
    HI_U64 p[3] = {};
    HI_VOID* v[3] = {};
    ASSERT_EQ(HI_MPI_SYS_MmzAlloc(&p[0], &v[0], nullptr, nullptr, 100), 0);
    ASSERT_EQ(HI_MPI_SYS_MmzAlloc(&p[1], &v[1], "ai_mem0", nullptr, 5000), 0);
    ASSERT_EQ(HI_MPI_SYS_MmzAlloc_Cached(&p[2], &v[2], "ai_mem1", "zone", 1), 0);
    // Three physical and three virtual addresses go in; a size of 6 proves that no two of them
    // coincide.
    std::set<uint64_t> seen;
    for (int i = 0; i < 3; ++i) {
        // Fake physical addresses start above the 32-bit range, so code that cuts one to 32 bits
        // ends up with a different address.
        EXPECT_GE(p[i], 0xA000000000ull);
        EXPECT_EQ(p[i] % 4096, 0u);
        EXPECT_NE(p[i], vaddr(v[i]));
        EXPECT_TRUE(mpi_emul::mmz_is_phys_address(p[i]));
        EXPECT_FALSE(mpi_emul::mmz_is_phys_address(vaddr(v[i])));
        seen.insert(p[i]);
        seen.insert(vaddr(v[i]));
    }
    EXPECT_EQ(seen.size(), 6u);
    // Ranges never touch: one past the end of a block lies in no block.
    EXPECT_GT(p[1], p[0] + 100);
    EXPECT_GT(p[2], p[1] + 5000);

    EXPECT_EQ(mpi_emul::mmz_live_count(), count0_ + 3);
    // 100 + 5000 + 1 = 5101: requested sizes are counted, without any rounding.
    EXPECT_EQ(mpi_emul::mmz_live_bytes(), bytes0_ + 5101);
    const auto blocks = mpi_emul::mmz_blocks();
    ASSERT_GE(blocks.size(), 3u);
    // Blocks that were live before the test may come first in the list, so this test's three are
    // taken from its end.
    const auto* last = &blocks[blocks.size() - 3];  // oldest first
    EXPECT_EQ(last[0].phys, p[0]);
    // A null name is recorded as an empty string.
    EXPECT_EQ(last[0].name, "");
    EXPECT_FALSE(last[0].cached);
    EXPECT_EQ(last[1].name, "ai_mem0");
    EXPECT_EQ(last[1].size, 5000u);
    EXPECT_EQ(last[2].name, "ai_mem1");
    EXPECT_TRUE(last[2].cached);
    EXPECT_EQ(last[2].virt, v[2]);

    {
        mpi_emul::MmzBlock b;
        uint64_t avail = 0;
        // A pointer inside a block finds that block, and avail is what remains from there: 5000 -
        // 10 = 4990. One past the end belongs to no block, and both outputs may be null.
        ASSERT_TRUE(mpi_emul::mmz_lookup(static_cast<uint8_t*>(v[1]) + 10, &b, &avail));
        EXPECT_EQ(b.phys, p[1]);
        EXPECT_EQ(avail, 4990u);
        EXPECT_FALSE(mpi_emul::mmz_lookup(static_cast<uint8_t*>(v[1]) + 5000, nullptr, nullptr));
    }

    for (int i = 0; i < 3; ++i) EXPECT_EQ(HI_MPI_SYS_MmzFree(p[i], v[i]), 0);
    EXPECT_FALSE(mpi_emul::mmz_is_phys_address(0));
    // A freed block's address is never handed out again.
    HI_U64 q = 0;
    HI_VOID* w = nullptr;
    ASSERT_EQ(HI_MPI_SYS_MmzAlloc(&q, &w, nullptr, nullptr, 100), 0);
    // All three earlier blocks are free by now, yet the new address still lies above the highest
    // of them.
    EXPECT_GT(q, p[2]);
    EXPECT_EQ(HI_MPI_SYS_MmzFree(q, w), 0);
}

TEST_F(PlatformMmz, FreshBlocksAreNotClearedButFilledTheSameWayEveryTime) {
    Mmz a(64), b(64);
    ASSERT_NE(a.virt, nullptr);
    ASSERT_NE(b.virt, nullptr);
    EXPECT_EQ(std::memcmp(a.virt, b.virt, 64), 0);
    // A nonzero fill makes code that wrongly counts on cleared memory fail the same way on every
    // run.
    EXPECT_NE(a.bytes()[0], 0);
}

TEST_F(PlatformMmz, BadAllocationsAreRefusedAndLeaveOutputsAlone) {
    // Both outputs hold recognisable values so that the end of the test can tell whether any
    // refused call wrote to them.
    HI_U64 p = 7;
    HI_VOID* v = reinterpret_cast<HI_VOID*>(0x1234);
    EXPECT_NE(HI_MPI_SYS_MmzAlloc(&p, &v, nullptr, nullptr, 0), 0);
    EXPECT_NE(HI_MPI_SYS_MmzAlloc_Cached(&p, &v, nullptr, nullptr, 0), 0);
    EXPECT_NE(HI_MPI_SYS_MmzAlloc(nullptr, &v, nullptr, nullptr, 16), 0);
    EXPECT_NE(HI_MPI_SYS_MmzAlloc(&p, nullptr, nullptr, nullptr, 16), 0);
    // More than the zone holds (1 GiB in all), as a wrapped size computation would ask.
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc(&p, &v, nullptr, nullptr, 0xFFFFFFF0u), HI_ERR_SYS_NOMEM);
    // One byte above 1 GiB, the smallest request that exceeds the zone by its size alone.
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc(&p, &v, nullptr, nullptr, (1u << 30) + 1), HI_ERR_SYS_NOMEM);
    EXPECT_EQ(p, 7u);
    EXPECT_EQ(v, reinterpret_cast<HI_VOID*>(0x1234));
}

TEST_F(PlatformMmz, FreeOfUnknownOrMismatchedPairChangesNothing) {
    Mmz a(256), b(256);
    // Each pair is wrong in one way. In the third the two addresses agree with each other, but a
    // free must name the start of the block.
    const struct {
        const char* what;
        HI_U64 phys;
        HI_VOID* virt;
    } cases[] = {
        {"unknown phys", 0xA0DEADB000ull, a.virt},
        {"phys of a, virt of b", a.phys, b.virt},
        {"inside a, not its start", a.phys + 16, a.bytes() + 16},
        {"virt passed as phys", vaddr(a.virt), a.virt},
        {"zero pair", 0, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_NE(HI_MPI_SYS_MmzFree(c.phys, c.virt), 0) << c.what;
    }
    // Both blocks must survive the refused frees, as their own Mmz destructors still have to
    // release them.
    EXPECT_EQ(mpi_emul::mmz_live_count(), count0_ + 2);
    // Double free: the second one is refused.
    HI_U64 p = 0;
    HI_VOID* v = nullptr;
    ASSERT_EQ(HI_MPI_SYS_MmzAlloc(&p, &v, nullptr, nullptr, 8), 0);
    EXPECT_EQ(HI_MPI_SYS_MmzFree(p, v), 0);
    EXPECT_NE(HI_MPI_SYS_MmzFree(p, v), 0);
}

TEST_F(PlatformMmz, FlushAcceptsOnlyRangesInsideOneBlock) {
    Mmz a(1000), b(1000);
    // Offset 100 plus 900 bytes ends exactly at 1000 and passes; 901 goes one byte too far.
    // Physical and virtual addresses must also lie at the same offset of the same block, so
    // offsets 4 and 8 are refused.
    const struct {
        const char* what;
        HI_U64 phys;
        HI_VOID* virt;
        HI_U32 size;
        bool ok;
    } cases[] = {
        {"whole block", a.phys, a.virt, 1000, true},
        {"inner range", a.phys + 100, a.bytes() + 100, 900, true},
        {"one past the end", a.phys + 100, a.bytes() + 100, 901, false},
        {"size zero", a.phys, a.virt, 0, false},
        {"virt of the other block", a.phys, b.virt, 10, false},
        {"virt offset differs", a.phys + 4, a.bytes() + 8, 10, false},
        {"in the gap after a block", a.phys + 1000, a.bytes() + 1000, 1, false},
        {"unknown", 0xA0FFFFF000ull, a.virt, 1, false},
    };
    for (const auto& c : cases) {
        const HI_S32 st = HI_MPI_SYS_MmzFlushCache(c.phys, c.virt, c.size);
        EXPECT_EQ(st == 0, c.ok) << c.what;
    }
}

TEST_F(PlatformMmz, NthAllocationRefusalCountsPlainAndCachedOnce) {
    EXPECT_EQ(mpi_emul::mmz_alloc_count(), 0u);
    // Counts plain and cached allocations together from here on, so the third call fails although
    // it is only the second cached one.
    mpi_emul::mmz_fail_nth_alloc(3);
    HI_U64 p[4] = {};
    HI_VOID* v[4] = {};
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc(&p[0], &v[0], nullptr, nullptr, 8), 0);
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc_Cached(&p[1], &v[1], nullptr, nullptr, 8), 0);
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc_Cached(&p[2], &v[2], nullptr, nullptr, 8), HI_ERR_SYS_NOMEM);
    EXPECT_EQ(p[2], 0u);
    EXPECT_EQ(v[2], nullptr);
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc(&p[3], &v[3], nullptr, nullptr, 8), 0);  // fires once
    // The refused attempt counts as an allocation call, but only three blocks became live.
    EXPECT_EQ(mpi_emul::mmz_alloc_count(), 4u);
    EXPECT_EQ(mpi_emul::mmz_live_count(), count0_ + 3);
    // Index 2 is skipped because its allocation was refused.
    for (int i : {0, 1, 3}) HI_MPI_SYS_MmzFree(p[i], v[i]);

    mpi_emul::mmz_fail_nth_alloc(1);
    mpi_emul::mmz_fail_nth_alloc(0);  // switched off again
    Mmz ok(8);
    EXPECT_NE(ok.virt, nullptr);
    mpi_emul::reset();
    EXPECT_EQ(mpi_emul::mmz_alloc_count(), 0u);
}

TEST_F(PlatformMmz, InjectedFailuresAnswerTheStatusAndDoNothing) {
    Mmz a(32);
    mpi_emul::fail_nth(mpi_emul::Call::MmzFree, 1, 0x1234);
    // The injected status replaces the free altogether: the block stays live and its destructor
    // releases it later.
    EXPECT_EQ(HI_MPI_SYS_MmzFree(a.phys, a.virt), 0x1234);
    EXPECT_EQ(mpi_emul::mmz_live_count(), count0_ + 1);
    // Armed for the second flush: the first passes, the second answers -5, and the third passes
    // again because a fault fires once.
    mpi_emul::fail_nth(mpi_emul::Call::MmzFlushCache, 2, -5);
    EXPECT_EQ(HI_MPI_SYS_MmzFlushCache(a.phys, a.virt, 32), 0);
    EXPECT_EQ(HI_MPI_SYS_MmzFlushCache(a.phys, a.virt, 32), -5);
    EXPECT_EQ(HI_MPI_SYS_MmzFlushCache(a.phys, a.virt, 32), 0);
    mpi_emul::fail_nth(mpi_emul::Call::MmzAlloc, 1, 77);
    HI_U64 p = 0;
    HI_VOID* v = nullptr;
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc(&p, &v, nullptr, nullptr, 8), 77);
    EXPECT_EQ(v, nullptr);
    // A cached allocation is its own kind for fail_nth.
    mpi_emul::fail_nth(mpi_emul::Call::MmzAlloc, 1, 77);
    // Unlike mmz_fail_nth_alloc, which counts both kinds, a fault on MmzAlloc is not used up by a
    // cached call. It would hit the next plain allocation if the reset below did not clear it.
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc_Cached(&p, &v, nullptr, nullptr, 8), 0);
    HI_MPI_SYS_MmzFree(p, v);
    mpi_emul::reset();  // clears the armed MmzAlloc fault
    Mmz b(8);
    EXPECT_NE(b.virt, nullptr);
}

TEST_F(PlatformMmz, CallLogRecordsCallsStatusesAndDetails) {
    {
        // The inner scope makes the destructor's free the third record, after the allocation and
        // the refused free.
        Mmz a(48, "blk");
        HI_MPI_SYS_MmzFree(1, nullptr);
    }
    const auto log = mpi_emul::call_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].call, mpi_emul::Call::MmzAlloc);
    EXPECT_EQ(log[0].status, 0);
    EXPECT_NE(log[0].detail.find("size=48"), std::string::npos);
    EXPECT_NE(log[0].detail.find("blk"), std::string::npos);
    EXPECT_EQ(log[1].call, mpi_emul::Call::MmzFree);
    EXPECT_NE(log[1].status, 0);
    EXPECT_EQ(log[2].status, 0);
    // Refused calls count as well: one failed free and one good one.
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFree), 2u);
    EXPECT_STREQ(mpi_emul::call_name(mpi_emul::Call::MmzFree), "MmzFree");
    mpi_emul::clear_call_log();
    EXPECT_TRUE(mpi_emul::call_log().empty());
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFree), 0u);
}

TEST_F(PlatformMmz, ConcurrentAllocationAndFreeKeepTheTableConsistent) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            // Sizes run from 64 to 263 bytes, and a byte is written to each block while the other
            // threads allocate and free. Four threads of 200 rounds give the 800 allocations
            // checked below, and the fixture checks that none stayed live.
            for (int i = 0; i < 200; ++i) {
                HI_U64 p = 0;
                HI_VOID* v = nullptr;
                if (HI_MPI_SYS_MmzAlloc(&p, &v, nullptr, nullptr, 64 + i) == 0) {
                    static_cast<uint8_t*>(v)[0] = 1;
                    HI_MPI_SYS_MmzFree(p, v);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mpi_emul::mmz_alloc_count(), 800u);
}

TEST_F(PlatformMmz, BlocksAreMappingsOfTheirOwnWithOverrunsDetected) {
    // Blocks are not taken from the heap (which freed blocks would leave
    // fragmented); under AddressSanitizer they stay exact heap blocks.
    for (const uint32_t len : {1u, 48u, 64u, 100u, 4096u, 5000u, 1u << 20}) {
        const size_t heap0 = heap_in_use();
        Mmz b(len);
        ASSERT_NE(b.virt, nullptr) << len;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.virt) % 64, 0u) << len;
        EXPECT_EQ(b.bytes()[len - 1], 0xA5) << len;
        if (!kAsan) {
            // The margin tolerates small heap use around an allocation, but a heap-backed block of
            // 4096 bytes or more would reach it.
            EXPECT_LT(heap_in_use() - heap0, 4096u) << len;
        }
    }
    // Writing past a block's end: the guard page after it (or AddressSanitizer)
    // stops the write; a write into the few bytes before the guard page, or
    // before the block in its first page, is reported when the block is freed.
    // A block of whole pages has guard pages right at both ends.
    for (const uint32_t len : {100u, 4096u, 5000u}) {
        const bool pages = len % 4096u == 0;
        // First byte that surely lies in the guard page. Blocks start on a multiple of 64, so the
        // end is rounded up: 100 gives 128, 5000 gives 5056 and 4096 stays. AddressSanitizer
        // watches the exact length instead.
        const uint32_t end = kAsan ? len : (len + 63u) / 64u * 64u;
        // For whole-page blocks the write itself kills the process at the guard page, so no offset
        // report is expected. For the others the report comes from the free.
        const auto reported = [&](const std::string& offset) {
            return kAsan ? std::string("heap-buffer-overflow")
                         : pages ? std::string() : "was written at offset " + offset + ", outside it";
        };
        EXPECT_DEATH(
            {
                Mmz b(len);
                b.bytes()[end] = 1;
            },
            "")
            << len;
        // For 100 bytes, offset 100 is still below the guard page at 128, so the write goes
        // through and is noticed only when b is freed. The block must therefore leave scope inside
        // the death-test statement.
        EXPECT_DEATH(
            {
                Mmz b(len);
                b.bytes()[len] = 1;
            },
            reported(std::to_string(len)))
            << len;
        EXPECT_DEATH(
            {
                Mmz b(len);
                b.bytes()[-1] = 1;
            },
            reported("-1"))
            << len;
    }
}

TEST_F(PlatformMmz, CallLogKeepsTheLatestRecordsAndCutsLongDetails) {
    // Refused frees are logged and cost nothing else.
    for (uint64_t i = 1; i <= 100005; ++i) HI_MPI_SYS_MmzFree(i, nullptr);
    auto log = mpi_emul::call_log();
    ASSERT_EQ(log.size(), 100000u);
    // Of 100005 records the oldest five are dropped, so the log starts at address 6 and ends at
    // 100005, which is 0x186a5. The call counter still includes the dropped ones.
    EXPECT_EQ(log.front().detail, "phys=0x6 virt=0x0");
    EXPECT_EQ(log.back().detail, "phys=0x186a5 virt=0x0");
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFree), 100005u);

    mpi_emul::clear_call_log();
    const std::string name(300, 'n');
    {
        Mmz b(16, name.c_str());
    }
    log = mpi_emul::call_log();
    ASSERT_EQ(log.size(), 2u);
    // The full detail would be 13 + 300 = 313 characters. It is cut to 237 and three dots are
    // added, which makes 240.
    EXPECT_EQ(log[0].detail.size(), 240u);
    EXPECT_EQ(log[0].detail, ("size=16 name=" + name).substr(0, 237) + "...");
}

} // namespace

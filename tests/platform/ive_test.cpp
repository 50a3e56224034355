/*
 * Exercises the emulated IVE resize and query calls against small images laid over Mmz blocks.
 * image_over turns one block into an image record. Each test then passes such records, a control
 * record and a work-memory block to HI_MPI_IVE_Resize, and may poll the returned handle with
 * HI_MPI_IVE_Query. Faults, busy answers and call counts live in shared emulator state, so the
 * fixture resets it around each test. Refusal tests start from arguments that are accepted and
 * spoil one thing at a time.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform_helpers.h"

using namespace ptest;

namespace {

// Planes lie back to back in the block, each taking stride * h bytes, and the physical and virtual
// addresses move by the same offset because the two are checked as a pair. With stride 16 and
// height 6, plane 2 starts at byte 192. The block's size is not checked here, so the caller must
// make it large enough.
IVE_IMAGE_S image_over(const Mmz& m, IVE_IMAGE_TYPE_E type, uint32_t w, uint32_t h, uint32_t stride) {
    IVE_IMAGE_S im;
    // Planes beyond the first stay zero for a single-plane type.
    std::memset(&im, 0, sizeof im);
    const uint32_t planes = type == IVE_IMAGE_TYPE_U8C3_PLANAR ? 3 : 1;
    for (uint32_t k = 0; k < planes; ++k) {
        im.au64PhyAddr[k] = m.phys + k * stride * h;
        im.au64VirAddr[k] = vaddr(m.virt) + k * stride * h;
        im.au32Stride[k] = stride;
    }
    im.u32Width = w;
    im.u32Height = h;
    im.enType = type;
    return im;
}

// An armed fault or a pending busy answer would otherwise reach the next test, so state is reset
// on both sides.
class PlatformIve : public ::testing::Test {
protected:
    void SetUp() override { mpi_emul::reset(); }
    void TearDown() override { mpi_emul::reset(); }
};

TEST_F(PlatformIve, ResizeIsBilinearWithCentredPixels) {
    // 80 bytes of work memory are enough for one image; the refusal test below shows that 79 are
    // not.
    Mmz src(16), dst(16), work(80);
    src.bytes()[0] = 0;
    src.bytes()[1] = 255;
    IVE_IMAGE_S s = image_over(src, IVE_IMAGE_TYPE_U8C1, 2, 1, 16);
    IVE_IMAGE_S d = image_over(dst, IVE_IMAGE_TYPE_U8C1, 4, 1, 16);
    IVE_RESIZE_CTRL_S ctrl{IVE_RESIZE_MODE_LINEAR, work.ive_mem(), 1};
    IVE_HANDLE h = -1;
    ASSERT_EQ(HI_MPI_IVE_Resize(&h, &s, &d, &ctrl, HI_TRUE), 0);
    // Source positions -0.25, 0.25, 0.75, 1.25: the edges clamp, the middle interpolates.
    EXPECT_EQ(dst.bytes()[0], 0);
    // 0.25 * 255 is 63.75 and 0.75 * 255 is 191.25, so 64 and 191 also pin rounding to nearest.
    EXPECT_EQ(dst.bytes()[1], 64);
    EXPECT_EQ(dst.bytes()[2], 191);
    EXPECT_EQ(dst.bytes()[3], 255);
    HI_BOOL fin = HI_FALSE;
    EXPECT_EQ(HI_MPI_IVE_Query(h, &fin, HI_TRUE), 0);
    EXPECT_EQ(fin, HI_TRUE);
}

TEST_F(PlatformIve, ResizesEveryPlaneOfEveryPair) {
    Mmz src(3 * 16 * 6 * 2), dst(3 * 16 * 3 * 2), work(96);
    // Each of the six source planes gets its own flat value: 10, 50, 90, 130, 170, 210.
    // Interpolating a flat plane gives the same value back, so a wrong number in the output means
    // that planes or images were mixed up.
    for (uint32_t k = 0; k < 6; ++k) std::memset(src.bytes() + k * 16 * 6, static_cast<int>(10 + 40 * k), 16 * 6);
    // The padding check below expects zero, and fresh blocks are not zeroed.
    std::memset(dst.virt, 0, dst.size);
    IVE_IMAGE_S s[2], d[2];
    for (int i = 0; i < 2; ++i) {
        s[i] = image_over(src, IVE_IMAGE_TYPE_U8C3_PLANAR, 12, 6, 16);
        d[i] = image_over(dst, IVE_IMAGE_TYPE_U8C3_PLANAR, 5, 3, 16);
        for (int k = 0; k < 3; ++k) {
            // The second image starts three planes further on: 288 bytes in the source, 144 in the
            // destination.
            s[i].au64PhyAddr[k] += i * 3 * 16 * 6;
            s[i].au64VirAddr[k] += i * 3 * 16 * 6;
            d[i].au64PhyAddr[k] += i * 3 * 16 * 3;
            d[i].au64VirAddr[k] += i * 3 * 16 * 3;
        }
    }
    // The final 2 is the image count, so s and d are read as arrays of pairs.
    IVE_RESIZE_CTRL_S ctrl{IVE_RESIZE_MODE_LINEAR, work.ive_mem(), 2};
    IVE_HANDLE h = -1;
    ASSERT_EQ(HI_MPI_IVE_Resize(&h, s, d, &ctrl, HI_TRUE), 0);
    for (uint32_t k = 0; k < 6; ++k) {
        const uint8_t* p = dst.bytes() + k * 16 * 3;
        for (uint32_t y = 0; y < 3; ++y) {
            for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(p[y * 16 + x], 10 + 40 * k) << k << " " << x << "," << y;
            EXPECT_EQ(p[y * 16 + 5], 0);  // beyond the width: untouched
        }
    }
}

TEST_F(PlatformIve, RefusesBadImagesControlAndWorkMemory) {
    Mmz src(16 * 8), dst(16 * 4), dst3(3 * 16 * 4), work(80), small_work(79);
    std::vector<uint8_t> host(256);
    using I = IVE_IMAGE_S;
    using C = IVE_RESIZE_CTRL_S;
    // Each change edits a valid source, destination and control in place, just before the call.
    struct Case {
        const char* what;
        std::function<void(I&, I&, C&)> change;
    };
    // Sizes are chosen to miss narrowly: height 9 at stride 16 needs 144 bytes while src holds
    // 128, and stride 7 is one less than the width of 8.
    const Case cases[] = {
        {"mode", [](I&, I&, C& c) { c.enMode = IVE_RESIZE_MODE_BUTT; }},
        {"mode out of the enumeration", [](I&, I&, C& c) { set_raw(c.enMode, 0xFFFFFFFFu); }},
        {"type out of the enumeration",
         [](I& s, I& d, C&) {
             // Both types get the same value, so a mere difference between them cannot be the
             // cause of the refusal.
             set_raw(s.enType, 0xFFFFFFFFu);
             set_raw(d.enType, 0xFFFFFFFFu);
         }},
        {"no image", [](I&, I&, C& c) { c.u16Num = 0; }},
        {"17 images", [](I&, I&, C& c) { c.u16Num = 17; }},
        {"work memory too small", [&](I&, I&, C& c) { c.stMem = small_work.ive_mem(); }},
        {"work memory missing", [](I&, I&, C& c) { std::memset(&c.stMem, 0, sizeof c.stMem); }},
        {"work memory virt mismatch", [](I&, I&, C& c) { c.stMem.u64VirAddr += 1; }},
        {"types differ", [&](I&, I& d, C&) { d = image_over(dst3, IVE_IMAGE_TYPE_U8C3_PLANAR, 8, 4, 16); }},
        {"unknown type", [](I& s, I& d, C&) { s.enType = d.enType = static_cast<IVE_IMAGE_TYPE_E>(5); }},
        {"zero width", [](I& s, I&, C&) { s.u32Width = 0; }},
        {"stride below width", [](I&, I& d, C&) { d.au32Stride[0] = 7; }},
        {"source taller than its block", [](I& s, I&, C&) { s.u32Height = 9; }},
        {"destination in host memory", [&](I&, I& d, C&) { d.au64VirAddr[0] = vaddr(host.data()); }},
        {"destination phys unknown", [](I&, I& d, C&) { d.au64PhyAddr[0] = 0xA0FFFFF000ull; }},
    };
    for (const Case& c : cases) {
        IVE_IMAGE_S s = image_over(src, IVE_IMAGE_TYPE_U8C1, 16, 8, 16);
        IVE_IMAGE_S d = image_over(dst, IVE_IMAGE_TYPE_U8C1, 8, 4, 16);
        IVE_RESIZE_CTRL_S ctrl{IVE_RESIZE_MODE_LINEAR, work.ive_mem(), 1};
        // The 0x5A fill and the handle value 321 are markers: a refused call must leave both as
        // they were.
        std::memset(dst.virt, 0x5A, dst.size);
        c.change(s, d, ctrl);
        IVE_HANDLE h = 321;
        EXPECT_NE(HI_MPI_IVE_Resize(&h, &s, &d, &ctrl, HI_TRUE), 0) << c.what;
        EXPECT_EQ(h, 321) << c.what;
        EXPECT_EQ(dst.bytes()[0], 0x5A) << c.what;
    }
    // Each pointer is passed as null in turn. The closing call with the same records succeeds,
    // which proves that the refusals above came from the changes and not from the starting values.
    IVE_IMAGE_S s = image_over(src, IVE_IMAGE_TYPE_U8C1, 16, 8, 16);
    IVE_IMAGE_S d = image_over(dst, IVE_IMAGE_TYPE_U8C1, 8, 4, 16);
    IVE_RESIZE_CTRL_S ctrl{IVE_RESIZE_MODE_LINEAR, work.ive_mem(), 1};
    IVE_HANDLE h = 0;
    EXPECT_NE(HI_MPI_IVE_Resize(nullptr, &s, &d, &ctrl, HI_TRUE), 0);
    EXPECT_NE(HI_MPI_IVE_Resize(&h, nullptr, &d, &ctrl, HI_TRUE), 0);
    EXPECT_NE(HI_MPI_IVE_Resize(&h, &s, nullptr, &ctrl, HI_TRUE), 0);
    EXPECT_NE(HI_MPI_IVE_Resize(&h, &s, &d, nullptr, HI_TRUE), 0);
    EXPECT_EQ(HI_MPI_IVE_Resize(&h, &s, &d, &ctrl, HI_TRUE), 0);
}

TEST_F(PlatformIve, QueryAnswersBusyThenFinishedAndInjectionWorks) {
    Mmz src(16), dst(16), work(80);
    IVE_IMAGE_S s = image_over(src, IVE_IMAGE_TYPE_U8C1, 4, 1, 16);
    IVE_IMAGE_S d = image_over(dst, IVE_IMAGE_TYPE_U8C1, 2, 1, 16);
    IVE_RESIZE_CTRL_S ctrl{IVE_RESIZE_MODE_LINEAR, work.ive_mem(), 1};
    // Two queries answer busy before the third reports completion, even though the caller asks to
    // block.
    mpi_emul::set_busy_answers(2);
    IVE_HANDLE h = -1;
    ASSERT_EQ(HI_MPI_IVE_Resize(&h, &s, &d, &ctrl, HI_TRUE), 0);
    // Starts as true so that the busy answer has to write false itself.
    HI_BOOL fin = HI_TRUE;
    EXPECT_EQ(HI_MPI_IVE_Query(h, &fin, HI_TRUE), HI_ERR_IVE_SYS_TIMEOUT);
    EXPECT_EQ(fin, HI_FALSE);
    EXPECT_EQ(HI_MPI_IVE_Query(h, &fin, HI_TRUE), HI_ERR_IVE_SYS_TIMEOUT);
    EXPECT_EQ(HI_MPI_IVE_Query(h, &fin, HI_TRUE), 0);
    EXPECT_EQ(fin, HI_TRUE);
    EXPECT_NE(HI_MPI_IVE_Query(h + 100, &fin, HI_TRUE), 0);
    EXPECT_NE(HI_MPI_IVE_Query(h, nullptr, HI_TRUE), 0);
    // Three polls plus two refused queries: refused calls are counted too.
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::IveQuery), 5u);

    mpi_emul::fail_nth(mpi_emul::Call::IveResize, 1, -9);
    std::memset(dst.virt, 0x33, dst.size);
    IVE_HANDLE h2 = 55;
    EXPECT_EQ(HI_MPI_IVE_Resize(&h2, &s, &d, &ctrl, HI_TRUE), -9);
    EXPECT_EQ(h2, 55);
    EXPECT_EQ(dst.bytes()[0], 0x33);
    // The count runs from the moment of arming, so 1 means the next query, not the first of the
    // test.
    mpi_emul::fail_nth(mpi_emul::Call::IveQuery, 1, -10);
    EXPECT_EQ(HI_MPI_IVE_Query(h, &fin, HI_TRUE), -10);
}

} // namespace

/*
 * Exercises colour conversion, cropping, resizing, memory allocation and box drawing on images
 * small enough to work out the result by hand. Frame builds an NV21 picture through encode_yuv,
 * while blob_over and patterned lay planar U8 records over MMZ blocks; the tests call the function
 * under test and then read the block's bytes directly. Refusal checks fill the destination with a
 * known byte first and expect it to survive. The fixture resets the emulator around each test,
 * since allocation counts and injected failures are shared state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform_helpers.h"
#include "vexonnie.h"

using namespace ptest;

namespace {

// Red comes first here, while the converted planes come out blue first, so tests look the
// components up in reverse.
struct Rgb {
    int r, g, b;
};

// Full-range BT.601 encoding of a colour, the inverse of the conversion under test.
void encode_yuv(Rgb c, uint8_t* y, uint8_t* u, uint8_t* v) {
    // Rounds before limiting, and the limit matters: pure red gives V = 128 + 127.5 = 255.5, which
    // rounds to 256 and would become 0 in a byte.
    auto clamp = [](double x) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, std::round(x)))); };
    *y = clamp(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
    *u = clamp(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b);
    *v = clamp(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b);
}

// An NV21 (YVU420SP) frame in MMZ whose columns take colour left or right of `split`.
struct Frame {
    // Declared before the block because members are initialised in this order and the block's size
    // is computed from the stride.
    uint32_t w, h, stride;
    Mmz mem;
    Img_Frame f{};
    // An 8 x 4 frame has a stride of 16 and takes 64 bytes of Y plus 32 bytes of chroma, 96 in
    // all. Width and height are expected to be even.
    Frame(uint32_t w_, uint32_t h_, Rgb left, Rgb right, uint32_t split)
        : w(w_), h(h_), stride(align16(w_)), mem(stride * h_ * 3 / 2) {
        uint8_t* yp = mem.bytes();
        uint8_t* vu = yp + stride * h;
        for (uint32_t r = 0; r < h; ++r) {
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t Y, U, V;
                encode_yuv(x < split ? left : right, &Y, &U, &V);
                yp[r * stride + x] = Y;
                // Each 2 x 2 block stores one pair, V before U, taken from its top left pixel.
                // With an odd split the block across the border would get the left colour for all
                // four pixels, so the split should be even.
                if (r % 2 == 0 && x % 2 == 0) {
                    vu[(r / 2) * stride + x] = V;
                    vu[(r / 2) * stride + x + 1] = U;
                }
            }
        }
        f.width = w;
        f.height = h;
        f.stride = stride;
        f.pixel_format = IMG_FRAME_FMT_YVU420SP;
        f.phy_addr[0] = mem.phys;
        // The chroma plane follows the Y plane in the same block, and both of its addresses use
        // the same offset, 64 bytes for an 8 x 4 frame.
        f.phy_addr[1] = mem.phys + stride * h;
        f.vir_addr[0] = vaddr(mem.virt);
        f.vir_addr[1] = vaddr(mem.virt) + stride * h;
        f.frame_stamp = 42;
    }
};

// Resets the emulator before and after, so a failure injected in one test cannot reach the next.
class PlatformVexonnie : public ::testing::Test {
protected:
    void SetUp() override { mpi_emul::reset(); }
    void TearDown() override { mpi_emul::reset(); }
};

// Converts frames of a single colour, where chroma sharing between pixels has no effect, so a
// wrong coefficient or plane order shows up directly.
TEST_F(PlatformVexonnie, Yuv2Rgb3GivesBlueGreenRedPlanesOfFlatColours) {
    const struct {
        const char* what;
        Rgb c;
    } colours[] = {
        {"red", {255, 0, 0}},   {"green", {0, 255, 0}},   {"blue", {0, 0, 255}},
        {"grey", {128, 128, 128}}, {"white", {255, 255, 255}}, {"black", {0, 0, 0}},
        {"orange", {230, 120, 20}},
    };
    for (const auto& col : colours) {
        // The split equals the width, so all columns take the left colour.
        Frame fr(8, 4, col.c, col.c, 8);
        Mmz out(3 * 16 * 4);
        hiSVP_BLOB_S dst = blob_over(out, SVP_BLOB_TYPE_U8, 1, 3, 8, 4);
        ASSERT_EQ(yuv2rgb3(&fr.f, &dst), 0) << col.what;
        const int expect[3] = {col.c.b, col.c.g, col.c.r};
        for (int k = 0; k < 3; ++k) {
            for (uint32_t y = 0; y < 4; ++y) {
                for (uint32_t x = 0; x < 8; ++x) {
                    // Planes lie 16 * 4 = 64 bytes apart, with rows of 16 bytes inside them.
                    const int got = out.bytes()[k * 64 + y * 16 + x];
                    // The tolerance covers the loss from rounding Y, U and V to whole bytes before
                    // converting back.
                    EXPECT_NEAR(got, expect[k], 3) << col.what << " plane " << k << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(PlatformVexonnie, Yuv2Rgb3TakesChromaFromTheVuPairOfEachTwoByTwoBlock) {
    // Left four columns red, right four blue: a V/U swap or a wrong pair would mix them up.
    Frame fr(8, 2, {255, 0, 0}, {0, 0, 255}, 4);
    Mmz out(3 * 16 * 2);
    hiSVP_BLOB_S dst = blob_over(out, SVP_BLOB_TYPE_U8, 1, 3, 8, 2);
    ASSERT_EQ(yuv2rgb3(&fr.f, &dst), 0);
    const uint8_t* b = out.bytes();
    // Red is the third plane, after two planes of 2 rows * 16 bytes.
    const uint8_t* r = out.bytes() + 2 * 32;
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            EXPECT_NEAR(r[y * 16 + x], x < 4 ? 255 : 0, 3) << x;
            EXPECT_NEAR(b[y * 16 + x], x < 4 ? 0 : 255, 3) << x;
        }
    }
}

// Each case spoils one field of a valid pair of records and expects a nonzero status with all
// destination bytes unchanged.
TEST_F(PlatformVexonnie, Yuv2Rgb3RefusesAMismatchedDestinationAndWritesNothing) {
    Frame fr(8, 4, {1, 2, 3}, {1, 2, 3}, 8);
    // The last pixel of the third plane ends at byte 11 * 16 + 8 = 184, and the short block has
    // 183 bytes, so it misses by one.
    Mmz out(3 * 16 * 4), short_out(3 * 16 * 4 - 9);
    using B = hiSVP_BLOB_S;
    const struct {
        const char* what;
        std::function<void(B&, Img_Frame&)> change;
    } cases[] = {
        {"width", [](B& d, Img_Frame&) { d.u32Width = 6; }},
        {"height", [](B& d, Img_Frame&) { d.u32Height = 5; }},
        {"two planes", [](B& d, Img_Frame&) { d.u32Chn = 2; }},
        {"type S32", [](B& d, Img_Frame&) { d.enType = SVP_BLOB_TYPE_S32; }},
        {"type out of the enumeration", [](B& d, Img_Frame&) { set_raw(d.enType, 0xFFFFFFFFu); }},
        {"stride below width", [](B& d, Img_Frame&) { d.u32Stride = 7; }},
        {"physical address as host address", [](B& d, Img_Frame&) { d.u64VirAddr = d.u64PhyAddr; }},
        {"no memory", [](B& d, Img_Frame&) { d.u64VirAddr = 0; }},
        {"frame format", [](B&, Img_Frame& f) { f.pixel_format = 1; }},
        {"frame without chroma", [](B&, Img_Frame& f) { f.vir_addr[1] = 0; }},
        {"frame planes given by physical address", [](B&, Img_Frame& f) { f.vir_addr[0] = f.phy_addr[0]; }},
    };
    for (const auto& c : cases) {
        hiSVP_BLOB_S dst = blob_over(out, SVP_BLOB_TYPE_U8, 1, 3, 8, 4);
        // Works on a copy of the record, so a change does not carry over to the next case.
        Img_Frame f = fr.f;
        std::memset(out.virt, 0x77, out.size);
        c.change(dst, f);
        EXPECT_NE(yuv2rgb3(&f, &dst), 0) << c.what;
        EXPECT_TRUE(std::all_of(out.bytes(), out.bytes() + out.size, [](uint8_t v) { return v == 0x77; })) << c.what;
    }
    // A frame whose stated size runs past its MMZ block is not read.
    {
        // Large enough for three planes of 5 rows, so the refusal can come from the frame alone.
        Mmz out5(3 * 16 * 5);
        hiSVP_BLOB_S d5 = blob_over(out5, SVP_BLOB_TYPE_U8, 1, 3, 8, 5);
        Img_Frame f = fr.f;
        // With 5 rows the Y plane still fits, at 80 bytes, but the chroma then starts at byte 80
        // and runs past the end of the 96-byte block.
        f.height = 5;
        f.vir_addr[1] = f.vir_addr[0] + 16 * 5;
        f.phy_addr[1] = f.phy_addr[0] + 16 * 5;
        std::memset(out5.virt, 0x77, out5.size);
        EXPECT_NE(yuv2rgb3(&f, &d5), 0);
        EXPECT_EQ(out5.bytes()[0], 0x77);
        f.height = 4;  // the same frame record, shape within its memory again
        f.vir_addr[1] = fr.f.vir_addr[1];
        // The destination goes back to 4 rows as well, because the two heights have to agree.
        d5.u32Height = 4;
        EXPECT_EQ(yuv2rgb3(&f, &d5), 0);
    }
    // A destination block too small for three planes is refused before anything is written.
    hiSVP_BLOB_S dst = blob_over(short_out, SVP_BLOB_TYPE_U8, 1, 3, 8, 4);
    std::memset(short_out.virt, 0x77, short_out.size);
    EXPECT_NE(yuv2rgb3(&fr.f, &dst), 0);
    // Planes 0 and 1 would have fitted, so an untouched first byte shows that the size was checked
    // before the copy began.
    EXPECT_EQ(short_out.bytes()[0], 0x77);
    EXPECT_NE(yuv2rgb3(nullptr, &dst), 0);
    EXPECT_NE(yuv2rgb3(&fr.f, nullptr), 0);
}

// A three-plane U8 blob whose pixel (c, y, x) holds c * 64 + y * 8 + x.
hiSVP_BLOB_S patterned(const Mmz& m, uint32_t w, uint32_t h) {
    // Pixel values are unique up to 8 x 8. The largest one used here, for 8 x 6, is 2 * 64 + 5 * 8
    // + 7 = 175, which fits a byte.
    hiSVP_BLOB_S b = blob_over(m, SVP_BLOB_TYPE_U8, 1, 3, w, h);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) m.bytes()[c * b.u32Stride * h + y * b.u32Stride + x] = c * 64 + y * 8 + x;
    return b;
}

TEST_F(PlatformVexonnie, CropCopiesTheRectangleOfEveryPlaneToTheTopLeft) {
    Mmz sm(3 * 16 * 6), dm(3 * 16 * 4);
    const hiSVP_BLOB_S src = patterned(sm, 8, 6);
    // Zeroed so that the padding check at the end can tell a copied pixel from an untouched byte.
    std::memset(dm.virt, 0, dm.size);
    hiSVP_BLOB_S dst = blob_over(dm, SVP_BLOB_TYPE_U8, 1, 3, 4, 2);
    // The order is x, y, width, height. The first pixel copied is (2, 4), worth 4 * 8 + 2 = 34 in
    // plane 0, and the rectangle ends exactly at the source's bottom edge, 4 + 2 = 6, which is
    // allowed.
    const uint32_t rect[4] = {2, 4, 4, 2};
    ASSERT_EQ(crop_from_blob(&src, &dst, rect), 0);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(dm.bytes()[c * 16 * 2 + y * 16 + x], c * 64 + (y + 4) * 8 + (x + 2)) << c << x << y;
    // Byte 4 follows the 4 copied columns; a copy that ran on would leave 38 there.
    EXPECT_EQ(dm.bytes()[4], 0);  // beyond the rectangle's width
}

// Checks the limits of the rectangle, of the destination's shape and of its memory block; a
// refused crop must leave the destination as it was.
TEST_F(PlatformVexonnie, CropRefusesRectanglesOutsideTheSourceOrLargerThanTheDestination) {
    Mmz sm(3 * 16 * 6), dm(3 * 16 * 4), tiny(40);
    const hiSVP_BLOB_S src = patterned(sm, 8, 6);
    // The wrapping cases aim at a sum of offset and size in 32 bits: 0xFFFFFFFE + 4 comes to 2 and
    // 2 + 0xFFFFFFFE comes to 0, and both would look as if they were inside the source.
    const struct {
        const char* what;
        uint32_t rect[4];
    } cases[] = {
        {"right edge", {6, 0, 4, 2}},
        {"bottom edge", {0, 6, 2, 2}},
        {"wrapping x", {0xFFFFFFFEu, 0, 4, 2}},
        {"wrapping height", {0, 2, 2, 0xFFFFFFFEu}},
        {"empty", {0, 0, 0, 2}},
        {"wider than the destination", {0, 0, 6, 2}},
        {"taller than the destination", {0, 0, 4, 6}},
    };
    for (const auto& c : cases) {
        std::memset(dm.virt, 0x44, dm.size);
        // This destination is 4 x 4, so the last two cases fit the 8 x 6 source and fail on the
        // destination alone.
        hiSVP_BLOB_S dst = blob_over(dm, SVP_BLOB_TYPE_U8, 1, 3, 4, 4);
        EXPECT_NE(crop_from_blob(&src, &dst, c.rect), 0) << c.what;
        EXPECT_TRUE(std::all_of(dm.bytes(), dm.bytes() + dm.size, [](uint8_t v) { return v == 0x44; })) << c.what;
    }
    // A destination whose stated shape runs past its MMZ block is never written.
    hiSVP_BLOB_S dst = blob_over(tiny, SVP_BLOB_TYPE_U8, 1, 3, 4, 2);
    std::memset(tiny.virt, 0x44, tiny.size);
    const uint32_t rect[4] = {0, 0, 4, 2};
    EXPECT_NE(crop_from_blob(&src, &dst, rect), 0);
    EXPECT_EQ(tiny.bytes()[0], 0x44);
    hiSVP_BLOB_S two = blob_over(dm, SVP_BLOB_TYPE_U8, 1, 2, 4, 2);
    EXPECT_NE(crop_from_blob(&src, &two, rect), 0);  // plane counts differ
    EXPECT_NE(crop_from_blob(&src, &two, nullptr), 0);
    EXPECT_NE(crop_from_blob(nullptr, &two, rect), 0);
}

// Enlarges a 2 x 1 image to 4 x 2, checks the interpolated values and the padding, then covers
// equal sizes and refused shapes.
TEST_F(PlatformVexonnie, ResizeScalesEveryPlaneToTheDestinationSize) {
    Mmz sm(3 * 16 * 1), dm(3 * 16 * 2);
    hiSVP_BLOB_S src = blob_over(sm, SVP_BLOB_TYPE_U8, 1, 3, 2, 1);
    for (uint32_t c = 0; c < 3; ++c) {
        // Plane c runs from 10c to 255 - 10c, so mixed-up planes would give different values at
        // both ends.
        sm.bytes()[c * 16] = static_cast<uint8_t>(c * 10);
        sm.bytes()[c * 16 + 1] = static_cast<uint8_t>(255 - c * 10);
    }
    std::memset(dm.virt, 0, dm.size);
    hiSVP_BLOB_S dst = blob_over(dm, SVP_BLOB_TYPE_U8, 1, 3, 4, 2);
    ASSERT_EQ(resize_blob(&src, &dst), 0);
    // Plane 0 is 0..255: source positions -0.25, 0.25, 0.75, 1.25 give 0, 64, 191, 255.
    const uint8_t expect0[4] = {0, 64, 191, 255};
    // The source has a single row, so both destination rows must be equal. Positions outside the
    // source take its edge value; in between, 0.25 * 255 = 63.75 rounds to 64.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(dm.bytes()[y * 16 + x], expect0[x]) << x;
    // Plane 2 starts after two planes of 2 * 16 bytes, and its outer columns show the source's own
    // 20 and 235.
    EXPECT_EQ(dm.bytes()[2 * 32 + 0], 20);   // plane 2 keeps its own values
    EXPECT_EQ(dm.bytes()[2 * 32 + 3], 235);
    EXPECT_EQ(dm.bytes()[4], 0);             // row padding untouched

    // Same size is a copy.
    Mmz big(3 * 16 * 6), same(3 * 16 * 6);
    const hiSVP_BLOB_S pat = patterned(big, 8, 6);
    hiSVP_BLOB_S cp = blob_over(same, SVP_BLOB_TYPE_U8, 1, 3, 8, 6);
    ASSERT_EQ(resize_blob(&pat, &cp), 0);
    // The comparison spans the whole block, so bytes 8 to 15 of each row have to match as well as
    // the pixels.
    EXPECT_EQ(std::memcmp(big.virt, same.virt, big.size), 0);

    hiSVP_BLOB_S bad = dst;
    bad.u32Chn = 1;
    EXPECT_NE(resize_blob(&src, &bad), 0);
    bad = dst;
    // The third plane would end at byte 8 * 16 + 4 = 132, and the block has 96 bytes.
    bad.u32Height = 3;  // three planes of 3 rows do not fit the block
    EXPECT_NE(resize_blob(&src, &bad), 0);
    bad = dst;
    bad.u32Width = 0;
    EXPECT_NE(resize_blob(&src, &bad), 0);
    EXPECT_NE(resize_blob(nullptr, &dst), 0);
}

TEST_F(PlatformVexonnie, ResizeRefusesScratchLargerThanTheAddressSpace) {
    // Host memory is the caller's and is not measured, so a destination record may
    // claim any width; the scaler's scratch for 2^31 columns does not fit a 32-bit
    // address space, and its size must not wrap to a small block that is then overrun.
    if (sizeof(void*) != 4) GTEST_SKIP() << "needs a 32-bit address space";
    Mmz sm(3 * 16);
    const hiSVP_BLOB_S src = patterned(sm, 2, 1);
    std::vector<uint8_t> host(64, 0x5A);
    hiSVP_BLOB_S dst = src;
    // Stride and width grow together, so the record is not refused for a stride below its width.
    // As an example of the wrap, two bytes for each of 2^31 columns make 2^32, which is 0 in 32
    // bits.
    dst.u32Width = dst.u32Stride = 0x80000000u;
    // A physical address of 0 together with a host pointer marks plain host memory here.
    dst.u64PhyAddr = 0;
    dst.u64VirAddr = vaddr(host.data());
    EXPECT_NE(resize_blob(&src, &dst), 0);
    EXPECT_TRUE(std::all_of(host.begin(), host.end(), [](uint8_t v) { return v == 0x5A; }));
}

TEST_F(PlatformVexonnie, IveMallocMemAllocatesMmzIntoTheRecord) {
    // Counts the live blocks first, so the checks do not depend on what else is allocated.
    const size_t live = mpi_emul::mmz_live_count();
    hiIVE_MEM_INFO_S mem{};
    ASSERT_EQ(IveMallocMem(&mem, 80), 0);
    EXPECT_TRUE(mpi_emul::mmz_is_phys_address(mem.u64PhyAddr));
    EXPECT_EQ(mem.u32Size, 80u);
    EXPECT_EQ(mpi_emul::mmz_live_count(), live + 1);
    // The record holds both addresses as integers, and freeing needs the pair; the host address is
    // narrowed to pointer width before the cast.
    EXPECT_EQ(HI_MPI_SYS_MmzFree(mem.u64PhyAddr, reinterpret_cast<void*>(static_cast<uintptr_t>(mem.u64VirAddr))), 0);

    mpi_emul::mmz_fail_nth_alloc(1);
    // Distinct nonzero values, so a failed call that cleared or partly filled the record would
    // show.
    hiIVE_MEM_INFO_S untouched{1, 2, 3};
    EXPECT_NE(IveMallocMem(&untouched, 80), 0);
    EXPECT_EQ(untouched.u64PhyAddr, 1u);
    EXPECT_EQ(untouched.u32Size, 3u);
    EXPECT_NE(IveMallocMem(&untouched, 0), 0);
    EXPECT_NE(IveMallocMem(nullptr, 80), 0);
    // Back to the starting count: the first block was freed and the failing calls left nothing
    // allocated.
    EXPECT_EQ(mpi_emul::mmz_live_count(), live);
}

// Draws into a plain host buffer of two 8 x 10 planes and counts lit pixels, so strokes that are
// too thick, too thin or misplaced are caught.
TEST_F(PlatformVexonnie, DrawBoxOutlinesEveryPlaneClippedToTheImage) {
    std::vector<uint8_t> px(2 * 8 * 10, 0);
    IMAGE_ img{2, 8, 10, 10, px.data()};
    // Both corners belong to the box: x from 2 to 7 and y from 1 to 6, a square of 6 x 6. The
    // thickness of 2 grows inwards.
    img_draw_box(&img, 2, 1, 7, 6, 255, 2);
    auto at = [&](int c, int x, int y) { return px[c * 80 + y * 10 + x]; };
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(at(c, 2, 1), 255);
        EXPECT_EQ(at(c, 7, 6), 255);
        EXPECT_EQ(at(c, 3, 2), 255);  // second line of the thickness
        EXPECT_EQ(at(c, 4, 3), 0);    // inside
        EXPECT_EQ(at(c, 1, 1), 0);    // outside
        EXPECT_EQ(at(c, 8, 6), 0);
    }
    int lit = 0;
    for (uint8_t v : px) lit += v == 255;
    // Two planes, each with the 6 x 6 square less its 2 x 2 hole, 32 pixels per plane. A pixel
    // drawn twice where edges meet still counts once.
    EXPECT_EQ(lit, 2 * (6 * 6 - 2 * 2));

    // Partly outside: only the part inside is drawn, nothing beyond the buffer.
    std::fill(px.begin(), px.end(), 0);
    // The left, right and top edges fall outside, so the bottom edge at y = 3 is all that shows,
    // cut to columns 0 to 9.
    img_draw_box(&img, -5, -5, 30, 3, 9, 1);
    EXPECT_EQ(at(0, 0, 3), 9);
    EXPECT_EQ(at(1, 9, 3), 9);
    EXPECT_EQ(at(0, 0, 0), 0);  // the top edge lies outside
    img_draw_box(nullptr, 0, 0, 1, 1, 1, 1);
    IMAGE_ none{1, 8, 10, 10, nullptr};
    // A missing image or missing pixels must be ignored; the function gives no status to check, so
    // returning without a crash is the test.
    img_draw_box(&none, 0, 0, 1, 1, 1, 1);
}

TEST_F(PlatformVexonnie, ClassMutexIsReadyToLock) {
    // Tries the lock first because that returns an error at once if the mutex is already held,
    // where a plain lock could hang the test. The second round shows that it can be taken again
    // after an unlock.
    ASSERT_EQ(pthread_mutex_trylock(&getClass_mutex0), 0);
    EXPECT_EQ(pthread_mutex_unlock(&getClass_mutex0), 0);
    EXPECT_EQ(pthread_mutex_lock(&getClass_mutex0), 0);
    EXPECT_EQ(pthread_mutex_unlock(&getClass_mutex0), 0);
}

} // namespace

// The exact output bytes of the frame services (yuv2rgb3, resize_blob,
// crop_from_blob) and of the IVE resize, pinned as hashes over a table of
// shapes: odd and even sizes, strides wider than the rows, one-pixel images
// and the real frame and detector sizes. Every buffer is an MMZ block of
// exactly the bytes its shape spans, so a read or write past a row end or a
// plane end runs outside the block (the sanitizer build sees it), and the
// hash covers the whole destination block, row padding included: padding
// must come out as it went in. Inputs are pseudo-random bytes of a fixed
// generator, so the hashes are the same on every architecture. Every case
// runs on each kind of kernel: the widest vector code (AVX2 where the
// processor has it), the base vector code (SSE2, NEON) and the portable loops.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform_helpers.h"
#include "vexonnie.h"

using namespace ptest;

namespace {

uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Pseudo-random bytes (xorshift32). `extremes` draws from the values where
// rounding and clamping turn: the ends of the range and the chroma centre.
void fill(uint8_t* p, size_t n, uint32_t seed, bool extremes = false) {
    static const uint8_t kEdge[] = {0, 1, 2, 126, 127, 128, 129, 130, 253, 254, 255};
    uint32_t s = seed * 2654435761u + 1u;
    for (size_t i = 0; i < n; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        p[i] = extremes ? kEdge[(s >> 8) % sizeof kEdge] : static_cast<uint8_t>(s >> 24);
    }
}

constexpr uint8_t kPad = 0x3C;  // destination bytes before the call

std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(v));
    return b;
}

// A U8 blob of chn planes of w x h with row stride s, over an MMZ block of exactly its extent.
struct PlanarBlob {
    Mmz mem;
    hiSVP_BLOB_S blob{};
    PlanarBlob(uint32_t chn, uint32_t w, uint32_t h, uint32_t s) : mem(s * (chn * h - 1) + w) {
        blob.enType = SVP_BLOB_TYPE_U8;
        blob.u32Num = 1;
        blob.u32Chn = chn;
        blob.u32Width = w;
        blob.u32Height = h;
        blob.u32Stride = s;
        blob.u64PhyAddr = mem.phys;
        blob.u64VirAddr = vaddr(mem.virt);
    }
    uint64_t hash() const { return fnv1a(mem.bytes(), mem.size); }
};

class FrameBytes : public ::testing::TestWithParam<mpi_emul::Kernels> {
protected:
    void SetUp() override {
        mpi_emul::reset();
        mpi_emul::use_kernels(GetParam());
    }
    void TearDown() override {
        mpi_emul::use_kernels(mpi_emul::Kernels::Widest);
        mpi_emul::reset();
    }
};

TEST_P(FrameBytes, Yuv2Rgb3) {
    const struct {
        uint32_t w, h, frame_stride, dst_stride;
        bool extremes;
        uint64_t hash;
    } cases[] = {
        {1, 1, 2, 1, false, 0xd80666186af948d3},
        {2, 2, 2, 2, false, 0x87425b54cfc70ff0},
        {3, 3, 4, 3, false, 0x360aa39abaa8d279},
        {5, 2, 6, 7, false, 0x455336d46110047d},
        {1, 7, 2, 1, false, 0xe9f056e4e7b9a357},
        {7, 1, 8, 9, false, 0xa135bf62aa66256f},
        {15, 5, 16, 15, false, 0x393243be21ce1d70},
        {16, 4, 16, 16, false, 0x635d1c2e453799da},
        {17, 3, 18, 20, false, 0xfe7249a7ac33d0ea},
        {31, 9, 37, 33, false, 0x413d3efd881c1e9d},
        {32, 2, 32, 32, false, 0x4d020320856a9ee6},
        {33, 33, 48, 48, false, 0xf8630cbe69f6dcac},
        {40, 6, 40, 40, true, 0xb2aa5d4a26ffbb74},
        {47, 11, 53, 61, true, 0x09ad9e752113aaab},
        {64, 6, 64, 80, false, 0x1fc62efbab006ae2},
        {100, 51, 112, 100, false, 0xfa07268e3243edb8},
        {255, 7, 257, 256, false, 0xb6225ef1c1f0ec0d},
        {1920, 1080, 1920, 1920, false, 0x0485faeeefdde099},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " stride " +
                                 std::to_string(c.frame_stride) + "/" + std::to_string(c.dst_stride);
        const uint32_t cw = (c.w + 1) / 2, ch = (c.h + 1) / 2;
        Mmz y(c.frame_stride * (c.h - 1) + c.w), vu(c.frame_stride * (ch - 1) + 2 * cw);
        fill(y.bytes(), y.size, c.w * 7919u + c.h, c.extremes);
        fill(vu.bytes(), vu.size, c.w * 104729u + c.h * 31u + 5u, c.extremes);
        Img_Frame f{};
        f.width = c.w;
        f.height = c.h;
        f.stride = c.frame_stride;
        f.pixel_format = IMG_FRAME_FMT_YVU420SP;
        f.phy_addr[0] = y.phys;
        f.phy_addr[1] = vu.phys;
        f.vir_addr[0] = vaddr(y.virt);
        f.vir_addr[1] = vaddr(vu.virt);
        PlanarBlob dst(3, c.w, c.h, c.dst_stride);
        std::memset(dst.mem.virt, kPad, dst.mem.size);
        ASSERT_EQ(yuv2rgb3(&f, &dst.blob), 0) << what;
        EXPECT_EQ(hex(dst.hash()), hex(c.hash)) << what;
    }
}

// Every luma value with every V, U pair: 64 frames of 512 x 512, each holding all
// 65536 pairs (pair column i, pair row j: V = j, U = i), whose 2 x 2 blocks take four
// luma values that the 64 frames carry through all 256.
TEST_P(FrameBytes, Yuv2Rgb3EveryLumaWithEveryChromaPair) {
    constexpr uint32_t kSide = 512;
    Mmz y(kSide * kSide), vu(kSide * kSide / 2);
    PlanarBlob dst(3, kSide, kSide, kSide);
    for (uint32_t j = 0; j < kSide / 2; ++j) {
        for (uint32_t i = 0; i < kSide / 2; ++i) {
            vu.bytes()[j * kSide + 2 * i] = static_cast<uint8_t>(j);
            vu.bytes()[j * kSide + 2 * i + 1] = static_cast<uint8_t>(i);
        }
    }
    Img_Frame f{};
    f.width = f.height = f.stride = kSide;
    f.pixel_format = IMG_FRAME_FMT_YVU420SP;
    f.phy_addr[0] = y.phys;
    f.phy_addr[1] = vu.phys;
    f.vir_addr[0] = vaddr(y.virt);
    f.vir_addr[1] = vaddr(vu.virt);
    uint64_t hash = 0;
    for (uint32_t frame = 0; frame < 64; ++frame) {
        for (uint32_t r = 0; r < kSide; ++r) {
            for (uint32_t x = 0; x < kSide; ++x) {
                const uint32_t k = (r % 2) * 2 + x % 2;  // place in the 2 x 2 block
                y.bytes()[r * kSide + x] = static_cast<uint8_t>(4 * frame + k + x / 2 + r / 2);
            }
        }
        ASSERT_EQ(yuv2rgb3(&f, &dst.blob), 0);
        hash = hash * 31u + dst.hash();
    }
    EXPECT_EQ(hex(hash), hex(0xe791141d99c41dc8));
}

TEST_P(FrameBytes, ResizeBlob) {
    const struct {
        uint32_t chn, sw, sh, ss, dw, dh, ds;
        uint64_t hash;
    } cases[] = {
        {3, 2, 1, 2, 4, 2, 4, 0x2ee6881b9151f12d},
        {1, 1, 1, 1, 5, 3, 5, 0x6e32c63c8fda4429},
        {1, 5, 3, 5, 1, 1, 1, 0xaf63a64c860190ca},
        {3, 1, 9, 3, 4, 3, 4, 0xa7cfae8604636455},
        {3, 9, 1, 9, 3, 4, 5, 0x5962ca33545c6975},
        {3, 8, 6, 16, 8, 6, 16, 0x86ba743143713c54},
        {3, 17, 13, 19, 40, 29, 45, 0x228d35874c7fced5},
        {1, 40, 29, 40, 17, 13, 17, 0xb4cf6d06c9eac3c9},
        {3, 33, 7, 48, 100, 50, 112, 0x1ea3bced4e4982b0},
        {3, 64, 64, 64, 32, 32, 32, 0xa9665fdd9cb78e71},
        {2, 31, 31, 33, 16, 15, 16, 0x7cb3908dec19b6e2},
        {1, 1000, 3, 1000, 7, 2, 7, 0x351cfbb29d5ba99b},
        {1, 3, 2, 3, 1001, 5, 1008, 0x4dd7d5677c85ae1b},
        {3, 300, 200, 304, 224, 224, 224, 0xdc996ccedbe41588},
        {3, 1920, 1080, 1920, 460, 350, 464, 0xc299e6db21f51c85},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.chn) + " x " + std::to_string(c.sw) + "x" + std::to_string(c.sh) +
                                 "/" + std::to_string(c.ss) + " -> " + std::to_string(c.dw) + "x" +
                                 std::to_string(c.dh) + "/" + std::to_string(c.ds);
        PlanarBlob src(c.chn, c.sw, c.sh, c.ss), dst(c.chn, c.dw, c.dh, c.ds);
        fill(src.mem.bytes(), src.mem.size, c.sw * 31u + c.sh * 17u + c.dw);
        std::memset(dst.mem.virt, kPad, dst.mem.size);
        ASSERT_EQ(resize_blob(&src.blob, &dst.blob), 0) << what;
        EXPECT_EQ(hex(dst.hash()), hex(c.hash)) << what;
    }
}

TEST_P(FrameBytes, CropFromBlob) {
    const struct {
        uint32_t sw, sh, ss;
        uint32_t rect[4];
        uint32_t dw, dh, ds;
        uint64_t hash;
    } cases[] = {
        {8, 6, 8, {0, 0, 8, 6}, 8, 6, 8, 0xf06144ed755178b0},
        {8, 6, 16, {2, 4, 4, 2}, 4, 2, 16, 0xb48200313ba5da5d},
        {37, 21, 41, {3, 5, 29, 15}, 31, 16, 32, 0xaf8eeb008c5ac226},
        {37, 21, 41, {36, 20, 1, 1}, 1, 1, 1, 0x9951071badab2c52},
        {1920, 1080, 1920, {1490, 244, 222, 86}, 222, 86, 224, 0xb8d854bdc756e391},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " rect " +
                                 std::to_string(c.rect[0]) + "," + std::to_string(c.rect[1]) + " " +
                                 std::to_string(c.rect[2]) + "x" + std::to_string(c.rect[3]);
        PlanarBlob src(3, c.sw, c.sh, c.ss), dst(3, c.dw, c.dh, c.ds);
        fill(src.mem.bytes(), src.mem.size, c.sw + c.rect[0] * 3u + c.rect[2]);
        std::memset(dst.mem.virt, kPad, dst.mem.size);
        ASSERT_EQ(crop_from_blob(&src.blob, &dst.blob, c.rect), 0) << what;
        EXPECT_EQ(hex(dst.hash()), hex(c.hash)) << what;
    }
}

TEST_P(FrameBytes, IveResize) {
    // Planes of one image may have their own strides and blocks.
    const struct {
        IVE_IMAGE_TYPE_E type;
        uint32_t sw, sh, dw, dh;
        uint32_t ss[3], ds[3];
        uint64_t hash;
    } cases[] = {
        {IVE_IMAGE_TYPE_U8C1, 13, 7, 29, 3, {16, 0, 0}, {32, 0, 0}, 0x4ea53b8320433e03},
        {IVE_IMAGE_TYPE_U8C3_PLANAR, 50, 41, 19, 23, {50, 64, 51}, {19, 32, 20}, 0x18e3cd9a3fb4a785},
        {IVE_IMAGE_TYPE_U8C3_PLANAR, 1, 1, 3, 2, {1, 16, 2}, {3, 4, 16}, 0x65da457876c320d7},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) +
                                 "x" + std::to_string(c.dh);
        const uint32_t planes = c.type == IVE_IMAGE_TYPE_U8C1 ? 1 : 3;
        IVE_IMAGE_S s, d;
        std::memset(&s, 0, sizeof s);
        std::memset(&d, 0, sizeof d);
        s.enType = d.enType = c.type;
        s.u32Width = c.sw;
        s.u32Height = c.sh;
        d.u32Width = c.dw;
        d.u32Height = c.dh;
        std::vector<std::unique_ptr<Mmz>> mem;
        for (uint32_t k = 0; k < planes; ++k) {
            mem.emplace_back(new Mmz(c.ss[k] * (c.sh - 1) + c.sw));
            fill(mem.back()->bytes(), mem.back()->size, c.sw * 3u + c.dw + k);
            s.au64PhyAddr[k] = mem.back()->phys;
            s.au64VirAddr[k] = vaddr(mem.back()->virt);
            s.au32Stride[k] = c.ss[k];
            mem.emplace_back(new Mmz(c.ds[k] * (c.dh - 1) + c.dw));
            std::memset(mem.back()->virt, kPad, mem.back()->size);
            d.au64PhyAddr[k] = mem.back()->phys;
            d.au64VirAddr[k] = vaddr(mem.back()->virt);
            d.au32Stride[k] = c.ds[k];
        }
        Mmz work(80);
        IVE_RESIZE_CTRL_S ctrl{IVE_RESIZE_MODE_LINEAR, work.ive_mem(), 1};
        IVE_HANDLE h = -1;
        ASSERT_EQ(HI_MPI_IVE_Resize(&h, &s, &d, &ctrl, HI_TRUE), 0) << what;
        uint64_t hash = 0;
        for (uint32_t k = 0; k < planes; ++k) hash = hash * 31u + fnv1a(mem[2 * k + 1]->bytes(), mem[2 * k + 1]->size);
        EXPECT_EQ(hex(hash), hex(c.hash)) << what;
    }
}

// Threads that scale blobs of different shapes at the same time each get their
// own bytes: the scaler's scratch memory is not shared between threads.
TEST_P(FrameBytes, ResizeFromSeveralThreadsAtOnce) {
    const struct {
        uint32_t sw, sh, dw, dh;
    } shapes[] = {{1920, 1080, 460, 350}, {300, 200, 224, 224}, {17, 13, 40, 29}, {1000, 3, 7, 2}};
    constexpr int kThreads = 4, kRounds = 12;
    std::vector<std::unique_ptr<PlanarBlob>> src, dst;
    std::vector<uint64_t> expect;
    for (const auto& sh : shapes) {
        src.emplace_back(new PlanarBlob(3, sh.sw, sh.sh, sh.sw));
        dst.emplace_back(new PlanarBlob(3, sh.dw, sh.dh, sh.dw));
        fill(src.back()->mem.bytes(), src.back()->mem.size, sh.sw + sh.dh);
        ASSERT_EQ(resize_blob(&src.back()->blob, &dst.back()->blob), 0);
        expect.push_back(dst.back()->hash());
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                std::memset(dst[t]->mem.virt, kPad, dst[t]->mem.size);
                if (resize_blob(&src[t]->blob, &dst[t]->blob) != 0 || dst[t]->hash() != expect[t]) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, FrameBytes,
                         ::testing::Values(mpi_emul::Kernels::Widest, mpi_emul::Kernels::Base,
                                           mpi_emul::Kernels::Portable),
                         [](const ::testing::TestParamInfo<mpi_emul::Kernels>& p) -> std::string {
                             switch (p.param) {
                             case mpi_emul::Kernels::Widest: return "Widest";
                             case mpi_emul::Kernels::Base: return "Base";
                             case mpi_emul::Kernels::Portable: break;
                             }
                             return "Portable";
                         });

} // namespace

// Exact output bytes of the two 11-bit bilinear kernels, the plate warp and
// the half-pixel scaler, over a table of inputs: odd and even sizes, strides
// longer than the rows, enlargements and reductions, rotated and sheared
// transforms, samples off the crop's edges and degenerate transforms. Each
// case is pinned as a 64-bit FNV-1a hash of the whole destination buffer,
// guards and row padding included, so that any changed byte, and any byte
// written where nothing may be, changes the hash. The hashes are the same on
// x86-64 and 32-bit ARM.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "bilinear_u8.h"
#include "mtcnn_image.h"
#include "vector_forms.h"
#include "warpaffine.h"

namespace {

uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Deterministic bytes over the whole range 0..255.
void fill_pattern(std::vector<unsigned char>& v, uint32_t seed) {
    uint32_t s = seed * 2654435761u + 12345u;
    for (unsigned char& b : v) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(s >> 24);
    }
}

constexpr int kGuard = 32;
constexpr size_t kPlateBytes = size_t(3) * kPlateHeight * kPlateStride;

// Runs the kernels in the form they choose and then in each form the build
// and the CPU offer: every one must give the pinned bytes.
class KernelPaths : public ::testing::Test {
protected:
    void TearDown() override { bilinear_u8::force_generic(false); }
    template <typename Fn>
    void expect_all_paths(uint64_t want, const char* what, Fn run) {
        for_each_vector_form([&](const char* form) {
            const uint64_t got = run();
            EXPECT_EQ(got, want) << what << " (" << form << " kernels): got 0x" << std::hex << got;
        });
    }
};

struct ResizeCase {
    int sw, sh, ch, sstride, dw, dh, dstride;
    uint64_t hash;
};

uint64_t run_resize(const ResizeCase& c, uint32_t seed) {
    std::vector<unsigned char> src(size_t(c.sstride) * c.sh * c.ch);
    fill_pattern(src, seed);
    std::vector<unsigned char> dst(kGuard + size_t(c.dstride) * c.dh * c.ch + kGuard);
    fill_pattern(dst, seed + 1000);
    my_resize_image(c.sw, c.sh, c.ch, src.data(), c.sstride, c.dw, c.dh, c.ch, dst.data() + kGuard, c.dstride);
    return fnv1a(dst);
}

struct WarpCase {
    const char* what;
    int w, h, stride;
    double m[6];
    uint64_t hash;
};

uint64_t run_warp(const WarpCase& c, uint32_t seed) {
    std::vector<unsigned char> src(size_t(c.stride) * (c.h > 0 ? c.h : 0) * 3 + 1);
    fill_pattern(src, seed);
    // A target holding a previous plate: unwritten pixels keep its bytes.
    std::vector<unsigned char> dst(kGuard + kPlateBytes + kGuard);
    fill_pattern(dst, seed + 77);
    double m[6];
    std::memcpy(m, c.m, sizeof m);
    warp_plate_bilinear(m, dst.data() + kGuard, c.w, c.h, src.data(), c.stride);
    // The inverted transform is part of the result; NaN is hashed as one
    // value (its sign and payload differ between the two architectures).
    std::vector<unsigned char> all(dst);
    for (double v : m) {
        if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
        unsigned char b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        all.insert(all.end(), b, b + sizeof v);
    }
    return fnv1a(all);
}

struct CornerCase {
    const char* what;
    int w, h, stride;
    float px[4], py[4];
    uint64_t hash;
};

uint64_t run_corners(const CornerCase& c, uint32_t seed) {
    std::vector<unsigned char> src(size_t(c.stride) * c.h * 3);
    fill_pattern(src, seed);
    std::vector<unsigned char> dst(kGuard + kPlateBytes + kGuard);
    fill_pattern(dst, seed + 5);
    FaceInfo f{};
    for (int k = 0; k < 4; ++k) {
        f.px[k] = c.px[k];
        f.py[k] = c.py[k];
    }
    testing::internal::CaptureStdout();  // degenerate fits print their solver line
    align_by_points2({f}, src.data(), c.w, c.h, c.stride, dst.data() + kGuard);
    testing::internal::GetCapturedStdout();
    return fnv1a(dst);
}

// n bytes right after an inaccessible page, or (at_end) right before one:
// a read before the first byte or past the last one faults.
class GuardedBytes {
public:
    GuardedBytes(size_t n, bool at_end) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (n + page - 1) / page * page;
        size_ = body + 2 * page;
        void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<unsigned char*>(m);
        if (mprotect(base_, page, PROT_NONE) != 0 || mprotect(base_ + page + body, page, PROT_NONE) != 0) return;
        data_ = base_ + page + (at_end ? body - n : 0);
    }
    ~GuardedBytes() {
        if (base_ != nullptr) munmap(base_, size_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    unsigned char* data() const { return data_; }

private:
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST_F(KernelPaths, ResizeBytesArePinned) {
    const ResizeCase cases[] = {
        {286, 126, 3, 288, 128, 64, 128, 0xd31cfad87b049590ull},  // a plate crop into the corner network's input
        {200, 60, 3, 208, 24, 8, 32, 0x4b1fd5c7058a0b4eull},
        {5, 4, 3, 16, 5, 4, 16, 0xbca22f07c7288fdeull},  // scale 1
        {2, 2, 1, 2, 1, 1, 1, 0x455147706dbcd425ull},
        {2, 2, 1, 2, 4, 4, 4, 0x572ec03812ab20abull},
        {2, 2, 2, 3, 7, 5, 9, 0x7fdde4560f657db3ull},
        {37, 23, 3, 40, 128, 64, 128, 0x7ab682eb34d64a81ull},  // enlargement
        {301, 97, 3, 304, 127, 63, 130, 0xccac9e09e08e43f5ull},  // odd sizes, reduction
        {64, 64, 1, 64, 63, 65, 71, 0xc89a08293aaab958ull},  // reduction across, enlargement down
        {3, 300, 2, 5, 17, 5, 20, 0xe341ea3d715ca213ull},
        {1000, 7, 1, 1003, 9, 31, 9, 0x1cecc147c69c4bacull},
        {129, 65, 4, 144, 128, 64, 136, 0x85d6ec5180fe70b1ull},  // just above the destination
        {127, 63, 3, 127, 128, 64, 128, 0xc41a16280ef449f8ull},  // just below
        {17, 9, 3, 17, 33, 19, 35, 0xa71fe75f40f68263ull},
        {640, 360, 1, 640, 31, 15, 33, 0x8f4ca7511b3e287cull},  // strong reduction
        {700, 40, 1, 704, 517, 23, 520, 0xaca0704ef028e9baull},  // wider than the scaler's column block
    };
    uint32_t seed = 1;
    for (const ResizeCase& c : cases) {
        char what[96];
        std::snprintf(what, sizeof what, "%dx%dx%d s%d -> %dx%d s%d", c.sw, c.sh, c.ch, c.sstride, c.dw, c.dh,
                      c.dstride);
        expect_all_paths(c.hash, what, [&] { return run_resize(c, seed); });
        ++seed;
    }
    // Saturated planes: every weight sum at its largest.
    std::vector<unsigned char> src(size_t(50) * 31 * 3, 255), dst(size_t(40) * 29 * 3, 0);
    expect_all_paths(0xff4a965677352d0eull, "all 255", [&] {
        my_resize_image(47, 31, 3, src.data(), 50, 37, 29, 3, dst.data(), 40);
        return fnv1a(dst);
    });
}

TEST_F(KernelPaths, WarpBytesArePinned) {
    const WarpCase cases[] = {
        {"identity", 169, 57, 176, {1, 0, 0, 0, 1, 0}, 0xffedbab5ae349d31ull},
        {"bench plate", 286, 126, 288, {0.70, 0.03, -10.0, -0.02, 0.74, -22.0}, 0xc518a5d5d47b93f5ull},
        {"sub-pixel shift", 200, 70, 208, {1, 0, -0.37, 0, 1, -0.61}, 0x8482eb8aede4150cull},
        {"enlargement", 61, 23, 64, {2.9, 0.1, 3.0, -0.05, 2.6, 1.5}, 0x3ee80f27f8237a58ull},
        {"reduction", 401, 151, 416, {0.41, -0.02, -7.3, 0.01, 0.37, -3.1}, 0x151668aa31da4a6aull},
        {"rotation", 287, 125, 304, {0.64, 0.31, -40.0, -0.29, 0.66, 30.0}, 0x23ddacf283361b57ull},
        {"rotation the other way", 287, 125, 287, {0.64, -0.31, 5.0, 0.29, 0.66, -60.0}, 0x6f244dffd7949770ull},
        {"shear", 243, 99, 256, {0.7, 0.45, -20.0, 0.0, 0.68, -9.0}, 0x65e3485b6085a6e3ull},
        {"mirror", 199, 71, 208, {-0.85, 0.0, 168.0, 0.0, -0.8, 56.0}, 0x89570cfbb2587523ull},
        {"crop smaller than the plate", 81, 33, 96, {1.1, 0.05, 4.0, -0.03, 1.05, 2.0}, 0xbe10b09ff2b2365dull},
        {"odd narrow crop", 3, 3, 3, {40, 0, 10, 0, 20, 5}, 0x6861de3a58f0b6f9ull},
        {"all outside", 100, 40, 112, {1, 0, 500, 0, 1, 500}, 0x2f1ca6144d35e25aull},
        {"half outside on every side", 120, 40, 128, {1.6, 0.02, 20.0, 0.01, 1.6, 10.0}, 0x900ceabc1c5d97a5ull},
        {"singular", 50, 20, 64, {1, 2, 7, 2, 4, 9}, 0x3d32303f046e108dull},
        {"NaN entry", 100, 40, 112, {kNan, 0, 0, 0, 1, 0}, 0x79d01af5ded0fa92ull},
        {"infinite entry", 100, 40, 112, {1, 0, kInf, 0, 1, 0}, 0x9203875b855b2b1full},
        {"huge entries", 100, 40, 112, {1e30, 1, 1, 1, 1e-30, 1}, 0x8517663057f6761cull},
        {"tiny entries", 100, 40, 112, {1e-300, 0, 0, 0, 1e-300, 0}, 0xb4e7ea66550afbddull},
        {"near-zero scale", 100, 40, 112, {4.7e-10, 0, 0, 0, 1, 0}, 0x3b583eee19a861f1ull},
        {"crop wider than 32767", 40000, 4, 40000, {0.01, 0, 0, 0, 20, 0}, 0x427e93d174218f73ull},
    };
    uint32_t seed = 100;
    for (const WarpCase& c : cases) {
        expect_all_paths(c.hash, c.what, [&] { return run_warp(c, seed); });
        ++seed;
    }
}

TEST_F(KernelPaths, RectifiedPlateBytesArePinned) {
    const CornerCase cases[] = {
        {"upright plate", 286, 126, 288, {20, 262, 262, 20}, {30, 30, 96, 96}, 0x3104de027ffa3cabull},
        {"tilted plate", 290, 130, 304, {25.5f, 260.25f, 268.75f, 18.0f}, {40.0f, 20.5f, 88.0f, 110.25f}, 0xdc5da3438a85f2cull},
        {"perspective", 301, 141, 304, {31, 270, 255, 12}, {22, 35, 120, 101}, 0x234b5236fd096cddull},
        {"corners past the crop", 150, 50, 160, {-10, 170, 175, -12}, {-5, -8, 60, 58}, 0x40cd2d3581a567c4ull},
        {"all corners equal", 61, 21, 64, {20, 20, 20, 20}, {10, 10, 10, 10}, 0x94f04af6d06b93aaull},
        {"collinear corners", 61, 21, 64, {0, 30, 60, 0}, {0, 0, 0, 20}, 0x9c18adaf9c34d442ull},
        {"corners on one vertical line", 61, 21, 64, {4, 4, 4, 4}, {0, 10, 20, 30}, 0xe16f365a1f54d8c6ull},
    };
    uint32_t seed = 300;
    for (const CornerCase& c : cases) {
        expect_all_paths(c.hash, c.what, [&] { return run_corners(c, seed); });
        ++seed;
    }
}

TEST_F(KernelPaths, GenericWarpBytesArePinned) {
    // Planar, like the plate warp, and packed three-byte pixels.
    std::vector<unsigned char> src(size_t(208) * 70 * 3);
    fill_pattern(src, 500);
    std::vector<unsigned char> dst(kGuard + kPlateBytes + kGuard);
    expect_all_paths(0x4b53fb4034fa193aull, "planar", [&] {
        fill_pattern(dst, 501);
        double m[6] = {0.9, 0.1, -3.0, -0.05, 1.1, -2.0};
        warp_affine_generic(m, kPlateWidth, kPlateHeight, dst.data() + kGuard, kPlateStride, 200, 70, src.data(), 208,
                            false, 1);
        return fnv1a(dst);
    });
    expect_all_paths(0x282d0ca9a404a986ull, "packed", [&] {
        fill_pattern(dst, 502);
        double m[6] = {1.3, -0.2, 2.0, 0.15, 1.2, -1.0};
        warp_affine_generic(m, 60, 40, dst.data() + kGuard, 184, 66, 70, src.data(), 208, true, 3);
        return fnv1a(dst);
    });
}

// Sources whose rows are exactly as wide as the image (stride = width),
// sampled up to their first and last rows and columns: each source lies
// right after an inaccessible page and then right before one, so that any
// form reading before the first plane or past the last one faults. The
// bytes must be those of the generic form on an ordinary buffer.
TEST_F(KernelPaths, ReadsStayInsideTheSource) {
    struct Crop {
        int w, h;
    };
    const Crop crops[] = {{2, 2}, {3, 2}, {5, 3}, {9, 5}, {37, 11}, {286, 126}};
    uint32_t seed = 700;
    for (const Crop& c : crops) {
        const size_t bytes = size_t(c.w) * c.h * 3;
        std::vector<unsigned char> plain(bytes);
        fill_pattern(plain, seed);
        // Onto the whole crop, mirrored, beyond every edge.
        const double wx = 168.0 / (c.w - 1), wy = 56.0 / (c.h - 1);
        const double transforms[][6] = {
            {wx, 0, 0, 0, wy, 0}, {-wx, 0, 168, 0, -wy, 56}, {wx * 0.8, 0.05, 10, -0.03, wy * 0.8, 4}};
        for (const double(&t)[6] : transforms) {
            const auto warp = [&](const unsigned char* src) {
                std::vector<unsigned char> dst(kPlateBytes);
                fill_pattern(dst, seed + 1);
                double m[6];
                std::memcpy(m, t, sizeof m);
                warp_plate_bilinear(m, dst.data(), c.w, c.h, src, c.w);
                return fnv1a(dst);
            };
            bilinear_u8::force_generic(true);
            const uint64_t want = warp(plain.data());
            for (bool at_end : {false, true}) {
                GuardedBytes src(bytes, at_end);
                ASSERT_NE(src.data(), nullptr);
                std::memcpy(src.data(), plain.data(), bytes);
                expect_all_paths(want, "warp from a guarded crop", [&] { return warp(src.data()); });
            }
        }
        const int sizes[][2] = {{16, 8}, {128, 64}, {27, 3}};
        for (const int(&d)[2] : sizes) {
            const auto resize = [&](unsigned char* src) {
                std::vector<unsigned char> dst(size_t(d[0]) * d[1] * 3);
                my_resize_image(c.w, c.h, 3, src, c.w, d[0], d[1], 3, dst.data(), d[0]);
                return fnv1a(dst);
            };
            bilinear_u8::force_generic(true);
            const uint64_t want = resize(plain.data());
            for (bool at_end : {false, true}) {
                GuardedBytes src(bytes, at_end);
                ASSERT_NE(src.data(), nullptr);
                std::memcpy(src.data(), plain.data(), bytes);
                expect_all_paths(want, "resize from a guarded crop", [&] { return resize(src.data()); });
            }
        }
        ++seed;
    }
}

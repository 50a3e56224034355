// Plate rectification: corner offset, the least-squares fit and the warp
// into the 168 x 56 plate planes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "warpaffine.h"

namespace {

// 56 rows of 176 bytes, of which the first 168 hold pixels and the last 8 are padding.
constexpr int kPlane = kPlateHeight * kPlateStride;  // 9856
constexpr int kGuard = 64;
// Marks bytes that the warp has not touched, in the guards, the row padding and the pixels it
// leaves out.
constexpr unsigned char kUnwritten = 0xA5;

// The plate target with guard bytes on both sides.
struct Target {
    // 64 + 3 * 9856 + 64 = 29696 bytes. data() skips the front guard, so a write just before or
    // after the planes lands in a guard and is found.
    std::vector<unsigned char> buf = std::vector<unsigned char>(kGuard + 3 * kPlane + kGuard, kUnwritten);
    unsigned char* data() { return buf.data() + kGuard; }
    unsigned char at(int k, int i, int j) const { return buf[kGuard + k * kPlane + i * kPlateStride + j]; }
    void fill(unsigned char v) { std::fill(buf.begin() + kGuard, buf.end() - kGuard, v); }
    // Guards and the 8 bytes after column 167 of every row still hold their fill.
    void expect_outside_untouched() const {
        for (int g = 0; g < kGuard; ++g) {
            ASSERT_EQ(buf[g], kUnwritten) << "guard before the target written";
            ASSERT_EQ(buf[buf.size() - 1 - g], kUnwritten) << "guard after the target written";
        }
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < kPlateHeight; ++i)
                for (int j = kPlateWidth; j < kPlateStride; ++j)
                    ASSERT_EQ(at(k, i, j), kUnwritten) << "padding written at plane " << k << " row " << i;
    }
};

// A three-plane crop in a buffer of exactly its size, so the sanitizer sees
// any read past it.
struct Crop {
    int w, h, stride;
    std::vector<unsigned char> data;
    // Samples step by 7 across, 13 down and 61 per plane, wrapping modulo 256, so a shift by one
    // pixel or a swapped plane changes the value. The seed offsets the whole pattern to tell two
    // crops apart.
    Crop(int w_, int h_, int stride_, int seed = 0) : w(w_), h(h_), stride(stride_), data(size_t(stride_) * h_ * 3) {
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < stride; ++x)
                    data[size_t(k) * h * stride + size_t(y) * stride + x] =
                        static_cast<unsigned char>((x * 7 + y * 13 + k * 61 + seed) & 0xFF);
    }
    unsigned char at(int k, int y, int x) const { return data[size_t(k) * h * stride + size_t(y) * stride + x]; }
};

// Takes the corners as x, y pairs from the top left round to the bottom left, four in each test.
// More pairs than px and py can hold would write past them.
std::vector<FaceInfo> corners(std::initializer_list<std::pair<float, float>> pts) {
    FaceInfo f{};
    int i = 0;
    for (auto& p : pts) {
        f.px[i] = p.first;
        f.py[i] = p.second;
        ++i;
    }
    return {f};
}

// Corners that the 4-pixel enlargement carries exactly onto the target corners
// when the plate sits at (ox, oy) of the crop at scale s.
std::vector<FaceInfo> plate_at(float ox, float oy, float s = 1.0f) {
    // At scale 2 the right-hand corners are given at ox + 332, and moving them out by 4 puts them
    // at ox + 336, the full width of the enlarged plate.
    return corners({{ox + 4, oy + 4},
                    {ox + 168 * s - 4, oy + 4},
                    {ox + 168 * s - 4, oy + 56 * s - 4},
                    {ox + 4, oy + 56 * s - 4}});
}

void warp(const std::vector<FaceInfo>& pts, Crop& crop, Target& t) {
    align_by_points2(pts, crop.data.data(), crop.w, crop.h, crop.stride, t.data());
}

} // namespace

TEST(GeometryQuadOffset, MovesEveryEdgeOfTheSquareOutward) {
    const PlatePoint in[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    PlatePoint out[4];
    // A negative distance moves the edges outward. The corners run top left, top right, bottom
    // right, bottom left, and each new corner is where two moved edges meet.
    quad_offset(in, out, -4);
    const PlatePoint want[4] = {{-4, -4}, {14, -4}, {14, 14}, {-4, 14}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(out[i].x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(out[i].y, want[i].y) << i;
    }
    // A slanted edge moves by the distance measured across it: a parallelogram
    // with sides along x and along (1, 1).
    const PlatePoint par[4] = {{0, 0}, {10, 0}, {20, 10}, {10, 10}};
    quad_offset(par, out, -1);
    // The top edge moves to y = -1 and the slanted edge to the line x - y = -sqrt(2). They meet at
    // x = -1 - sqrt(2).
    EXPECT_NEAR(out[0].x, -1 - std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(out[0].y, -1, 1e-12);
}

TEST(GeometryGauss, SolvesAndOrdersTheTransform) {
    // A diagonal system: unknown i is (i + 1) * 10.
    WarpMatrix n = {}, r = {};
    for (int i = 0; i < 6; ++i) {
        n[i * kMatSide + i] = 2.0;
        r[i * kMatSide] = 20.0 * (i + 1);
    }
    n[0 * kMatSide + 5] = 1.0;  // upper entry exercises the back substitution
    // Row 0 now reads 2 * x0 + x5 = 80. With x5 = 60 this still gives x0 = 10, so the expected
    // solution does not change.
    r[0] += 60.0;
    double out[6] = {};
    testing::internal::CaptureStdout();
    gauss_solve(n, r, 6, 6, out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const double want[6] = {10, 20, 50, 30, 40, 60};  // (x0, x1, x4, x2, x3, x5)
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(out[i], want[i]) << i;

    // A zero on the diagonal is reported once and the solve goes on.
    n[2 * kMatSide + 2] = 0.0;
    // Two diagonal entries are zero, yet one message is expected. out[3] holds x2 in the transform
    // order, and its row now reads 0 * x2 = 60, so it cannot be finite.
    n[4 * kMatSide + 4] = 0.0;
    testing::internal::CaptureStdout();
    gauss_solve(n, r, 6, 6, out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot use the Gauss \n");
    EXPECT_FALSE(std::isfinite(out[3]));

    double keep[6] = {1, 2, 3, 4, 5, 6};
    gauss_solve(n, r, 21, 21, keep);  // larger than the fixed matrices: refused
    EXPECT_EQ(keep[0], 1.0);
}

// Rounding to short takes halves away from zero and saturates at the limits of the type. The floor
// goes towards minus infinity, so -0.5 gives -1 where a plain cast would give 0, and it saturates
// as well. NaN becomes 0 in both.
TEST(GeometryRounding, DoubleToShortAndFloor) {
    EXPECT_EQ(round_double_to_short(2.5), 3);
    EXPECT_EQ(round_double_to_short(-2.5), -3);
    EXPECT_EQ(round_double_to_short(1023.49), 1023);
    EXPECT_EQ(round_double_to_short(40000.0), 32767);
    EXPECT_EQ(round_double_to_short(-40000.0), -32768);
    EXPECT_EQ(round_double_to_short(std::nan("")), 0);
    EXPECT_EQ(floor_to_int(1.7f), 1);
    EXPECT_EQ(floor_to_int(-0.5f), -1);
    EXPECT_EQ(floor_to_int(-2.0f), -2);
    EXPECT_EQ(floor_to_int(3.0f), 3);
    EXPECT_EQ(floor_to_int(3e9f), INT32_MAX);
    EXPECT_EQ(floor_to_int(-3e9f), INT32_MIN);
    EXPECT_EQ(floor_to_int(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(GeometryWarp, IdentityCornersCopyTheTopLeftOfTheCrop) {
    // One column and one row more than the 168 x 56 target, because each sample also needs its
    // right and lower neighbour: column 167 uses crop column 168.
    Crop crop(169, 57, 176);
    Target t;
    warp(plate_at(0, 0), crop, t);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kPlateHeight; ++i)
            for (int j = 0; j < kPlateWidth; ++j)
                ASSERT_EQ(t.at(k, i, j), crop.at(k, i, j)) << k << "," << i << "," << j;
    t.expect_outside_untouched();
}

TEST(GeometryWarp, TranslationScaleAndHalfPixelWeights) {
    {  // plate at (10, 5): target (i, j) shows crop (i + 5, j + 10)
        Crop crop(200, 70, 208);
        Target t;
        warp(plate_at(10, 5), crop, t);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < kPlateHeight; ++i)
                for (int j = 0; j < kPlateWidth; ++j) ASSERT_EQ(t.at(k, i, j), crop.at(k, i + 5, j + 10));
        t.expect_outside_untouched();
    }
    {  // twice the size: target (i, j) shows crop (2i, 2j)
        // The last target pixel (55, 167) reads crop row 110 and column 334, so 340 x 120 leaves
        // room for the neighbours.
        Crop crop(340, 120, 352);
        Target t;
        warp(plate_at(0, 0, 2.0f), crop, t);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < kPlateHeight; ++i)
                for (int j = 0; j < kPlateWidth; ++j) ASSERT_EQ(t.at(k, i, j), crop.at(k, 2 * i, 2 * j));
    }
    {  // half a pixel to the right: equal weights 1024, truncated mean of two columns
        Crop crop(200, 70, 208);
        Target t;
        warp(plate_at(0.5f, 0), crop, t);
        // Integer division reproduces the truncation: crop samples 252 and 3 give 255 / 2 = 127.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < kPlateHeight; ++i)
                for (int j = 0; j < kPlateWidth; ++j)
                    ASSERT_EQ(t.at(k, i, j), (crop.at(k, i, j) + crop.at(k, i, j + 1)) / 2) << i << "," << j;
    }
}

TEST(GeometryWarp, NarrowCropLeavesPixelsPastColumn98Unwritten) {
    Crop crop(100, 60, 112);
    Target t;
    warp(plate_at(0, 0), crop, t);
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < kPlateHeight; ++i) {
            for (int j = 0; j < kPlateWidth; ++j) {
                // Column 98 blends crop columns 98 and 99, the last pair there is. Column 99 would
                // need crop column 100, so it keeps its old content.
                if (j >= 99)
                    ASSERT_EQ(t.at(k, i, j), kUnwritten) << i << "," << j;
                else
                    ASSERT_EQ(t.at(k, i, j), crop.at(k, i, j)) << i << "," << j;
            }
        }
    }
    t.expect_outside_untouched();
}

TEST(GeometryWarp, SmallerSecondPlateLeavesTheFirstPlatesPixels) {
    Crop first(200, 80, 208, 0);
    Crop second(80, 40, 80, 101);
    Target t;
    warp(plate_at(0, 0), first, t);
    // The target is deliberately not cleared between the two warps. A caller that reuses the
    // buffer sees the earlier plate wherever the new crop does not reach.
    warp(plate_at(0, 0), second, t);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kPlateHeight; ++i)
            for (int j = 0; j < kPlateWidth; ++j) {
                // The 80 x 40 crop supplies neighbours up to column 78 and row 38, and pixels
                // beyond that still show the first plate.
                const bool inside = j < 79 && i < 39;
                ASSERT_EQ(t.at(k, i, j), inside ? second.at(k, i, j) : first.at(k, i, j)) << i << "," << j;
            }
    t.expect_outside_untouched();
}

TEST(GeometryWarp, SingularTransformFillsWithTheFirstCropPixel) {
    Crop crop(50, 20, 64);
    Target t;
    // The determinant is 1 * 4 - 2 * 2 = 0, so there is no inverse to sample through. Each target
    // pixel is then expected to show sample (0, 0) of its own plane.
    double m[6] = {1, 2, 7, 2, 4, 9};  // determinant 0
    warp_plate_bilinear(m, t.data(), crop.w, crop.h, crop.data.data(), crop.stride);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kPlateHeight; ++i)
            for (int j = 0; j < kPlateWidth; ++j) ASSERT_EQ(t.at(k, i, j), crop.at(k, 0, 0));
    t.expect_outside_untouched();
}

// These corners have no meaningful plate, so no pixel values are checked. What must hold is that
// neither the guards nor the padding are written and, under the sanitizer, that nothing is read
// outside the exactly sized crop.
TEST(GeometryWarp, DegenerateCornersTouchNothingOutsideCropAndTarget) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<FaceInfo> pts;
    } cases[] = {
        {"all corners equal", corners({{20, 10}, {20, 10}, {20, 10}, {20, 10}})},
        {"zero-length edge", corners({{0, 0}, {0, 0}, {60, 20}, {0, 20}})},
        {"collinear corners", corners({{0, 0}, {30, 0}, {60, 0}, {0, 20}})},
        {"edge doubling back", corners({{0, 0}, {60, 0}, {30, 0}, {0, 20}})},
        {"corners on one vertical line", corners({{4, 0}, {4, 10}, {4, 20}, {4, 30}})},
        {"enormous corners", corners({{-3e38f, -3e38f}, {3e38f, -3e38f}, {3e38f, 3e38f}, {-3e38f, 3e38f}})},
        {"infinite corner", corners({{0, 0}, {inf, 0}, {60, 20}, {0, 20}})},
        {"NaN corner", corners({{nan, 0}, {60, 0}, {60, 20}, {0, 20}})},
        {"tiny plate", corners({{10, 10}, {10.001f, 10}, {10.001f, 10.001f}, {10, 10.001f}})},
        {"far outside the crop", corners({{1e6f, 1e6f}, {1e6f + 160, 1e6f}, {1e6f + 160, 1e6f + 48}, {1e6f, 1e6f + 48}})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Crop crop(61, 21, 64);
        Target t;
        // Degenerate fits may print the solver's message. The output is captured to keep the log
        // readable and is not checked.
        testing::internal::CaptureStdout();
        warp(c.pts, crop, t);
        testing::internal::GetCapturedStdout();
        t.expect_outside_untouched();
    }
}

TEST(GeometryWarp, RefusesMissingInput) {
    Crop crop(169, 57, 176);
    Target t;
    EXPECT_THROW(align_by_points2({}, crop.data.data(), crop.w, crop.h, crop.stride, t.data()), std::out_of_range);
    // The death test runs the call in a child process and matches the text on its standard error,
    // so the remaining checks still run here.
    EXPECT_DEATH(align_by_points2(plate_at(0, 0), nullptr, crop.w, crop.h, crop.stride, t.data()),
                 "NULL != src_imgdata");
    // A stride shorter than a row would put the samples past the crop.
    warp(plate_at(0, 0), crop, t);
    Target t2;
    // The stride of 168 is one byte less than the 169-pixel row, so the warp must refuse the crop
    // and leave the target at its fill value.
    align_by_points2(plate_at(0, 0), crop.data.data(), crop.w, crop.h, crop.w - 1, t2.data());
    for (int j = 0; j < kPlateWidth; ++j) ASSERT_EQ(t2.at(0, 0, j), kUnwritten);
}

TEST(GeometryWarpGeneric, PlanarMatchesThePlateWarpAndPackedInterleaves) {
    Crop crop(200, 70, 208);
    Target plate;
    double m1[6] = {0.9, 0.1, -3.0, -0.05, 1.1, -2.0};
    warp_plate_bilinear(m1, plate.data(), crop.w, crop.h, crop.data.data(), crop.stride);

    Target generic;
    // A second copy of the same matrix is needed because m1 has already been inverted in place by
    // the plate warp.
    double m2[6] = {0.9, 0.1, -3.0, -0.05, 1.1, -2.0};
    warp_affine_generic(m2, kPlateWidth, kPlateHeight, generic.data(), kPlateStride, crop.w, crop.h,
                        crop.data.data(), crop.stride, false, 1);
    // Compares the whole buffers, guards and padding included, so both functions must also leave
    // the same bytes unwritten.
    EXPECT_EQ(generic.buf, plate.buf);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m1[i], m2[i]);  // both inverted in place alike

    // Packed: a 3-byte-per-pixel image, translated by one pixel.
    const int w = 8, h = 4, stride = 32;
    std::vector<unsigned char> src(size_t(stride) * h);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i);
    // The source bytes run from 0 to 127, so 0xEE (238) cannot be mistaken for a copied sample.
    std::vector<unsigned char> dst(size_t(stride) * h, 0xEE);
    double shift[6] = {1, 0, -1, 0, 1, -1};  // plate = crop - (1, 1)
    warp_affine_generic(shift, w, h, dst.data(), stride, w, h, src.data(), stride, true, 3);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            for (int k = 0; k < 3; ++k) {
                // Here too the right and lower neighbours must exist, so only rows 0 to 1 and
                // columns 0 to 5 of the 8 x 4 target are written.
                const bool inside = i + 1 < h - 1 && j + 1 < w - 1;
                // Target (0, 0) shows crop (1, 1), which starts at byte 32 + 3 = 35. The three
                // channels lie side by side in the pixel and not in separate planes.
                const int want = inside ? src[size_t(stride) * (i + 1) + 3 * (j + 1) + k] : 0xEE;
                ASSERT_EQ(dst[size_t(stride) * i + 3 * j + k], want) << i << "," << j << "," << k;
            }
}

/*
 * Plate rectification. The four corners, pushed 4 pixels outward, are fitted
 * by least squares onto the target corners (0, 0), (168, 0), (168, 56),
 * (0, 56); the inverse of that affine transform then maps each target pixel
 * to a crop position that is sampled with 11-bit bilinear weights.
 * Geometry is in double precision; a sample position is rounded to single
 * precision before it is split into integer part and fraction.
 */
#include "warpaffine.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bilinear_u8.h"

namespace {

inline double& at(WarpMatrix m, int row, int col) {
    return m[row * kMatSide + col];
}
inline double at(const WarpMatrix m, int row, int col) {
    return m[row * kMatSide + col];
}

bool fits(int n) {
    return n >= 0 && n <= kMatSide;
}

/* Inverts the 2 x 3 affine transform in place; a singular one becomes all zeros
 * in its linear part, so every target pixel then samples the crop at (0, 0). */
void invert_affine(double m[6]) {
    double d = m[0] * m[4] - m[1] * m[3];
    d = (d != 0.0) ? 1.0 / d : 0.0;
    const double a = m[4] * d;
    const double b = -m[1] * d;
    const double c = -m[3] * d;
    const double e = m[0] * d;
    const double tx = -a * m[2] - b * m[5];
    const double ty = -c * m[2] - e * m[5];
    m[0] = a;
    m[1] = b;
    m[2] = tx;
    m[3] = c;
    m[4] = e;
    m[5] = ty;
}

/* Where target pixel (j, i) samples the source: the integer position and
 * the four 11-bit weights. False when the position is not a number or its
 * 2 x 2 neighbourhood is not entirely inside a source of w x h pixels. */
struct Sample {
    int sx;
    int sy;
    int32_t wx0;
    int32_t wx1;
    int32_t wy0;
    int32_t wy1;
};

int floor_float_std(float x) {
    return static_cast<int>(std::floor(x));
}

bool sample_at(const double m[6], int j, int i, int w, int h, Sample* s) {
    const float X = static_cast<float>(m[0] * j + m[1] * i + m[2]);
    const float Y = static_cast<float>(m[3] * j + m[4] * i + m[5]);
    // floor(Y) < 0 exactly when Y < 0, and floor(Y) >= h - 1 exactly when
    // Y >= h - 1; testing the float itself also turns away NaN and values
    // far outside the int range before any conversion.
    if (!(Y >= 0.0f && Y < static_cast<float>(h - 1))) {
        return false;
    }
    if (!(X >= 0.0f && X < static_cast<float>(w - 1))) {
        return false;
    }
    s->sy = floor_float_std(Y);
    const float fy = Y - static_cast<float>(s->sy);
    s->sx = floor_float_std(X);
    const float fx = X - static_cast<float>(s->sx);
    // The floor may still land on the edge when the float limit above
    // rounded; the integer checks are the ones that guard the reads.
    if (s->sy < 0 || s->sy >= h - 1 || s->sx < 0 || s->sx >= w - 1) {
        return false;
    }
    const short wy0 = round_double_to_short((1.0f - fy) * 2048.0f);
    const short wx0 = round_double_to_short((1.0f - fx) * 2048.0f);
    s->wy0 = wy0;
    s->wy1 = static_cast<short>(2048 - wy0);
    s->wx0 = wx0;
    s->wx1 = static_cast<short>(2048 - wx0);
    return true;
}

inline unsigned char blend(const Sample& s, int p00, int p10, int p01, int p11) {
    // p10 is the pixel below p00, p01 the one to its right.
    const int32_t v = p00 * s.wx0 * s.wy0 + p10 * s.wx0 * s.wy1 + p01 * s.wx1 * s.wy0 + p11 * s.wx1 * s.wy1;
    return static_cast<unsigned char>(v >> 22);
}

/* Target pixels of one row taken at once by the plate warp. */
constexpr int kWarpBlock = 8;
static_assert(kPlateWidth % kWarpBlock == 0, "the plate row splits into whole blocks");
constexpr size_t kPlanePixels = size_t(kPlateHeight) * kPlateStride;

/* The 11-bit weight of a fraction f in [0, 1): round_double_to_short of
 * (1 - f) x 2048 (a single-precision product in [0, 2048]) without its NaN
 * and range checks, which such a value never meets. */
inline int32_t weight_of(float f) {
    return static_cast<int32_t>(static_cast<double>((1.0f - f) * 2048.0f) + 0.5);
}

/* Where a block of target pixels samples one source plane: the offset of
 * p00 and the weights, for the pixels whose bit is set in mask. */
struct WarpBlock {
    unsigned mask;
    size_t ofs[kWarpBlock];
    int32_t wx0[kWarpBlock];
    int32_t wy0[kWarpBlock];
};

/*
 * The inverted transform laid out for the plate's pixel grid. A target
 * pixel (j, i) samples X = (m0 j + m1 i) + m2 and Y = (m3 j + m4 i) + m5,
 * summed in that order in double precision and rounded to single precision;
 * the products of the column index are the same for every row and are
 * formed once.
 */
struct PlateGrid {
    const double* m;
    int w;
    int h;
    int stride;
    size_t src_plane;
    float wlim;
    float hlim;
    alignas(16) double mx[kPlateWidth];
    alignas(16) double my[kPlateWidth];

    PlateGrid(const double* m_, int w_, int h_, int stride_)
        : m(m_), w(w_), h(h_), stride(stride_), src_plane(size_t(h_) * size_t(stride_)),
          wlim(static_cast<float>(w_ - 1)), hlim(static_cast<float>(h_ - 1)) {
        for (int j = 0; j < kPlateWidth; ++j) {
            mx[j] = m[0] * j;
            my[j] = m[3] * j;
        }
    }

    /*
     * Samples of pixels j0 .. j0 + 7 of row i; false when none falls inside.
     * A pixel is kept when Y lies in [0, h - 1) and X in [0, w - 1), tested on
     * the float so that NaN and huge positions go before any conversion; on
     * such a non-negative value the truncation is the floor. The integer test
     * guards the reads where the float limit rounded up.
     */
    bool sample_block(int i, int j0, WarpBlock* b) const {
        const double bx = m[1] * i;
        const double by = m[4] * i;
        b->mask = 0;
        for (int l = 0; l < kWarpBlock; ++l) {
            const int j = j0 + l;
            const float X = static_cast<float>(mx[j] + bx + m[2]);
            const float Y = static_cast<float>(my[j] + by + m[5]);
            b->ofs[l] = 0;
            if (!(Y >= 0.0f && Y < hlim) || !(X >= 0.0f && X < wlim)) {
                continue;
            }
            const int sy = static_cast<int>(Y);
            const int sx = static_cast<int>(X);
            if (sy >= h - 1 || sx >= w - 1) {
                continue;
            }
            b->mask |= 1u << l;
            b->ofs[l] = size_t(sy) * size_t(stride) + size_t(sx);
            b->wy0[l] = weight_of(Y - static_cast<float>(sy));
            b->wx0[l] = weight_of(X - static_cast<float>(sx));
        }
        return b->mask != 0;
    }
};

/* Blends the block's pixels from one plane into out; other pixels keep their bytes. */
void blend_block(const WarpBlock& b, const unsigned char* plane, int stride, unsigned char* out) {
    using bilinear_u8::kOne;
    for (int l = 0; l < kWarpBlock; ++l) {
        if (b.mask & (1u << l)) {
            const unsigned char* p = plane + b.ofs[l];
            const int32_t wx0 = b.wx0[l];
            out[l] = bilinear_u8::blend(bilinear_u8::tap(p, wx0, kOne - wx0),
                                        bilinear_u8::tap(p + stride, wx0, kOne - wx0), b.wy0[l],
                                        kOne - b.wy0[l]);
        }
    }
}

/* Writes the bytes of bytes[l] whose mask bit is set. */
inline void store_masked(const uint8_t* bytes, unsigned mask, unsigned char* out) {
    if (mask == (1u << kWarpBlock) - 1) {
        std::memcpy(out, bytes, kWarpBlock);
        return;
    }
    for (int l = 0; l < kWarpBlock; ++l) {
        if (mask & (1u << l)) {
            out[l] = bytes[l];
        }
    }
}

#if defined(BILINEAR_U8_NEON)
/* blend_block with NEON integer arithmetic; the samples are gathered lane by lane. */
void blend_block_neon(const WarpBlock& b, const unsigned char* plane, int stride, unsigned char* out) {
    uint8_t p00[kWarpBlock], p01[kWarpBlock], p10[kWarpBlock], p11[kWarpBlock];
    uint16_t wx0[kWarpBlock], wy0[kWarpBlock];
    for (int l = 0; l < kWarpBlock; ++l) {
        // Pixels outside keep offset 0 and weight 2048: harmless reads.
        const bool in = (b.mask & (1u << l)) != 0;
        const unsigned char* p = plane + b.ofs[l];
        p00[l] = p[0];
        p01[l] = p[1];
        p10[l] = p[stride];
        p11[l] = p[stride + 1];
        wx0[l] = static_cast<uint16_t>(in ? b.wx0[l] : bilinear_u8::kOne);
        wy0[l] = static_cast<uint16_t>(in ? b.wy0[l] : bilinear_u8::kOne);
    }
    const uint16x8_t one = vdupq_n_u16(static_cast<uint16_t>(bilinear_u8::kOne));
    const uint16x8_t ax0 = vld1q_u16(wx0);
    const uint16x8_t ax1 = vsubq_u16(one, ax0);
    const uint16x8_t ay0 = vld1q_u16(wy0);
    const uint16x8_t ay1 = vsubq_u16(one, ay0);
    const uint16x8_t a = vmovl_u8(vld1_u8(p00));
    const uint16x8_t c = vmovl_u8(vld1_u8(p01));
    const uint16x8_t d = vmovl_u8(vld1_u8(p10));
    const uint16x8_t e = vmovl_u8(vld1_u8(p11));
    const uint32x4_t h0l = vmlal_u16(vmull_u16(vget_low_u16(a), vget_low_u16(ax0)), vget_low_u16(c), vget_low_u16(ax1));
    const uint32x4_t h0h =
        vmlal_u16(vmull_u16(vget_high_u16(a), vget_high_u16(ax0)), vget_high_u16(c), vget_high_u16(ax1));
    const uint32x4_t h1l = vmlal_u16(vmull_u16(vget_low_u16(d), vget_low_u16(ax0)), vget_low_u16(e), vget_low_u16(ax1));
    const uint32x4_t h1h =
        vmlal_u16(vmull_u16(vget_high_u16(d), vget_high_u16(ax0)), vget_high_u16(e), vget_high_u16(ax1));
    const uint32x4_t vl = vmlaq_u32(vmulq_u32(h0l, vmovl_u16(vget_low_u16(ay0))), h1l, vmovl_u16(vget_low_u16(ay1)));
    const uint32x4_t vh =
        vmlaq_u32(vmulq_u32(h0h, vmovl_u16(vget_high_u16(ay0))), h1h, vmovl_u16(vget_high_u16(ay1)));
    uint8_t bytes[kWarpBlock];
    vst1_u8(bytes, vshrn_n_u16(vcombine_u16(vshrn_n_u32(vl, 16), vshrn_n_u32(vh, 16)), bilinear_u8::kShift - 16));
    store_masked(bytes, b.mask, out);
}
#endif

#if defined(BILINEAR_U8_SSE2)
/* Four pixels' positions, rounded to single precision: (c[j] + r) + t. */
inline __m128 positions4(const double* c, __m128d r, __m128d t) {
    const __m128 lo = _mm_cvtpd_ps(_mm_add_pd(_mm_add_pd(_mm_load_pd(c), r), t));
    const __m128 hi = _mm_cvtpd_ps(_mm_add_pd(_mm_add_pd(_mm_load_pd(c + 2), r), t));
    return _mm_movelh_ps(lo, hi);
}

/* weight_of for four lanes: (int)((double)((1 - f) x 2048) + 0.5). */
inline __m128i weights4(__m128 f) {
    const __m128 t = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), _mm_set1_ps(2048.0f));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(t), half));
    const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(t, t)), half));
    return _mm_unpacklo_epi64(lo, hi);
}

/* Byte pairs (p[0], p[1]) of row r0 and of row r1 at four offsets, as eight 16-bit lanes. */
inline __m128i gather_pairs(const unsigned char* r0, const unsigned char* r1, const int32_t* o) {
    __m128i g = _mm_setzero_si128();
    g = _mm_insert_epi16(g, bilinear_u8::load_pair(r0 + o[0]), 0);
    g = _mm_insert_epi16(g, bilinear_u8::load_pair(r1 + o[0]), 1);
    g = _mm_insert_epi16(g, bilinear_u8::load_pair(r0 + o[1]), 2);
    g = _mm_insert_epi16(g, bilinear_u8::load_pair(r1 + o[1]), 3);
    g = _mm_insert_epi16(g, bilinear_u8::load_pair(r0 + o[2]), 4);
    g = _mm_insert_epi16(g, bilinear_u8::load_pair(r1 + o[2]), 5);
    g = _mm_insert_epi16(g, bilinear_u8::load_pair(r0 + o[3]), 6);
    g = _mm_insert_epi16(g, bilinear_u8::load_pair(r1 + o[3]), 7);
    return g;
}

/*
 * The SSE2 form of sample_block and the three blends. It is used when the
 * crop's sides and stride stay below 32768, so that a lane's position
 * sy x stride + sx is one 16-bit multiply-add.
 */
struct Sse2Warp {
    const PlateGrid& g;
    __m128d tx, ty;
    __m128 zero, wlim, hlim;
    __m128i one, rowstep;

    explicit Sse2Warp(const PlateGrid& grid)
        : g(grid), tx(_mm_set1_pd(grid.m[2])), ty(_mm_set1_pd(grid.m[5])), zero(_mm_setzero_ps()),
          wlim(_mm_set1_ps(grid.wlim)), hlim(_mm_set1_ps(grid.hlim)), one(_mm_set1_epi32(bilinear_u8::kOne)),
          rowstep(_mm_set1_epi32(1 | (grid.stride << 16))) {}

    static bool usable(const PlateGrid& grid) { return grid.w < 32768 && grid.h < 32768 && grid.stride < 32768; }

    /* Pixels j0 .. j0 + 7 of row i, whose row terms are bx = m1 i and by = m4 i. */
    void block(__m128d bx, __m128d by, int j0, const unsigned char* src, unsigned char* out) const {
        alignas(16) int32_t ofs[kWarpBlock];
        __m128i wxp[2][2];
        __m128i wyd[2];
        unsigned mask = 0;
        for (int q = 0; q < 2; ++q) {
            const int j = j0 + 4 * q;
            const __m128 X = positions4(g.mx + j, bx, tx);
            const __m128 Y = positions4(g.my + j, by, ty);
            const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(X, zero), _mm_cmplt_ps(X, wlim)),
                                             _mm_and_ps(_mm_cmpge_ps(Y, zero), _mm_cmplt_ps(Y, hlim)));
            // Lanes outside sample (0, 0) with weight 2048 and are not stored.
            const __m128 Xs = _mm_and_ps(X, inside);
            const __m128 Ys = _mm_and_ps(Y, inside);
            const __m128i sx = _mm_cvttps_epi32(Xs);
            const __m128i sy = _mm_cvttps_epi32(Ys);
            // Below 32768 the float limits are exact, so X < w - 1 already
            // gives sx <= w - 2 (and likewise for y): no integer test.
            const __m128i keep = _mm_castps_si128(inside);
            const __m128i pos = _mm_madd_epi16(_mm_or_si128(sx, _mm_slli_epi32(sy, 16)), rowstep);
            _mm_store_si128(reinterpret_cast<__m128i*>(ofs + 4 * q), _mm_and_si128(keep, pos));
            mask |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(keep))) << (4 * q);
            const __m128i wx0 = weights4(_mm_sub_ps(Xs, _mm_cvtepi32_ps(sx)));
            const __m128i wy0 = weights4(_mm_sub_ps(Ys, _mm_cvtepi32_ps(sy)));
            // (wx0, wx1) as 16-bit pairs, each pixel's pair twice (for its two rows).
            const __m128i pair = _mm_or_si128(wx0, _mm_slli_epi32(_mm_sub_epi32(one, wx0), 16));
            wxp[q][0] = _mm_unpacklo_epi32(pair, pair);
            wxp[q][1] = _mm_unpackhi_epi32(pair, pair);
            wyd[q] = _mm_or_si128(wy0, _mm_slli_epi32(wy0, 16));
        }
        if (mask == 0) {
            return;
        }
        const __m128i zero8 = _mm_setzero_si128();
        for (int k = 0; k < 3; ++k) {
            const unsigned char* r0 = src + k * g.src_plane;
            const unsigned char* r1 = r0 + g.stride;
            __m128i v[2];
            for (int q = 0; q < 2; ++q) {
                const __m128i pairs = gather_pairs(r0, r1, ofs + 4 * q);
                // Taps (h0, h1) of pixels 0, 1 and of pixels 2, 3.
                const __m128 t01 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero8), wxp[q][0]));
                const __m128 t23 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero8), wxp[q][1]));
                const __m128i h0 = _mm_castps_si128(_mm_shuffle_ps(t01, t23, _MM_SHUFFLE(2, 0, 2, 0)));
                const __m128i h1 = _mm_castps_si128(_mm_shuffle_ps(t01, t23, _MM_SHUFFLE(3, 1, 3, 1)));
                v[q] = bilinear_u8::blend_lanes(h0, h1, wyd[q]);
            }
            const __m128i words = _mm_packs_epi32(v[0], v[1]);
            alignas(16) uint8_t bytes[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(words, words));
            store_masked(bytes, mask, out + k * kPlanePixels);
        }
    }
};
#endif

#if defined(BILINEAR_U8_AVX2)
/* Eight pixels' positions, rounded to single precision: (c[j] + r) + t,
 * four doubles per operation. */
BILINEAR_U8_AVX2_FN __m256 positions8(const double* c, __m256d r, __m256d t) {
    const __m128 lo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(c), r), t));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(c + 4), r), t));
    return _mm256_set_m128(hi, lo);
}

/* weight_of for eight lanes: (int)((double)((1 - f) x 2048) + 0.5). */
BILINEAR_U8_AVX2_FN __m256i weights8(__m256 f) {
    const __m256 t = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), f), _mm256_set1_ps(2048.0f));
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i lo = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(t)), half));
    const __m128i hi = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(t, 1)), half));
    return _mm256_set_m128i(hi, lo);
}

/*
 * Eight pixels of one plane: the word at top + ofs holds p00 p01 in its low
 * bytes, the word at bottom + ofs (two bytes before p10) p10 p11 in its high
 * bytes. The vertical taps come first (p00 wy0 + p10 wy1, one 16-bit
 * multiply-add on the byte pairs of the merged word, wy holding wy0 and wy1
 * as its two halves), then the horizontal blend: the same integer as the
 * other order.
 */
BILINEAR_U8_AVX2_FN __m256i warp_plane8(const unsigned char* top, const unsigned char* bottom, __m256i ofs,
                                        __m256i wy, __m256i wx0, __m256i wx1) {
    const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i words =
        _mm256_blend_epi16(bilinear_u8::gather_words8(top, ofs), bilinear_u8::gather_words8(bottom, ofs), 0xAA);
    const __m256i v0 = _mm256_madd_epi16(_mm256_and_si256(words, low_bytes), wy);
    const __m256i v1 = _mm256_madd_epi16(_mm256_and_si256(_mm256_srli_epi32(words, 8), low_bytes), wy);
    return bilinear_u8::blend8(v0, v1, wx0, wx1);
}

/* The bytes of v at out where the byte of keep is set; the others keep theirs. */
BILINEAR_U8_AVX2_FN void store_kept8(__m256i v, __m128i keep, unsigned char* out) {
    alignas(8) uint8_t bytes[kWarpBlock];
    bilinear_u8::store_bytes8(v, bytes);
    const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out));
    const __m128i fresh = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_blendv_epi8(old, fresh, keep));
}

/*
 * The plate warp with AVX2, eight pixels of a row at a time: the positions,
 * tests and weights of the SSE2 form (the same double sums, float roundings
 * and conversions, eight lanes wide), and for each plane one 32-bit word
 * per pixel holding its whole neighbourhood p00 p01 p10 p11. Used under the
 * SSE2 form's conditions (sides and stride below 32768).
 *
 * The word is put together from two gathers: p00 p01 from the word at p00
 * (it may run two bytes past the crop's width, into the row below, which
 * the neighbourhood's lower row guarantees) and p10 p11 from the word two
 * bytes before p10 (which may begin in the row above). Pixels outside read
 * at offset 0 and are not stored. So every read lies inside its plane.
 */
BILINEAR_U8_AVX2_FN void warp_plate_avx2(const PlateGrid& g, const unsigned char* src, unsigned char* dst) {
    const __m256d tx = _mm256_set1_pd(g.m[2]);
    const __m256d ty = _mm256_set1_pd(g.m[5]);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 wlim = _mm256_set1_ps(g.wlim);
    const __m256 hlim = _mm256_set1_ps(g.hlim);
    const __m256i one = _mm256_set1_epi32(bilinear_u8::kOne);
    const __m256i rowstep = _mm256_set1_epi32(1 | (g.stride << 16));
    const unsigned char* const top[3] = {src, src + g.src_plane, src + 2 * g.src_plane};
    const unsigned char* const bottom[3] = {top[0] + g.stride - 2, top[1] + g.stride - 2, top[2] + g.stride - 2};
    const double m1 = g.m[1];
    const double m4 = g.m[4];
    const double* const mx = g.mx;
    const double* const my = g.my;
    for (int i = 0; i < kPlateHeight; ++i) {
        const __m256d bx = _mm256_set1_pd(m1 * i);
        const __m256d by = _mm256_set1_pd(m4 * i);
        unsigned char* row = dst + size_t(i) * kPlateStride;
        for (int j = 0; j < kPlateWidth; j += kWarpBlock) {
            const __m256 X = positions8(mx + j, bx, tx);
            const __m256 Y = positions8(my + j, by, ty);
            const __m256 inside =
                _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(X, zero, _CMP_GE_OQ), _mm256_cmp_ps(X, wlim, _CMP_LT_OQ)),
                              _mm256_and_ps(_mm256_cmp_ps(Y, zero, _CMP_GE_OQ), _mm256_cmp_ps(Y, hlim, _CMP_LT_OQ)));
            const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(inside));
            if (mask == 0) {
                continue;
            }
            const __m256 Xs = _mm256_and_ps(X, inside);
            const __m256 Ys = _mm256_and_ps(Y, inside);
            const __m256i sx = _mm256_cvttps_epi32(Xs);
            const __m256i sy = _mm256_cvttps_epi32(Ys);
            const __m256i keep = _mm256_castps_si256(inside);
            const __m256i ofs =
                _mm256_and_si256(keep, _mm256_madd_epi16(_mm256_or_si256(sx, _mm256_slli_epi32(sy, 16)), rowstep));
            const __m256i wx0 = weights8(_mm256_sub_ps(Xs, _mm256_cvtepi32_ps(sx)));
            const __m256i wx1 = _mm256_sub_epi32(one, wx0);
            const __m256i wy0 = weights8(_mm256_sub_ps(Ys, _mm256_cvtepi32_ps(sy)));
            const __m256i wy = _mm256_or_si256(wy0, _mm256_slli_epi32(_mm256_sub_epi32(one, wy0), 16));
            const __m256i v0 = warp_plane8(top[0], bottom[0], ofs, wy, wx0, wx1);
            const __m256i v1 = warp_plane8(top[1], bottom[1], ofs, wy, wx0, wx1);
            const __m256i v2 = warp_plane8(top[2], bottom[2], ofs, wy, wx0, wx1);
            unsigned char* out = row + j;
            if (mask == 0xFFu) {
                bilinear_u8::store_bytes8(v0, out);
                bilinear_u8::store_bytes8(v1, out + kPlanePixels);
                bilinear_u8::store_bytes8(v2, out + 2 * kPlanePixels);
                continue;
            }
            const __m128i keep16 = _mm_packs_epi32(_mm256_castsi256_si128(keep), _mm256_extracti128_si256(keep, 1));
            const __m128i keep8 = _mm_packs_epi16(keep16, keep16);
            store_kept8(v0, keep8, out);
            store_kept8(v1, keep8, out + kPlanePixels);
            store_kept8(v2, keep8, out + 2 * kPlanePixels);
        }
    }
}
#endif

} // namespace

short round_double_to_short(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    const double r = (x >= 0.0) ? x + 0.5 : x - 0.5;
    if (r >= 32767.0) {
        return 32767;
    }
    if (r <= -32768.0) {
        return -32768;
    }
    return static_cast<short>(static_cast<int>(r));
}

int floor_to_int(float x) {
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (x < -2147483648.0f) {
        return INT32_MIN;
    }
    const int t = static_cast<int>(x);
    return (static_cast<float>(t) > x) ? t - 1 : t;
}

void quad_offset(const PlatePoint in[4], PlatePoint out[4], int distance) {
    PlatePoint u[4];
    for (int i = 0; i < 4; ++i) {
        const PlatePoint& a = in[i];
        const PlatePoint& b = in[(i + 1) % 4];
        const double ex = b.x - a.x;
        const double ey = b.y - a.y;
        const double inv = 1.0 / std::sqrt(ex * ex + ey * ey);
        u[i].x = ex * inv;
        u[i].y = ey * inv;
    }
    for (int m = 0; m < 4; ++m) {
        const PlatePoint& uin = u[(m + 3) % 4];
        const PlatePoint& uout = u[m];
        const double s = std::fabs(uout.x * uin.y - uout.y * uin.x);
        const double k = distance / s;
        out[m].x = in[m].x + k * (uout.x - uin.x);
        out[m].y = in[m].y + k * (uout.y - uin.y);
    }
}

void matrix_transpose(const WarpMatrix src, WarpMatrix dst, int rows, int columns) {
    if (!fits(rows) || !fits(columns)) {
        return;
    }
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            at(dst, i, j) = at(src, j, i);
        }
    }
}

void matrix_multiply(const WarpMatrix a, const WarpMatrix b, WarpMatrix c, int rows, int columns, int inner) {
    if (!fits(rows) || !fits(columns) || !fits(inner)) {
        return;
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            double sum = 0.0;
            for (int k = 0; k < inner; ++k) {
                sum += at(a, i, k) * at(b, k, j);
            }
            at(c, i, j) = sum;
        }
    }
}

void dump_matrix(const WarpMatrix /*matrix*/, int /*rows*/, int /*columns*/) {}

void gauss_solve(const WarpMatrix matrix, const WarpMatrix rhs, int rows, int /*columns*/, double out[6]) {
    const int n = rows;
    if (n < 1 || n > kMatSide) {
        return;
    }
    WarpMatrix a;
    std::memcpy(a, matrix, sizeof(a));
    std::vector<double> r(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        r[i] = at(rhs, i, 0);
    }
    for (int i = 0; i < n; ++i) {
        if (at(a, i, i) == 0.0) {
            printf("Cannot use the Gauss \n");
            break;
        }
    }
    // Elimination without pivoting: a zero pivot gives non-finite values,
    // which the warp then treats as positions outside the crop.
    std::vector<double> f(static_cast<size_t>(n), 0.0);
    for (int k = 0; k < n - 1; ++k) {
        for (int i = k + 1; i < n; ++i) {
            f[i] = at(a, i, k) / at(a, k, k);
        }
        for (int i = k + 1; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                at(a, i, j) = at(a, i, j) - f[i] * at(a, k, j);
            }
            r[i] = r[i] - f[i] * r[k];
        }
    }
    // Unknowns past the system's size read as 0 in the transform.
    std::vector<double> x(static_cast<size_t>(n < 6 ? 6 : n), 0.0);
    x[n - 1] = r[n - 1] / at(a, n - 1, n - 1);
    for (int i = n - 2; i >= 0; --i) {
        double sum = 0.0;
        for (int j = i + 1; j < n; ++j) {
            sum += at(a, i, j) * x[j];
        }
        x[i] = (r[i] - sum) / at(a, i, i);
    }
    out[0] = x[0];
    out[1] = x[1];
    out[2] = x[4];
    out[3] = x[2];
    out[4] = x[3];
    out[5] = x[5];
}

void warp_plate_bilinear(double transform[6], unsigned char* dst, int width, int height, const unsigned char* src,
                         int stride) {
    invert_affine(transform);
    // A row shorter than the image would put the last samples past the crop.
    if (src == nullptr || dst == nullptr || stride < width) {
        return;
    }
    // Below 2 x 2 no neighbourhood fits and no pixel is written.
    if (width < 2 || height < 2) {
        return;
    }
    const PlateGrid grid(transform, width, height, stride);
    const bilinear_u8::Path path = vector_path::active();
#if defined(BILINEAR_U8_AVX2)
    if (path == bilinear_u8::Path::avx2 && Sse2Warp::usable(grid)) {
        warp_plate_avx2(grid, src, dst);
        return;
    }
#endif
#if defined(BILINEAR_U8_SSE2)
    if (path == bilinear_u8::Path::sse2 && Sse2Warp::usable(grid)) {
        const Sse2Warp warp(grid);
        for (int i = 0; i < kPlateHeight; ++i) {
            const __m128d bx = _mm_set1_pd(transform[1] * i);
            const __m128d by = _mm_set1_pd(transform[4] * i);
            for (int j = 0; j < kPlateWidth; j += kWarpBlock) {
                warp.block(bx, by, j, src, dst + size_t(i) * kPlateStride + j);
            }
        }
        return;
    }
#endif
#if defined(BILINEAR_U8_NEON)
    const bool vector = path == bilinear_u8::Path::neon;
#endif
    (void)path;
    for (int i = 0; i < kPlateHeight; ++i) {
        unsigned char* out = dst + size_t(i) * kPlateStride;
        for (int j = 0; j < kPlateWidth; j += kWarpBlock) {
            WarpBlock b;
            if (!grid.sample_block(i, j, &b)) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const unsigned char* plane = src + k * grid.src_plane;
                unsigned char* o = out + k * kPlanePixels + j;
#if defined(BILINEAR_U8_NEON)
                if (vector) {
                    blend_block_neon(b, plane, stride, o);
                    continue;
                }
#endif
                blend_block(b, plane, stride, o);
            }
        }
    }
}

void align_by_points2(const std::vector<FaceInfo>& points, unsigned char* src_imgdata, int width, int height,
                      int stride, unsigned char* dst) {
    assert(NULL != src_imgdata);
    const FaceInfo& face = points.at(0);

    PlatePoint p[4];
    for (int i = 0; i < 4; ++i) {
        p[i].x = face.px[i];
        p[i].y = face.py[i];
    }
    PlatePoint q[4];
    quad_offset(p, q, -4);

    static const double target[4][2] = {{0.0, 0.0},
                                        {static_cast<double>(kPlateWidth), 0.0},
                                        {static_cast<double>(kPlateWidth), static_cast<double>(kPlateHeight)},
                                        {0.0, static_cast<double>(kPlateHeight)}};
    WarpMatrix a = {};
    WarpMatrix t = {};
    for (int i = 0; i < 4; ++i) {
        // Unknowns in the order a, b, c, d, tx, ty.
        at(a, 2 * i, 0) = q[i].x;
        at(a, 2 * i, 1) = q[i].y;
        at(a, 2 * i, 4) = 1.0;
        at(t, 2 * i, 0) = target[i][0];
        at(a, 2 * i + 1, 2) = q[i].x;
        at(a, 2 * i + 1, 3) = q[i].y;
        at(a, 2 * i + 1, 5) = 1.0;
        at(t, 2 * i + 1, 0) = target[i][1];
    }
    dump_matrix(a, 8, 6);
    WarpMatrix at_ = {};
    matrix_transpose(a, at_, 8, 6);
    dump_matrix(at_, 6, 8);
    WarpMatrix n = {};
    matrix_multiply(at_, a, n, 6, 6, 8);
    dump_matrix(n, 6, 6);
    WarpMatrix r = {};
    matrix_multiply(at_, t, r, 6, 1, 8);
    dump_matrix(r, 6, 1);

    double transform[6] = {0, 0, 0, 0, 0, 0};
    gauss_solve(n, r, 6, 6, transform);
    warp_plate_bilinear(transform, dst, width, height, src_imgdata, stride);
}

void warp_affine_generic(double transform[6], int dst_width, int dst_height, unsigned char* dst, int dst_stride,
                         int src_width, int src_height, const unsigned char* src, int src_stride, bool packed,
                         int pixel_step) {
    invert_affine(transform);
    if (src == nullptr || dst == nullptr || dst_width <= 0 || dst_height <= 0 || src_stride <= 0 ||
        dst_stride <= 0 || pixel_step <= 0) {
        return;
    }
    const size_t src_plane = size_t(src_height > 0 ? src_height : 0) * size_t(src_stride);
    const size_t dst_plane = size_t(dst_height) * size_t(dst_stride);
    for (int i = 0; i < dst_height; ++i) {
        for (int j = 0; j < dst_width; ++j) {
            Sample s;
            if (!sample_at(transform, j, i, src_width, src_height, &s)) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                if (packed) {
                    const unsigned char* p = src + size_t(s.sy) * src_stride + size_t(s.sx) * pixel_step + k;
                    dst[size_t(dst_stride) * i + size_t(pixel_step) * j + k] =
                        blend(s, p[0], p[src_stride], p[pixel_step], p[src_stride + pixel_step]);
                } else {
                    const unsigned char* p = src + k * src_plane + size_t(s.sy) * src_stride + s.sx;
                    dst[k * dst_plane + size_t(i) * dst_stride + j] =
                        blend(s, p[0], p[src_stride], p[1], p[src_stride + 1]);
                }
            }
        }
    }
}

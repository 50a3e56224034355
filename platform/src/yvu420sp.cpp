#include "yvu420sp.h"

#include <cstddef>

#include "simd.h"

namespace emul_img {
namespace {

// Q16 coefficients of the chroma terms.
constexpr int32_t kRV = 91881;   // 1.402
constexpr int32_t kGU = -22554;  // -0.344136
constexpr int32_t kGV = -46802;  // -0.714136
constexpr int32_t kBU = 116130;  // 1.772

// A Q16 chroma term t rounded down to an integer after adding one half:
// floor((t + 2^15) / 2^16). The luma is a whole number, so clamping Y plus
// this gives exactly clamp((Y * 2^16 + t + 2^15) >> 16). The bias of 256
// keeps the shifted value non-negative (|t| < 2^24).
inline int32_t rounded(int32_t t) { return ((t + (1 << 15) + (256 << 16)) >> 16) - 256; }

inline uint8_t clamp_u8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One or two luma rows that share one row of chroma pairs, and their output rows.
struct Rows {
    const uint8_t* y[2];
    uint8_t* out[2][3];  // per luma row: blue, green, red
    int n;               // 1 (the last row of an odd height) or 2
};

// Columns [x, w), x even: each pair's three terms once, for its two columns of both rows.
void rows_portable(const Rows& rw, const uint8_t* vu, uint32_t x, uint32_t w) {
    for (; x < w; x += 2) {
        const int32_t V = vu[x] - 128, U = vu[x + 1] - 128;
        const int32_t d[3] = {rounded(kBU * U), rounded(kGU * U + kGV * V), rounded(kRV * V)};
        const uint32_t end = x + 2 <= w ? x + 2 : w;
        for (int n = 0; n < rw.n; ++n) {
            for (uint32_t i = x; i < end; ++i) {
                const int32_t Y = rw.y[n][i];
                for (int k = 0; k < 3; ++k) rw.out[n][k][i] = clamp_u8(Y + d[k]);
            }
        }
    }
}

#if defined(EMUL_SIMD_SSE2)
inline __m128i pair16(int16_t lo, int16_t hi) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                                               static_cast<uint16_t>(lo)));
}

// The terms of eight pairs, 16 bits each, twice over: for columns 0-7 and 8-15.
struct Terms {
    __m128i b0, b1, g0, g1, r0, r1;
};

// The terms of four pairs, one per 32-bit lane (V - 128 in the low half, U - 128 in
// the high half): _mm_madd_epi16 takes the part of each coefficient that fits 16 bits,
// the rest is a power of two times V or U:
//   1.402 = 2^16 + 26345, -0.714136 = -2^16 + 18734, 1.772 = 2^17 - 14942 (Q16).
inline void terms4(__m128i p, __m128i& b, __m128i& g, __m128i& r) {
    const __m128i half = _mm_set1_epi32(1 << 15);
    const __m128i v16 = _mm_slli_epi32(p, 16);                      // V * 2^16
    const __m128i u17 = _mm_slli_epi32(_mm_srai_epi32(p, 16), 17);  // U * 2^17
    b = _mm_add_epi32(_mm_madd_epi16(p, pair16(0, kBU - (2 << 16))), _mm_add_epi32(u17, half));
    g = _mm_sub_epi32(_mm_madd_epi16(p, pair16(kGV + (1 << 16), kGU)), _mm_sub_epi32(v16, half));
    r = _mm_add_epi32(_mm_madd_epi16(p, pair16(kRV - (1 << 16), 0)), _mm_add_epi32(v16, half));
    b = _mm_srai_epi32(b, 16);
    g = _mm_srai_epi32(g, 16);
    r = _mm_srai_epi32(r, 16);
}

// Eight pairs' terms, each repeated for the pair's two columns.
inline void spread(__m128i lo, __m128i hi, __m128i& d0, __m128i& d1) {
    const __m128i t = _mm_packs_epi32(lo, hi);
    d0 = _mm_unpacklo_epi16(t, t);
    d1 = _mm_unpackhi_epi16(t, t);
}

inline Terms terms16(const uint8_t* vu) {
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vu));
    __m128i b_lo, g_lo, r_lo, b_hi, g_hi, r_hi;
    terms4(_mm_sub_epi16(_mm_unpacklo_epi8(c, zero), c128), b_lo, g_lo, r_lo);
    terms4(_mm_sub_epi16(_mm_unpackhi_epi8(c, zero), c128), b_hi, g_hi, r_hi);
    Terms t;
    spread(b_lo, b_hi, t.b0, t.b1);
    spread(g_lo, g_hi, t.g0, t.g1);
    spread(r_lo, r_hi, t.r0, t.r1);
    return t;
}

// Sixteen pixels of one row: luma plus term, clamped to 0..255 by _mm_packus_epi16.
inline void put16(const uint8_t* y, uint8_t* b, uint8_t* g, uint8_t* r, const Terms& t) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i yl = _mm_unpacklo_epi8(yv, zero), yh = _mm_unpackhi_epi8(yv, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm_packus_epi16(_mm_add_epi16(yl, t.b0), _mm_add_epi16(yh, t.b1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g), _mm_packus_epi16(_mm_add_epi16(yl, t.g0), _mm_add_epi16(yh, t.g1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm_packus_epi16(_mm_add_epi16(yl, t.r0), _mm_add_epi16(yh, t.r1)));
}
#elif defined(EMUL_SIMD_NEON)
struct Terms {
    int16x8x2_t b, g, r;  // per colour: the terms of columns 0-7 and 8-15
};

// The rounded terms ka * a + kb * b of eight pairs, in 32-bit lanes.
inline int16x8_t terms8(int16x8_t a, int32_t ka, int16x8_t b, int32_t kb) {
    const int32x4_t half = vdupq_n_s32(1 << 15);
    const int32x4_t lo = vmlaq_n_s32(vmlaq_n_s32(half, vmovl_s16(vget_low_s16(a)), ka), vmovl_s16(vget_low_s16(b)), kb);
    const int32x4_t hi =
        vmlaq_n_s32(vmlaq_n_s32(half, vmovl_s16(vget_high_s16(a)), ka), vmovl_s16(vget_high_s16(b)), kb);
    // The narrowing shift keeps bits 16-31: the floor of the quotient, which fits 16 bits.
    return vcombine_s16(vshrn_n_s32(lo, 16), vshrn_n_s32(hi, 16));
}

inline int16x8_t terms8(int16x8_t a, int32_t ka) {
    const int32x4_t half = vdupq_n_s32(1 << 15);
    const int32x4_t lo = vmlaq_n_s32(half, vmovl_s16(vget_low_s16(a)), ka);
    const int32x4_t hi = vmlaq_n_s32(half, vmovl_s16(vget_high_s16(a)), ka);
    return vcombine_s16(vshrn_n_s32(lo, 16), vshrn_n_s32(hi, 16));
}

inline Terms terms16(const uint8_t* vu) {
    const uint8x8_t c128 = vdup_n_u8(128);
    const uint8x8x2_t c = vld2_u8(vu);  // V and U of 8 pairs
    const int16x8_t V = vreinterpretq_s16_u16(vsubl_u8(c.val[0], c128));
    const int16x8_t U = vreinterpretq_s16_u16(vsubl_u8(c.val[1], c128));
    const int16x8_t b = terms8(U, kBU), g = terms8(U, kGU, V, kGV), r = terms8(V, kRV);
    return Terms{vzipq_s16(b, b), vzipq_s16(g, g), vzipq_s16(r, r)};
}

// Sixteen pixels of one row: luma plus term, clamped to 0..255 by vqmovun_s16.
inline void put16(const uint8_t* y, uint8_t* b, uint8_t* g, uint8_t* r, const Terms& t) {
    const uint8x16_t yv = vld1q_u8(y);
    const int16x8_t yl = vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(yv)));
    const int16x8_t yh = vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(yv)));
    vst1q_u8(b, vcombine_u8(vqmovun_s16(vaddq_s16(yl, t.b.val[0])), vqmovun_s16(vaddq_s16(yh, t.b.val[1]))));
    vst1q_u8(g, vcombine_u8(vqmovun_s16(vaddq_s16(yl, t.g.val[0])), vqmovun_s16(vaddq_s16(yh, t.g.val[1]))));
    vst1q_u8(r, vcombine_u8(vqmovun_s16(vaddq_s16(yl, t.r.val[0])), vqmovun_s16(vaddq_s16(yh, t.r.val[1]))));
}
#endif

#if defined(EMUL_SIMD)
// Columns [0, end) in steps of 16 (8 pairs); returns end.
uint32_t rows_vector(const Rows& rw, const uint8_t* vu, uint32_t w) {
    uint32_t x = 0;
    if (rw.n == 2) {
        for (; x + 16 <= w; x += 16) {
            const Terms t = terms16(vu + x);
            put16(rw.y[0] + x, rw.out[0][0] + x, rw.out[0][1] + x, rw.out[0][2] + x, t);
            put16(rw.y[1] + x, rw.out[1][0] + x, rw.out[1][1] + x, rw.out[1][2] + x, t);
        }
    } else {
        for (; x + 16 <= w; x += 16)
            put16(rw.y[0] + x, rw.out[0][0] + x, rw.out[0][1] + x, rw.out[0][2] + x, terms16(vu + x));
    }
    return x;
}
#endif

} // namespace

void yvu420sp_to_planes(const uint8_t* y, const uint8_t* vu, uint32_t w, uint32_t h, uint32_t stride, uint8_t* b,
                        uint8_t* g, uint8_t* r, uint32_t out_stride) {
    uint8_t* const planes[3] = {b, g, r};
#if defined(EMUL_SIMD)
    const bool vec = vector_kernels();
#endif
    for (uint32_t y0 = 0; y0 < h; y0 += 2) {
        Rows rw{};
        rw.n = y0 + 1 < h ? 2 : 1;
        for (int n = 0; n < rw.n; ++n) {
            const size_t row = static_cast<size_t>(y0) + n;
            rw.y[n] = y + row * stride;
            for (int k = 0; k < 3; ++k) rw.out[n][k] = planes[k] + row * out_stride;
        }
        const uint8_t* c = vu + static_cast<size_t>(y0 / 2) * stride;
        uint32_t x = 0;
#if defined(EMUL_SIMD)
        if (vec) x = rows_vector(rw, c, w);
#endif
        rows_portable(rw, c, x, w);
    }
}

} // namespace emul_img

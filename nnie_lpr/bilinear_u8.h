/*
 * Integer kernels of the 11-bit bilinear blends of 8-bit planes, shared by the
 * plate warp and the fixed-point scaler.
 *
 * A blend of the 2 x 2 neighbourhood p00 p01 / p10 p11 with horizontal
 * weights wx0 + wx1 = 2048 and vertical weights wy0 + wy1 = 2048 is
 *     (p00 wx0 wy0 + p01 wx1 wy0 + p10 wx0 wy1 + p11 wx1 wy1) >> 22.
 * Every term is non-negative and the sum stays below 2^31, so the integer sum
 * is exact in any grouping; the kernels form it as two horizontal taps
 *     h0 = p00 wx0 + p01 wx1,  h1 = p10 wx0 + p11 wx1   (each below 2^19)
 * and then (h0 wy0 + h1 wy1) >> 22. The vector forms compute the very same
 * integers, so every path gives the same bytes.
 *
 * Vector forms: NEON on ARM; SSE2 on x86-64, and AVX2 where the CPU has it
 * (vector_path.h chooses); elsewhere, or when a test asks for it, the generic
 * form runs alone. Only integer work is vectorised here.
 */
#ifndef BILINEAR_U8_H
#define BILINEAR_U8_H

#include <cstdint>
#include <cstring>

#include "vector_path.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#define BILINEAR_U8_NEON 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#define BILINEAR_U8_SSE2 1
#if defined(__x86_64__)
#include <immintrin.h>
#define BILINEAR_U8_AVX2 1
/* A function compiled for AVX2, called only when the CPU has it. */
#define BILINEAR_U8_AVX2_FN __attribute__((target("avx2"))) inline
#endif
#endif

namespace bilinear_u8 {

using vector_path::Path;

/* The weights of one direction add up to kOne; a blend is shifted by kShift. */
constexpr int32_t kOne = 2048;
constexpr int kShift = 22;

#if defined(BILINEAR_U8_NEON) || defined(BILINEAR_U8_SSE2)
constexpr bool kHasVectorPath = true;
#else
constexpr bool kHasVectorPath = false;
#endif

/* Test hook: run the generic form where a vector form exists; false goes
 * back to the fastest form. vector_path::force picks any other form. */
inline void force_generic(bool on) {
    if (on) {
        vector_path::force(Path::generic);
    } else {
        vector_path::release();
    }
}
inline bool has_vector_path() {
    return kHasVectorPath;
}
inline bool use_vector() {
    return kHasVectorPath && vector_path::active() != Path::generic;
}

/* p[0] | p[1] << 8, without an alignment assumption. */
inline uint16_t load_pair(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/* One horizontal tap: p[0] w0 + p[1] w1. */
inline int32_t tap(const uint8_t* p, int32_t w0, int32_t w1) {
    return p[0] * w0 + p[1] * w1;
}

/* The vertical blend of two taps. */
inline uint8_t blend(int32_t h0, int32_t h1, int32_t wy0, int32_t wy1) {
    return static_cast<uint8_t>((h0 * wy0 + h1 * wy1) >> kShift);
}

#if defined(BILINEAR_U8_SSE2)
/* The byte pairs (row[ofs[l]], row[ofs[l] + 1]) of eight columns, as 16-bit lanes. */
inline __m128i gather_pairs8(const uint8_t* row, const int32_t* ofs) {
    __m128i g = _mm_setzero_si128();
    g = _mm_insert_epi16(g, load_pair(row + ofs[0]), 0);
    g = _mm_insert_epi16(g, load_pair(row + ofs[1]), 1);
    g = _mm_insert_epi16(g, load_pair(row + ofs[2]), 2);
    g = _mm_insert_epi16(g, load_pair(row + ofs[3]), 3);
    g = _mm_insert_epi16(g, load_pair(row + ofs[4]), 4);
    g = _mm_insert_epi16(g, load_pair(row + ofs[5]), 5);
    g = _mm_insert_epi16(g, load_pair(row + ofs[6]), 6);
    g = _mm_insert_epi16(g, load_pair(row + ofs[7]), 7);
    return g;
}

/* Taps of eight columns: the pairs widened to 16 bits against their (wx0, wx1) pairs wl, wh. */
inline void taps8(__m128i pairs, __m128i wl, __m128i wh, __m128i* lo, __m128i* hi) {
    const __m128i zero = _mm_setzero_si128();
    *lo = _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), wl);
    *hi = _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), wh);
}

inline __m128i load_weights(const int16_t* w) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
}
#endif

#if defined(BILINEAR_U8_AVX2)
/*
 * The 32-bit words at base + ofs of eight lanes. The callers keep every word
 * inside its plane: a word that starts at a pixel of an upper row may run
 * past the row's width, into the row below; one read for a lower row starts
 * two bytes early, which may lie in the row above.
 */
BILINEAR_U8_AVX2_FN __m256i gather_words8(const uint8_t* base, __m256i ofs) {
    // The masked form with a zero source: the plain one starts from an
    // undefined register, which the compiler warns about.
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(base), ofs,
                                       _mm256_set1_epi32(-1), 1);
}

/*
 * Where the AVX2 taps find the byte pairs of a block of destination columns,
 * without gathers: each four columns' pairs are picked (one byte shuffle)
 * out of 16 bytes loaded from one start. The start is the first pair's
 * column, drawn back so that the 16 bytes end inside the row's width: so
 * every load lies inside its row. Eight columns whose pairs do not fit their
 * windows (a reduction by more than four, or a row narrower than 16) take
 * the SSE2 taps.
 */
struct PairWindows {
    static constexpr int kMaxColumns = 256;
    int32_t start[kMaxColumns / 4];
    alignas(32) int8_t pick[kMaxColumns / 8][32];
    bool fits[kMaxColumns / 8];

    /* For the first n (at most kMaxColumns) of the columns at ofs in rows of width pixels. */
    void build(const int32_t* ofs, int n, int width) {
        for (int g = 0; 8 * g + 8 <= n; ++g) {
            fits[g] = width >= 16;
            for (int half = 0; half < 2 && fits[g]; ++half) {
                const int32_t* o = ofs + 8 * g + 4 * half;
                int32_t lo = o[0], hi = o[0];
                for (int l = 1; l < 4; ++l) {
                    lo = o[l] < lo ? o[l] : lo;
                    hi = o[l] > hi ? o[l] : hi;
                }
                const int32_t from = lo < width - 16 ? lo : width - 16;
                start[2 * g + half] = from;
                fits[g] = hi + 1 - from <= 15;
                for (int l = 0; l < 4; ++l) {
                    int8_t* p = pick[g] + 16 * half + 4 * l;
                    p[0] = static_cast<int8_t>(o[l] - from);
                    p[1] = -1;
                    p[2] = static_cast<int8_t>(o[l] + 1 - from);
                    p[3] = -1;
                }
            }
        }
    }
};

/* Taps of columns k .. k + 7 (group g of the windows) of one row. */
BILINEAR_U8_AVX2_FN __m256i taps8_avx2(const uint8_t* row, const PairWindows& win, int g, const int32_t* ofs,
                                       const int16_t* w, int k) {
    if (win.fits[g]) {
        const __m256i bytes =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                        row + win.start[2 * g]))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + win.start[2 * g + 1])), 1);
        const __m256i pairs = _mm256_shuffle_epi8(bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(win.pick[g])));
        return _mm256_madd_epi16(pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 2 * k)));
    }
    __m128i lo, hi;
    taps8(gather_pairs8(row, ofs + k), load_weights(w + 2 * k), load_weights(w + 2 * k + 8), &lo, &hi);
    return _mm256_set_m128i(hi, lo);
}

/* The low bytes of eight 32-bit lanes, each below 256, at out. */
BILINEAR_U8_AVX2_FN void store_bytes8(__m256i v, uint8_t* out) {
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

/* (h0 wy0 + h1 wy1) >> 22 for eight lanes: each product is below 2^30 and
 * the sum below 2^31, so the 32-bit lane products are exact. */
BILINEAR_U8_AVX2_FN __m256i blend8(__m256i h0, __m256i h1, __m256i wy0, __m256i wy1) {
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(h0, wy0), _mm256_mullo_epi32(h1, wy1)), kShift);
}

/* taps_row for eight columns at a time; returns the columns done. */
BILINEAR_U8_AVX2_FN int taps_row_avx2(const uint8_t* row, const PairWindows& win, const int32_t* ofs,
                                      const int16_t* w, int n, int32_t* h) {
    int k = 0;
    for (int g = 0; k + 8 <= n; k += 8, ++g) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + k), taps8_avx2(row, win, g, ofs, w, k));
    }
    return k;
}

/* blend_rows for eight columns at a time; returns the columns done. */
BILINEAR_U8_AVX2_FN int blend_rows_avx2(const int32_t* h0, const int32_t* h1, int32_t wy0, int32_t wy1, int n,
                                        uint8_t* out) {
    const __m256i a = _mm256_set1_epi32(wy0);
    const __m256i b = _mm256_set1_epi32(wy1);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        store_bytes8(blend8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + k)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + k)), a, b),
                     out + k);
    }
    return k;
}

/* taps_rows_blend for eight columns at a time; returns the columns done. */
BILINEAR_U8_AVX2_FN int taps_rows_blend_avx2(const uint8_t* row0, const uint8_t* row1, const PairWindows& win,
                                             const int32_t* ofs, const int16_t* w, int n, int32_t wy0, int32_t wy1,
                                             uint8_t* out) {
    const __m256i a = _mm256_set1_epi32(wy0);
    const __m256i b = _mm256_set1_epi32(wy1);
    int k = 0;
    for (int g = 0; k + 8 <= n; k += 8, ++g) {
        store_bytes8(blend8(taps8_avx2(row0, win, g, ofs, w, k), taps8_avx2(row1, win, g, ofs, w, k), a, b),
                     out + k);
    }
    return k;
}
#endif

#if !defined(BILINEAR_U8_AVX2)
struct PairWindows {};
#endif

/*
 * Horizontal taps of one source row: h[k] = row[ofs[k]] w[2k] + row[ofs[k] + 1] w[2k + 1]
 * for k < n. w holds (wx0, wx1) pairs; every ofs[k] + 1 lies inside the row.
 * The AVX2 form takes win, built for these columns (ignored by the others).
 */
inline void taps_row(Path path, const uint8_t* row, const PairWindows& win, const int32_t* ofs, const int16_t* w,
                     int n, int32_t* h) {
    int k = 0;
#if defined(BILINEAR_U8_AVX2)
    if (path == Path::avx2) {
        k = taps_row_avx2(row, win, ofs, w, n, h);
    }
#endif
#if defined(BILINEAR_U8_SSE2)
    if (path == Path::sse2) {
        for (; k + 8 <= n; k += 8) {
            __m128i lo, hi;
            taps8(gather_pairs8(row, ofs + k), load_weights(w + 2 * k), load_weights(w + 2 * k + 8), &lo, &hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(h + k), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(h + k + 4), hi);
        }
    }
#elif defined(BILINEAR_U8_NEON)
    if (path == Path::neon) {
        for (; k + 8 <= n; k += 8) {
            uint8_t left[8], right[8];
            int16_t w0[8], w1[8];
            for (int l = 0; l < 8; ++l) {
                const uint8_t* p = row + ofs[k + l];
                left[l] = p[0];
                right[l] = p[1];
                w0[l] = w[2 * (k + l)];
                w1[l] = w[2 * (k + l) + 1];
            }
            const uint16x8_t a = vmovl_u8(vld1_u8(left));
            const uint16x8_t b = vmovl_u8(vld1_u8(right));
            const uint16x8_t wa = vreinterpretq_u16_s16(vld1q_s16(w0));
            const uint16x8_t wb = vreinterpretq_u16_s16(vld1q_s16(w1));
            const uint32x4_t lo = vmlal_u16(vmull_u16(vget_low_u16(a), vget_low_u16(wa)), vget_low_u16(b), vget_low_u16(wb));
            const uint32x4_t hi =
                vmlal_u16(vmull_u16(vget_high_u16(a), vget_high_u16(wa)), vget_high_u16(b), vget_high_u16(wb));
            vst1q_s32(h + k, vreinterpretq_s32_u32(lo));
            vst1q_s32(h + k + 4, vreinterpretq_s32_u32(hi));
        }
    }
#endif
    (void)path;
    (void)win;
    for (; k < n; ++k) {
        h[k] = tap(row + ofs[k], w[2 * k], w[2 * k + 1]);
    }
}

#if defined(BILINEAR_U8_SSE2)
/*
 * h0 wy0 + h1 (2048 - wy0) for four lanes, formed as (h1 << 11) + (h0 - h1) wy0:
 * SSE2 has no 32-bit lane product, so (h0 - h1) wy0 is put together from the
 * 16-bit products of both halves of each lane (w16 holds wy0 in both halves).
 * Everything is exact modulo 2^32 and the result lies in [0, 2^31).
 */
inline __m128i blend_lanes(__m128i h0, __m128i h1, __m128i w16) {
    const __m128i d = _mm_sub_epi32(h0, h1);
    const __m128i prod = _mm_add_epi32(_mm_mullo_epi16(d, w16), _mm_slli_epi32(_mm_mulhi_epu16(d, w16), 16));
    return _mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(h1, 11), prod), kShift);
}
#endif

/* out[k] = (h0[k] wy0 + h1[k] wy1) >> 22 for k < n; wy0 + wy1 = 2048. */
inline void blend_rows(Path path, const int32_t* h0, const int32_t* h1, int32_t wy0, int32_t wy1, int n,
                       uint8_t* out) {
    int k = 0;
#if defined(BILINEAR_U8_AVX2)
    if (path == Path::avx2) {
        k = blend_rows_avx2(h0, h1, wy0, wy1, n, out);
    }
#endif
#if defined(BILINEAR_U8_SSE2)
    if (path == Path::sse2) {
        const __m128i w16 = _mm_set1_epi16(static_cast<short>(wy0));
        for (; k + 8 <= n; k += 8) {
            const __m128i a = blend_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + k)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + k)), w16);
            const __m128i b = blend_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + k + 4)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + k + 4)), w16);
            const __m128i words = _mm_packs_epi32(a, b);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
        }
    }
#elif defined(BILINEAR_U8_NEON)
    if (path == Path::neon) {
        for (; k + 8 <= n; k += 8) {
            const uint32x4_t lo = vreinterpretq_u32_s32(
                vmlaq_n_s32(vmulq_n_s32(vld1q_s32(h0 + k), wy0), vld1q_s32(h1 + k), wy1));
            const uint32x4_t hi = vreinterpretq_u32_s32(
                vmlaq_n_s32(vmulq_n_s32(vld1q_s32(h0 + k + 4), wy0), vld1q_s32(h1 + k + 4), wy1));
            // >> 16 keeps at most 14 bits; the second shift completes >> 22.
            const uint16x8_t words = vcombine_u16(vshrn_n_u32(lo, 16), vshrn_n_u32(hi, 16));
            vst1_u8(out + k, vshrn_n_u16(words, kShift - 16));
        }
    }
#endif
    (void)path;
    for (; k < n; ++k) {
        out[k] = blend(h0[k], h1[k], wy0, wy1);
    }
}

/*
 * blend_rows of the taps of row0 and of row1 (the row below it), for rows
 * whose taps are not kept: the vector forms blend the taps while still in
 * registers.
 */
inline void taps_rows_blend(Path path, const uint8_t* row0, const uint8_t* row1, const PairWindows& win,
                            const int32_t* ofs, const int16_t* w, int n, int32_t wy0, int32_t wy1, uint8_t* out) {
    int k = 0;
#if defined(BILINEAR_U8_AVX2)
    if (path == Path::avx2) {
        k = taps_rows_blend_avx2(row0, row1, win, ofs, w, n, wy0, wy1, out);
    }
#endif
#if defined(BILINEAR_U8_SSE2)
    if (path == Path::sse2) {
        const __m128i w16 = _mm_set1_epi16(static_cast<short>(wy0));
        for (; k + 8 <= n; k += 8) {
            const __m128i wl = load_weights(w + 2 * k);
            const __m128i wh = load_weights(w + 2 * k + 8);
            __m128i a0, a1, b0, b1;
            taps8(gather_pairs8(row0, ofs + k), wl, wh, &a0, &a1);
            taps8(gather_pairs8(row1, ofs + k), wl, wh, &b0, &b1);
            const __m128i words = _mm_packs_epi32(blend_lanes(a0, b0, w16), blend_lanes(a1, b1, w16));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
        }
    }
#endif
    (void)path;
    (void)win;
    for (; k < n; ++k) {
        out[k] = blend(tap(row0 + ofs[k], w[2 * k], w[2 * k + 1]), tap(row1 + ofs[k], w[2 * k], w[2 * k + 1]), wy0,
                       wy1);
    }
}

} // namespace bilinear_u8

#endif /* BILINEAR_U8_H */

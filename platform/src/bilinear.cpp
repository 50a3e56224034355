#include "bilinear.h"

#include <cstdlib>
#include <cstring>

#include "simd.h"

namespace emul_img {
namespace {

constexpr uint32_t kOne = 2048;  // 11-bit weights

// Source position of destination coordinate d of n along an axis of s pixels, in
// exact integer arithmetic: ((2d + 1) * s - n) / (2n), clamped to [0, s - 1]. i0 is
// its whole part, f the weight of pixel i0 + 1 (0..kOne-1); at the far edge i0 is the
// last pixel and f is 0.
void tap(uint32_t d, uint32_t n, uint32_t s, uint32_t* i0, uint32_t* f) {
    const int64_t den = 2 * static_cast<int64_t>(n);
    const int64_t num = (2 * static_cast<int64_t>(d) + 1) * s - n;
    *i0 = 0;
    *f = 0;
    if (num > 0) {
        *i0 = static_cast<uint32_t>(num / den);
        *f = static_cast<uint32_t>(((num % den) * kOne) / den);
    }
    if (*i0 >= s - 1) {
        *i0 = s - 1;
        *f = 0;
    }
}

// The taps of one call, in scratch memory:
//   x: per destination column the first source column `x0` and the weights of it and
//      the next column, `xw`: four 16-bit values kOne - f, f, kOne - f, f (the vector
//      code weighs both source rows with one load). A column at the right edge
//      (weight 0 on a column past the row) becomes the column before with weights
//      (0, kOne): the same value, and every read stays inside the row. A one-pixel
//      row keeps (kOne, 0) on column 0: `step` is then 0.
//   y: per destination row its first source row and the weight of the next row.
struct Taps {
    uint32_t* x0;
    uint16_t* xw;
    uint32_t* y0;
    uint32_t* fy;
};

void make_taps(const Taps& t, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
    for (uint32_t d = 0; d < dw; ++d) {
        uint32_t i0, f;
        tap(d, dw, sw, &i0, &f);
        uint32_t w0 = kOne - f, w1 = f;
        if (i0 + 1 >= sw && sw > 1) {
            i0 = sw - 2;
            w0 = 0;
            w1 = kOne;
        }
        t.x0[d] = i0;
        t.xw[4 * d] = t.xw[4 * d + 2] = static_cast<uint16_t>(w0);
        t.xw[4 * d + 1] = t.xw[4 * d + 3] = static_cast<uint16_t>(w1);
    }
    for (uint32_t d = 0; d < dh; ++d) tap(d, dh, sh, &t.y0[d], &t.fy[d]);
}

// Per-thread scratch memory, kept between calls and grown when a call needs more.
// It remembers the geometry its taps were made for: the planes of one blob, and
// the frames of a stream, scale alike.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { std::free(p_); }
    // The taps of this geometry, or null when memory is short.
    const Taps* taps(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
        const uint32_t g[4] = {sw, sh, dw, dh};
        if (std::memcmp(g, made_for_, sizeof g) == 0) return &taps_;
        const uint64_t words = 3 * static_cast<uint64_t>(dw) + 2 * static_cast<uint64_t>(dh);
        if (words > cap_) {
            if (words > SIZE_MAX / 8) return nullptr;
            void* q = std::realloc(p_, static_cast<size_t>(words) * 4);
            if (q == nullptr) return nullptr;
            p_ = static_cast<uint32_t*>(q);
            cap_ = words;
        }
        taps_ = Taps{p_, reinterpret_cast<uint16_t*>(p_ + dw), p_ + 3 * static_cast<size_t>(dw),
                     p_ + 3 * static_cast<size_t>(dw) + dh};
        make_taps(taps_, sw, sh, dw, dh);
        std::memcpy(made_for_, g, sizeof g);
        return &taps_;
    }

private:
    uint32_t* p_ = nullptr;
    uint64_t cap_ = 0;  // in 32-bit words
    uint32_t made_for_[4] = {0, 0, 0, 0};  // no size is 0: nothing made yet
    Taps taps_{};
};

thread_local Scratch t_scratch;

// One destination row, columns [x, dw), from source rows r0 and r1 (weights
// kOne - fy and fy): the two horizontal sums of a column are at most 255 * kOne
// (19 bits), the vertical sum of those at most 255 * kOne^2 (30 bits), so the
// whole sum is exact in 32 bits; rounded by adding 2^21 before the shift by 22.
void row_portable(const uint8_t* r0, const uint8_t* r1, uint32_t fy, const Taps& t, uint32_t step, uint8_t* out,
                  uint32_t x, uint32_t dw) {
    const uint32_t wy0 = kOne - fy;
    for (; x < dw; ++x) {
        const uint32_t w0 = t.xw[4 * x], w1 = t.xw[4 * x + 1];
        const uint8_t* a = r0 + t.x0[x];
        const uint8_t* b = r1 + t.x0[x];
        const uint32_t top = a[0] * w0 + a[step] * w1;
        const uint32_t bot = b[0] * w0 + b[step] * w1;
        out[x] = static_cast<uint8_t>((top * wy0 + bot * fy + (1u << 21)) >> 22);
    }
}

inline uint32_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

#if defined(EMUL_SIMD_SSE2)
// Four columns' pixel pairs from both rows, as 16-bit words in the order
// row 0 column 0, row 1 column 0, row 0 column 1, ...
inline __m128i gather4x2(const uint8_t* r0, const uint8_t* r1, const uint32_t* x0) {
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(load16(r0 + x0[0])));
    v = _mm_insert_epi16(v, static_cast<int>(load16(r1 + x0[0])), 1);
    v = _mm_insert_epi16(v, static_cast<int>(load16(r0 + x0[1])), 2);
    v = _mm_insert_epi16(v, static_cast<int>(load16(r1 + x0[1])), 3);
    v = _mm_insert_epi16(v, static_cast<int>(load16(r0 + x0[2])), 4);
    v = _mm_insert_epi16(v, static_cast<int>(load16(r1 + x0[2])), 5);
    v = _mm_insert_epi16(v, static_cast<int>(load16(r0 + x0[3])), 6);
    v = _mm_insert_epi16(v, static_cast<int>(load16(r1 + x0[3])), 7);
    return v;
}

// Four columns: the horizontal sums of both rows come out side by side (top, bottom
// per column, 19 bits each); split at bit 11 and packed to 16 bits they are the pairs
// _mm_madd_epi16 weighs with (kOne - fy, fy), exactly:
//   top * wy0 + bot * wy1 = 2^11 (top_hi wy0 + bot_hi wy1) + (top_lo wy0 + bot_lo wy1).
inline __m128i columns4(const uint8_t* r0, const uint8_t* r1, const uint32_t* x0, const uint16_t* xw, __m128i wy) {
    const __m128i zero = _mm_setzero_si128(), low11 = _mm_set1_epi32(kOne - 1);
    const __m128i g = gather4x2(r0, r1, x0);
    const __m128i s01 = _mm_madd_epi16(_mm_unpacklo_epi8(g, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(xw)));
    const __m128i s23 =
        _mm_madd_epi16(_mm_unpackhi_epi8(g, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(xw + 8)));
    const __m128i hi = _mm_packs_epi32(_mm_srli_epi32(s01, 11), _mm_srli_epi32(s23, 11));
    const __m128i lo = _mm_packs_epi32(_mm_and_si128(s01, low11), _mm_and_si128(s23, low11));
    const __m128i v = _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(hi, wy), 11), _mm_madd_epi16(lo, wy));
    return _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(1 << 21)), 22);
}

// Columns [0, end) in steps of 8; returns end. Needs source rows of two pixels or more.
uint32_t row_vector(const uint8_t* r0, const uint8_t* r1, uint32_t fy, const Taps& t, uint8_t* out, uint32_t dw) {
    const __m128i wy = _mm_set1_epi32(static_cast<int32_t>((fy << 16) | (kOne - fy)));
    uint32_t x = 0;
    for (; x + 8 <= dw; x += 8) {
        const __m128i lo = columns4(r0, r1, t.x0 + x, t.xw + 4 * x, wy);
        const __m128i hi = columns4(r0, r1, t.x0 + x + 4, t.xw + 4 * x + 16, wy);
        const __m128i v = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v, v));
    }
    return x;
}

#if defined(EMUL_SIMD_AVX2)
// The same steps with 256-bit registers, eight columns at a time.
__attribute__((target("avx2"))) uint32_t row_avx2(const uint8_t* r0, const uint8_t* r1, uint32_t fy, const Taps& t,
                                                  uint8_t* out, uint32_t dw) {
    const __m256i zero = _mm256_setzero_si256(), low11 = _mm256_set1_epi32(kOne - 1);
    const __m256i wy = _mm256_set1_epi32(static_cast<int32_t>((fy << 16) | (kOne - fy)));
    const __m256i half = _mm256_set1_epi32(1 << 21);
    uint32_t x = 0;
    for (; x + 8 <= dw; x += 8) {
        // 128-bit lane 0: columns 0-3, lane 1: columns 4-7.
        const __m256i g = _mm256_set_m128i(gather4x2(r0, r1, t.x0 + x + 4), gather4x2(r0, r1, t.x0 + x));
        const uint16_t* xw = t.xw + 4 * x;
        const __m256i w01 =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(xw + 16), reinterpret_cast<const __m128i*>(xw));
        const __m256i w23 =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(xw + 24), reinterpret_cast<const __m128i*>(xw + 8));
        const __m256i s01 = _mm256_madd_epi16(_mm256_unpacklo_epi8(g, zero), w01);
        const __m256i s23 = _mm256_madd_epi16(_mm256_unpackhi_epi8(g, zero), w23);
        const __m256i hi = _mm256_packs_epi32(_mm256_srli_epi32(s01, 11), _mm256_srli_epi32(s23, 11));
        const __m256i lo = _mm256_packs_epi32(_mm256_and_si256(s01, low11), _mm256_and_si256(s23, low11));
        const __m256i v = _mm256_add_epi32(_mm256_slli_epi32(_mm256_madd_epi16(hi, wy), 11), _mm256_madd_epi16(lo, wy));
        const __m256i r = _mm256_srli_epi32(_mm256_add_epi32(v, half), 22);  // lane 0: columns 0-3, lane 1: 4-7
        const __m128i p = _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(p, p));
    }
    return x;
}
#endif
#elif defined(EMUL_SIMD_NEON)
// The 16-bit words at row + x0[k], k = 0..7: the pixel pair of each column.
inline uint16x8_t gather8(const uint8_t* row, const uint32_t* x0) {
    uint16x8_t v = vdupq_n_u16(0);
    v = vsetq_lane_u16(static_cast<uint16_t>(load16(row + x0[0])), v, 0);
    v = vsetq_lane_u16(static_cast<uint16_t>(load16(row + x0[1])), v, 1);
    v = vsetq_lane_u16(static_cast<uint16_t>(load16(row + x0[2])), v, 2);
    v = vsetq_lane_u16(static_cast<uint16_t>(load16(row + x0[3])), v, 3);
    v = vsetq_lane_u16(static_cast<uint16_t>(load16(row + x0[4])), v, 4);
    v = vsetq_lane_u16(static_cast<uint16_t>(load16(row + x0[5])), v, 5);
    v = vsetq_lane_u16(static_cast<uint16_t>(load16(row + x0[6])), v, 6);
    v = vsetq_lane_u16(static_cast<uint16_t>(load16(row + x0[7])), v, 7);
    return v;
}

// Horizontal sums of eight columns: first pixels times w0 plus second pixels times w1.
inline void horizontal8(uint16x8_t pairs, uint16x8x2_t w, uint32x4_t* lo, uint32x4_t* hi) {
    const uint8x16_t bytes = vreinterpretq_u8_u16(pairs);
    const uint8x8x2_t px = vuzp_u8(vget_low_u8(bytes), vget_high_u8(bytes));  // first, second pixels
    const uint16x8_t p0 = vmovl_u8(px.val[0]), p1 = vmovl_u8(px.val[1]);
    *lo = vmlal_u16(vmull_u16(vget_low_u16(p0), vget_low_u16(w.val[0])), vget_low_u16(p1), vget_low_u16(w.val[1]));
    *hi = vmlal_u16(vmull_u16(vget_high_u16(p0), vget_high_u16(w.val[0])), vget_high_u16(p1), vget_high_u16(w.val[1]));
}

uint32_t row_vector(const uint8_t* r0, const uint8_t* r1, uint32_t fy, const Taps& t, uint8_t* out, uint32_t dw) {
    const uint32_t wy0 = kOne - fy;
    uint32_t x = 0;
    for (; x + 8 <= dw; x += 8) {
        const uint16x8x4_t w4 = vld4q_u16(t.xw + 4 * x);
        const uint16x8x2_t w = {{w4.val[0], w4.val[1]}};  // w0 and w1 of 8 columns
        uint32x4_t top_lo, top_hi, bot_lo, bot_hi;
        horizontal8(gather8(r0, t.x0 + x), w, &top_lo, &top_hi);
        horizontal8(gather8(r1, t.x0 + x), w, &bot_lo, &bot_hi);
        // vrshrq_n_u32 adds 2^21 before the shift by 22.
        const uint32x4_t v_lo = vrshrq_n_u32(vmlaq_n_u32(vmulq_n_u32(top_lo, wy0), bot_lo, fy), 22);
        const uint32x4_t v_hi = vrshrq_n_u32(vmlaq_n_u32(vmulq_n_u32(top_hi, wy0), bot_hi, fy), 22);
        vst1_u8(out + x, vmovn_u16(vcombine_u16(vmovn_u32(v_lo), vmovn_u32(v_hi))));
    }
    return x;
}
#endif

// The vector code of one destination row (columns [0, end), returns end), or null
// for the portable loops alone.
using RowStep = uint32_t (*)(const uint8_t*, const uint8_t*, uint32_t, const Taps&, uint8_t*, uint32_t);

RowStep vector_row() {
#if defined(EMUL_SIMD_AVX2)
    if (avx2_kernels()) return row_avx2;
#endif
#if defined(EMUL_SIMD)
    if (vector_kernels()) return row_vector;
#endif
    return nullptr;
}

} // namespace

bool bilinear_u8(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t ss, uint8_t* dst, uint32_t dw, uint32_t dh,
                 uint32_t ds) {
    const Taps* tp = t_scratch.taps(sw, sh, dw, dh);
    if (tp == nullptr) return false;
    const Taps t = *tp;  // a local copy: the loop reads no thread-local storage
    const uint32_t step = sw > 1 ? 1 : 0;
    const RowStep row = step == 1 ? vector_row() : nullptr;
    for (uint32_t y = 0; y < dh; ++y) {
        const uint8_t* r0 = src + static_cast<size_t>(t.y0[y]) * ss;
        const uint8_t* r1 = t.y0[y] + 1 < sh ? r0 + ss : r0;
        uint8_t* out = dst + static_cast<size_t>(y) * ds;
        const uint32_t x = row != nullptr ? row(r0, r1, t.fy[y], t, out, dw) : 0;
        row_portable(r0, r1, t.fy[y], t, step, out, x, dw);
    }
    return true;
}

} // namespace emul_img

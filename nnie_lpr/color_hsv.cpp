/*
 * RGB to HSV conversion shared by the plate and clothing colour votes. The
 * precision of every step is fixed (double quotients stored as float), so
 * the classes come out the same on every architecture.
 */
#include "plate_color.h"

#include "vector_path.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

/* c / 255 in double precision, and that quotient stored as float, for the
 * 256 channel values: a look-up gives the very doubles and floats the
 * division gives (the table is made by the same division). */
struct Div255Table {
    double d[256];
    float f[256];
    constexpr Div255Table() : d(), f()
    {
        for (int c = 0; c < 256; ++c) {
            d[c] = static_cast<double>(c) / 255;
            f[c] = static_cast<float>(d[c]);
        }
    }
};
constexpr Div255Table kDiv255;

/* The conversion with the quotients c / 255 given: dR, dG, dB of the three
 * channels, fV and fM of the largest and the smallest. */
inline HSV Convert(RGB rgb, int32_t iMax, int32_t iMin, float fV, float fM, double dR, double dG, double dB)
{
    const float fS = (fV == 0.0f) ? 0.0f : (fV - fM) / fV;

    float fH = 0.0f;
    if (iMax != iMin) {
        const double dDen = static_cast<double>(fV - fM);
        if (rgb.r == iMax) {
            fH = static_cast<float>((dG - dB) * 60 / dDen);
        } else if (rgb.g == iMax) {
            fH = static_cast<float>((dB - dR) * 60 / dDen + 120);
        } else {
            fH = static_cast<float>((dR - dG) * 60 / dDen + 240);
        }
    }

    HSV out;
    out.v = fV * 255.0f;
    out.s = fS * 255.0f;
    if (fH < 0.0f) {
        fH = fH + 360.0f;
    }
    out.h = fH / 2.0f;
    return out;
}

} // namespace

HSV RGB2HSV(RGB rgb)
{
    int32_t iMax = rgb.r;
    int32_t iMin = rgb.r;
    if (rgb.g > iMax) iMax = rgb.g;
    if (rgb.b > iMax) iMax = rgb.b;
    if (rgb.g < iMin) iMin = rgb.g;
    if (rgb.b < iMin) iMin = rgb.b;

    /* Channels of 0..255 (every caller's bytes) take the quotients from the
     * table; any other value is divided. */
    if (iMin >= 0 && iMax <= 255) {
        return Convert(rgb, iMax, iMin, kDiv255.f[iMax], kDiv255.f[iMin], kDiv255.d[rgb.r], kDiv255.d[rgb.g],
                       kDiv255.d[rgb.b]);
    }
    return Convert(rgb, iMax, iMin, static_cast<float>(static_cast<double>(iMax) / 255),
                   static_cast<float>(static_cast<double>(iMin) / 255), static_cast<double>(rgb.r) / 255,
                   static_cast<double>(rgb.g) / 255, static_cast<double>(rgb.b) / 255);
}

#if defined(__x86_64__)
namespace {

static_assert(sizeof(HSV) == 3 * sizeof(float), "HSV records lie back to back, three floats each");

/* Four pixels' h, s and v as four consecutive HSV records at dst. */
inline void StoreHsv4(HSV* dst, __m128 h, __m128 s, __m128 v)
{
    const __m128 t0 = _mm_unpacklo_ps(h, s); /* h0 s0 h1 s1 */
    const __m128 t1 = _mm_unpackhi_ps(h, s); /* h2 s2 h3 s3 */
    const __m128 u = _mm_shuffle_ps(v, t0, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 w = _mm_shuffle_ps(t0, v, _MM_SHUFFLE(1, 1, 3, 3));
    const __m128 y = _mm_shuffle_ps(v, t1, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 z = _mm_shuffle_ps(t1, v, _MM_SHUFFLE(3, 3, 3, 3));
    float* f = reinterpret_cast<float*>(dst);
    _mm_storeu_ps(f, _mm_shuffle_ps(t0, u, _MM_SHUFFLE(2, 0, 1, 0)));     /* h0 s0 v0 h1 */
    _mm_storeu_ps(f + 4, _mm_shuffle_ps(w, t1, _MM_SHUFFLE(1, 0, 2, 0))); /* s1 v1 h2 s2 */
    _mm_storeu_ps(f + 8, _mm_shuffle_ps(y, z, _MM_SHUFFLE(2, 0, 2, 0)));  /* v2 h3 s3 v3 */
}

/* Eight pixels of consecutive bytes at a time with AVX2, for CPUs that have
 * it: the quotients gathered from the table, the arithmetic of the scalar
 * code lane by lane (every single and double operation and conversion
 * rounds as the scalar unit's; nothing is fused), its choices made as
 * masks. Returns the number of pixels converted (a multiple of eight). */
__attribute__((target("avx2"))) size_t RowAvx2(const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t n,
                                               HSV* out)
{
    const __m256 kZero = _mm256_setzero_ps();
    const __m256 k255 = _mm256_set1_ps(255.0f);
    const __m256 kHalf = _mm256_set1_ps(0.5f); /* x / 2 and x x 0.5 are the same float */
    const __m256 k360 = _mm256_set1_ps(360.0f);
    const __m256d k60 = _mm256_set1_pd(60.0);
    const __m256d k120 = _mm256_set1_pd(120.0);
    const __m256d k240 = _mm256_set1_pd(240.0);
    /* The masked gathers with a zero source: the plain ones start from an
     * undefined register, which the compiler warns about. */
    const __m256d kAllD = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d kZeroD = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 8u <= n; i += 8u) {
        const __m256i R = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + i)));
        const __m256i G = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + i)));
        const __m256i B = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)));
        const __m256i iMax = _mm256_max_epi32(_mm256_max_epi32(R, G), B);
        const __m256i iMin = _mm256_min_epi32(_mm256_min_epi32(R, G), B);
        /* Red's case first, then green's, then blue's. */
        const __m256i redMax = _mm256_cmpeq_epi32(R, iMax);
        const __m256i greenMax = _mm256_andnot_si256(redMax, _mm256_cmpeq_epi32(G, iMax));
        const __m256i blueMax = _mm256_andnot_si256(_mm256_or_si256(redMax, greenMax), _mm256_set1_epi32(-1));
        const __m256i ia = _mm256_blendv_epi8(_mm256_blendv_epi8(R, B, greenMax), G, redMax);
        const __m256i ib = _mm256_blendv_epi8(_mm256_blendv_epi8(G, R, greenMax), B, redMax);
        /* float(c / 255.0) is float(c) / 255.0f for every c of 0..255 (the
         * double rounding never differs there; the tests compare the two). */
        const __m256 V = _mm256_div_ps(_mm256_cvtepi32_ps(iMax), k255);
        const __m256 diff = _mm256_sub_ps(V, _mm256_div_ps(_mm256_cvtepi32_ps(iMin), k255));
        /* S = (V - m) / V, 0 when V is 0. */
        const __m256 S = _mm256_andnot_ps(_mm256_cmp_ps(V, kZero, _CMP_EQ_OQ), _mm256_div_ps(diff, V));
        /* (a - b) x 60 / (V - m) in double; plus 120 or 240 in green's and
         * blue's cases (red's adds nothing). */
        __m128 h[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i a4 = half == 0 ? _mm256_castsi256_si128(ia) : _mm256_extracti128_si256(ia, 1);
            const __m128i b4 = half == 0 ? _mm256_castsi256_si128(ib) : _mm256_extracti128_si256(ib, 1);
            const __m256d den = _mm256_cvtps_pd(half == 0 ? _mm256_castps256_ps128(diff) : _mm256_extractf128_ps(diff, 1));
            const __m256d num = _mm256_mul_pd(
                _mm256_sub_pd(_mm256_mask_i32gather_pd(kZeroD, kDiv255.d, a4, kAllD, 8), _mm256_mask_i32gather_pd(kZeroD, kDiv255.d, b4, kAllD, 8)), k60);
            const __m256d quot = _mm256_div_pd(num, den);
            const __m128i g4 = half == 0 ? _mm256_castsi256_si128(greenMax) : _mm256_extracti128_si256(greenMax, 1);
            const __m128i b4m = half == 0 ? _mm256_castsi256_si128(blueMax) : _mm256_extracti128_si256(blueMax, 1);
            const __m256d gMask = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(g4));
            const __m256d bMask = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(b4m));
            /* Adding 0 in red's case keeps the quotient's bits: it is never
             * -0 (a - b is +0 when equal) and never NaN where the channels
             * differ (V - m > 0); equal channels are masked below. */
            const __m256d off = _mm256_or_pd(_mm256_and_pd(gMask, k120), _mm256_and_pd(bMask, k240));
            h[half] = _mm256_cvtpd_ps(_mm256_add_pd(quot, off));
        }
        __m256 H = _mm256_set_m128(h[1], h[0]);
        /* Hue 0 where the channels are equal. */
        H = _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(iMax, iMin)), H);
        /* Likewise H + 0 is H: the hue is never -0 (no quotient is that
         * close to 0 below it: |a - b| is at least 1 / 255). */
        H = _mm256_add_ps(H, _mm256_and_ps(_mm256_cmp_ps(H, kZero, _CMP_LT_OQ), k360));
        const __m256 oh = _mm256_mul_ps(H, kHalf);
        const __m256 os = _mm256_mul_ps(S, k255);
        const __m256 ov = _mm256_mul_ps(V, k255);
        StoreHsv4(out + i, _mm256_castps256_ps128(oh), _mm256_castps256_ps128(os), _mm256_castps256_ps128(ov));
        StoreHsv4(out + i + 4, _mm256_extractf128_ps(oh, 1), _mm256_extractf128_ps(os, 1),
                  _mm256_extractf128_ps(ov, 1));
    }
    return i;
}

} // namespace
#endif

void RGB2HSVRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t step, size_t n, HSV* out)
{
    size_t i = 0;
#if defined(__x86_64__)
    /* The CPU is asked once, on the first row. */
    if (step == 1 && vector_path::cpu_has_avx2()) {
        i = RowAvx2(r, g, b, n, out);
    }
#endif
#if defined(__x86_64__)
    /* Four pixels at a time: the quotients are looked up per pixel, the
     * rest is the scalar arithmetic lane by lane (SSE2 rounds every single
     * and double operation and conversion as the scalar unit does), with
     * the scalar code's choices made as masks. */
    const __m128 kZero = _mm_setzero_ps();
    const __m128 k255 = _mm_set1_ps(255.0f);
    const __m128 kHalf = _mm_set1_ps(0.5f); /* x / 2 and x x 0.5 are the same float */
    const __m128 k360 = _mm_set1_ps(360.0f);
    const __m128d k60 = _mm_set1_pd(60.0);
    const __m128d kZeroD = _mm_setzero_pd();
    static const double kOffset[3] = {0.0, 120.0, 240.0};
    for (; i + 4u <= n; i += 4u) {
        alignas(16) float fV[4];
        alignas(16) float fM[4];
        alignas(16) double dA[4];
        alignas(16) double dB[4];
        alignas(16) double dOff[4];
        alignas(16) int32_t same[4];
        for (size_t k = 0; k < 4u; ++k) {
            const size_t at = (i + k) * step;
            const int32_t R = r[at];
            const int32_t G = g[at];
            const int32_t B = b[at];
            int32_t iMax = R > G ? R : G;
            iMax = B > iMax ? B : iMax;
            int32_t iMin = R < G ? R : G;
            iMin = B < iMin ? B : iMin;
            fV[k] = kDiv255.f[iMax];
            fM[k] = kDiv255.f[iMin];
            /* The hue's two channels and offset: red first, then green. */
            const int32_t which = R == iMax ? 0 : (G == iMax ? 1 : 2);
            const int32_t ia = which == 0 ? G : (which == 1 ? B : R);
            const int32_t ib = which == 0 ? B : (which == 1 ? R : G);
            dA[k] = kDiv255.d[ia];
            dB[k] = kDiv255.d[ib];
            dOff[k] = kOffset[which];
            same[k] = iMax == iMin ? -1 : 0;
        }
        const __m128 V = _mm_load_ps(fV);
        const __m128 diff = _mm_sub_ps(V, _mm_load_ps(fM));
        /* S = (V - m) / V, 0 when V is 0. */
        const __m128 S = _mm_andnot_ps(_mm_cmpeq_ps(V, kZero), _mm_div_ps(diff, V));
        /* (a - b) x 60 / (V - m) in double, plus 120 or 240 (red's case adds
         * nothing: the mask keeps the quotient as it is). */
        __m128d q[2];
        for (int half = 0; half < 2; ++half) {
            const __m128d den = _mm_cvtps_pd(half == 0 ? diff : _mm_movehl_ps(diff, diff));
            const __m128d num = _mm_mul_pd(_mm_sub_pd(_mm_load_pd(dA + 2 * half), _mm_load_pd(dB + 2 * half)), k60);
            const __m128d quot = _mm_div_pd(num, den);
            const __m128d off = _mm_load_pd(dOff + 2 * half);
            const __m128d redCase = _mm_cmpeq_pd(off, kZeroD);
            q[half] = _mm_or_pd(_mm_and_pd(redCase, quot), _mm_andnot_pd(redCase, _mm_add_pd(quot, off)));
        }
        __m128 H = _mm_movelh_ps(_mm_cvtpd_ps(q[0]), _mm_cvtpd_ps(q[1]));
        /* Hue 0 where the channels are equal. */
        H = _mm_andnot_ps(_mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(same))), H);
        const __m128 neg = _mm_cmplt_ps(H, kZero);
        H = _mm_or_ps(_mm_and_ps(neg, _mm_add_ps(H, k360)), _mm_andnot_ps(neg, H));
        StoreHsv4(out + i, _mm_mul_ps(H, kHalf), _mm_mul_ps(S, k255), _mm_mul_ps(V, k255));
    }
#endif
    for (; i < n; ++i) {
        const size_t at = i * step;
        out[i] = RGB2HSV(RGB{r[at], g[at], b[at]});
    }
}

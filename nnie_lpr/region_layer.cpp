/*
 * Region decoder of the character reader. All working memory belongs to one
 * decoding; arrays are plain C allocations (calloc/malloc, released with
 * free) so that a refused allocation is an answer, not an exception.
 */
#include "region_layer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "detectionCom.h"
#include "region_nms.h"
#include "svp_convert.h"

#include "vector_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#define REGION_AVX2 1
#endif
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

const float ocr_anchors[4] = {2.5466f, 3.7863f, 2.2967f, 3.3348f};
const HI_U32 ocr_blob_order[4] = {0, 2, 1, 3};

namespace {

/* Objectness and class-probability threshold of the decoding, and the overlap
 * above which a less probable candidate of a class is suppressed. */
const float kRegionThresh = 0.5f;
const float kRegionNmsThresh = 0.45f;

const HI_U32 kAnchorValues = sizeof(ocr_anchors) / sizeof(ocr_anchors[0]);
const HI_U32 kBlobOrderLen = sizeof(ocr_blob_order) / sizeof(ocr_blob_order[0]);

/* 1 / 4096: scaling by a power of two is exact. */
const float kQ12Scale = 1.0f / 4096.0f;

#if defined(REGION_AVX2)
/*
 * LogisticRange over the first count / 8 eights of values with AVX2: lane by
 * lane the scalar steps (the negated value times 4096 in single precision,
 * truncated and saturated as SvpTruncToS32 does, FixedExpQ12's five table
 * factors multiplied in the same order, then 1 / (E + 1) in double), every
 * operation rounding as the scalar unit's. Returns the values done.
 */
__attribute__((target("avx2"))) uint64_t LogisticAvx2(float* x, uint64_t count)
{
    const HI_FLOAT* table = FixedExpQ12Table();
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 q12 = _mm256_set1_ps(4096.0f);
    const __m256 big = _mm256_set1_ps(2147483648.0f);
    const __m256i intMax = _mm256_set1_epi32(INT_MAX);
    const __m256i nibble = _mm256_set1_epi32(15);
    const __m256i negRows = _mm256_set1_epi32(5 * 16);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    uint64_t i = 0;
    for (; i + 8u <= count; i += 8u) {
        const __m256 arg = _mm256_mul_ps(_mm256_xor_ps(_mm256_loadu_ps(x + i), sign), q12);
        /* The conversion gives INT_MIN for NaN and outside the range: NaN
         * goes to 0 and 2^31 or more to INT_MAX, as SvpTruncToS32 has it. */
        __m256i q = _mm256_cvttps_epi32(arg);
        q = _mm256_blendv_epi8(q, intMax, _mm256_castps_si256(_mm256_cmp_ps(arg, big, _CMP_GE_OQ)));
        q = _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(arg, arg, _CMP_UNORD_Q)), q);
        /* |q| as an unsigned value (INT_MIN stays itself) and the rows of its sign. */
        const __m256i a = _mm256_abs_epi32(q);
        const __m256i rows = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), q), negRows);
        __m256 e = _mm256_setzero_ps();
        for (int k = 0; k < 5; ++k) {
            const __m256i idx = _mm256_add_epi32(
                _mm256_add_epi32(rows, _mm256_set1_epi32(16 * k)),
                _mm256_and_si256(_mm256_srl_epi32(a, _mm_cvtsi32_si128(4 * k)), nibble));
            const __m256 f = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), table, idx, all, 4);
            e = k == 0 ? f : _mm256_mul_ps(e, f);
        }
        const __m128 lo = _mm256_cvtpd_ps(
            _mm256_div_pd(one, _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(e)), one)));
        const __m128 hi = _mm256_cvtpd_ps(
            _mm256_div_pd(one, _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(e, 1)), one)));
        _mm256_storeu_ps(x + i, _mm256_set_m128(hi, lo));
    }
    return i;
}
#endif

void LogisticRange(float* x, uint64_t count)
{
    uint64_t i = 0;
#if defined(REGION_AVX2)
    if (vector_path::active() == vector_path::Path::avx2) {
        i = LogisticAvx2(x, count);
    }
#endif
    for (; i < count; ++i) {
        const float e = FixedExpQ12(SvpTruncToS32(-x[i] * 4096.0f));
        x[i] = static_cast<float>(1.0 / (static_cast<double>(e) + 1.0));
    }
}

/* True when channel planes of h rows of w S32 values can be read from the
 * blob's first image without leaving the memory its record describes. */
bool BlobReadable(const SVP_BLOB_S* pstBlob, HI_U32 w, HI_U32 h)
{
    return pstBlob->u64VirAddr != 0 && pstBlob->u64VirAddr <= UINTPTR_MAX && pstBlob->u32Num >= 1 &&
           pstBlob->u32Height >= h && static_cast<uint64_t>(pstBlob->u32Stride) >= 4ull * w;
}

/* n Q12 values to floats, each divided by 4096. Converting to float and
 * scaling by 2^-12 gives the bits of dividing in double precision and
 * rounding to float: both round the exact quotient to 24 bits once, to
 * nearest (scaling by a power of two is exact, and no non-zero quotient is
 * below 2^-12, so neither a subnormal nor a flush to zero can occur). So four
 * values at a time with the vector unit, whose conversion also rounds to
 * nearest, give the same bits as the scalar code. */
void Q12ToFloat(const unsigned char* src, float* dst, HI_U32 n, vector_path::Path path)
{
    HI_U32 x = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(kQ12Scale);
    for (; path != vector_path::Path::generic && x + 4u <= n; x += 4u) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4u * static_cast<size_t>(x)));
        _mm_storeu_ps(dst + x, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
    }
#elif defined(__ARM_NEON)
    const float32x4_t scale = vdupq_n_f32(kQ12Scale);
    for (; path != vector_path::Path::generic && x + 4u <= n; x += 4u) {
        const int32x4_t v = vreinterpretq_s32_u8(vld1q_u8(src + 4u * static_cast<size_t>(x)));
        vst1q_f32(dst + x, vmulq_f32(vcvtq_f32_s32(v), scale));
    }
#endif
    (void)path;
    for (; x < n; ++x) {
        HI_S32 v;
        std::memcpy(&v, src + 4u * static_cast<size_t>(x), sizeof(v));
        dst[x] = static_cast<float>(v) * kQ12Scale;
    }
}

#if defined(REGION_AVX2)
/* Q12ToFloat over rows of at least eight values, eight at a time with AVX2
 * (whose conversion also rounds to nearest): a row's last values are
 * converted once more within its last eight, which writes them again with
 * the same bits. rows rows of n values, stride bytes apart, to dst. */
__attribute__((target("avx2"))) void Q12RowsToFloatAvx2(const unsigned char* src, size_t stride, HI_U32 rows,
                                                        HI_U32 n, float* dst)
{
    const __m256 scale = _mm256_set1_ps(kQ12Scale);
    const size_t last = n - 8u;
    for (HI_U32 y = 0; y < rows; ++y, src += stride, dst += n) {
        for (size_t x = 0; x < last; x += 8u) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4u * x));
            _mm256_storeu_ps(dst + x, _mm256_mul_ps(_mm256_cvtepi32_ps(v), scale));
        }
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4u * last));
        _mm256_storeu_ps(dst + last, _mm256_mul_ps(_mm256_cvtepi32_ps(v), scale));
    }
}
#endif

/* Copies chn planes of l.h x l.w values of the blob's first image to
 * l.output[index...], dividing each by 4096. */
void CopyPlanes(const SVP_BLOB_S* pstBlob, const layer& l, HI_U32 chn, uint64_t index)
{
    const unsigned char* base =
        reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(pstBlob->u64VirAddr));
    const vector_path::Path path = vector_path::active();
#if defined(REGION_AVX2)
    if (path == vector_path::Path::avx2 && l.w >= 8u) {
        /* The channel planes of the first image lie height rows apart. */
        for (HI_U32 c = 0; c < chn; ++c) {
            const uint64_t row = static_cast<uint64_t>(c) * pstBlob->u32Height * pstBlob->u32Stride;
            Q12RowsToFloatAvx2(base + static_cast<size_t>(row), pstBlob->u32Stride, l.h, l.w, l.output + index);
            index += static_cast<uint64_t>(l.h) * l.w;
        }
        return;
    }
#endif
    for (HI_U32 c = 0; c < chn; ++c) {
        for (HI_U32 y = 0; y < l.h; ++y) {
            const uint64_t row = (static_cast<uint64_t>(c) * pstBlob->u32Height + y) * pstBlob->u32Stride;
            Q12ToFloat(base + static_cast<size_t>(row), l.output + index, l.w, path);
            index += l.w;
        }
    }
}

/* Copies chn planes to l.output at index when they fit the output and can be
 * read whole; the new index goes to *next. */
bool CopyBlobAt(const SVP_BLOB_S* pstBlob, const layer& l, HI_U32 chn, uint64_t index, uint64_t* next)
{
    const uint64_t values = static_cast<uint64_t>(chn) * l.h * l.w;
    if (values == 0) {
        *next = index;
        return true;
    }
    const uint64_t room = static_cast<uint64_t>(l.batch) * l.outputs;
    if (l.output == nullptr || index > room || values > room - index || !BlobReadable(pstBlob, l.w, l.h)) {
        return false;
    }
    CopyPlanes(pstBlob, l, chn, index);
    *next = index + values;
    return true;
}

/* region_layer_make; with zeroOutput false the output is left as malloc
 * gives it, for a caller that writes every value itself. */
layer MakeLayer(HI_U32 batch, HI_U32 w, HI_U32 h, HI_U32 n, HI_U32 classes, HI_U32 coords, bool zeroOutput)
{
    layer l;
    std::memset(&l, 0, sizeof(l));
    l.coords = coords;
    l.batch = batch;
    l.n = n;
    l.h = h;
    l.w = w;
    l.classes = classes;

    const uint64_t perAnchor = static_cast<uint64_t>(classes) + coords + 1;
    const uint64_t channels = static_cast<uint64_t>(n) * perAnchor;
    const uint64_t outputs = static_cast<uint64_t>(h) * w * channels;
    const bool fits = perAnchor <= UINT32_MAX && channels <= UINT32_MAX && outputs <= UINT32_MAX &&
                      outputs * batch <= UINT32_MAX;
    if (fits) {
        l.channels = static_cast<HI_U32>(channels);
        l.outputs = static_cast<HI_U32>(outputs);
    }

    if (n > 0 && n <= UINT32_MAX / 2) {
        l.biases = static_cast<float*>(std::calloc(2u * static_cast<size_t>(n), sizeof(float)));
        if (l.biases != nullptr) {
            /* Anchors beyond the table keep size 0. */
            const HI_U32 m = std::min<HI_U32>(2u * n, kAnchorValues);
            for (HI_U32 i = 0; i < m; ++i) {
                l.biases[i] = ocr_anchors[i];
            }
        }
    }
    if (fits && l.outputs != 0 && batch != 0) {
        const size_t values = static_cast<size_t>(batch) * l.outputs;
        l.output = static_cast<float*>(zeroOutput ? std::calloc(values, sizeof(float))
                                                  : std::malloc(values * sizeof(float)));
    }
    return l;
}

/* region_detections_alloc; with zeroed false the records and probability
 * arrays are left as malloc gives them, for a caller that writes every
 * field (FillDetections). The allocations are the same either way. */
RegionDetection* AllocDetections(const std::vector<layer>& layers, int* count, bool zeroed)
{
    if (count != nullptr) {
        *count = 0;
    }
    if (count == nullptr || layers.empty()) {
        return nullptr;
    }
    uint64_t total = 0;
    for (const layer& l : layers) {
        total += static_cast<uint64_t>(l.w) * l.h * l.n;
        if (total > INT_MAX) {
            return nullptr;
        }
    }
    if (total == 0) {
        return nullptr;
    }
    const size_t records = static_cast<size_t>(total);
    RegionDetection* dets = static_cast<RegionDetection*>(
        zeroed ? std::calloc(records, sizeof(RegionDetection)) : std::malloc(records * sizeof(RegionDetection)));
    if (dets == nullptr) {
        return nullptr;
    }
    /* At least one float, so that a null array always means a failed allocation. */
    const size_t classes = std::max<size_t>(layers[0].classes, 1);
    for (size_t i = 0; i < records; ++i) {
        dets[i].prob = static_cast<float*>(zeroed ? std::calloc(classes, sizeof(float))
                                                  : std::malloc(classes * sizeof(float)));
        if (dets[i].prob == nullptr) {
            region_detections_free(dets, static_cast<int>(i));
            return nullptr;
        }
    }
    *count = static_cast<int>(total);
    return dets;
}

/* region_detections_get over records whose fields hold anything: every
 * field is written (chosen_class and sort_class 0, as made). */
void FillDetections(layer l, int w, int h, int netw, int neth, float thresh, RegionDetection* dets, bool fresh)
{
    if (dets == nullptr || l.output == nullptr || l.biases == nullptr) {
        return;
    }
    const float* predictions = l.output;
    const HI_U32 plane = l.w * l.h;
    /* Entry e of location (a, i) lies at a x plane x perAnchor + e x plane + i. */
    const HI_U32 perAnchor = l.coords + l.classes + 1;
    for (HI_U32 i = 0; i < plane; ++i) {
        const HI_U32 row = i / l.w;
        const HI_U32 col = i % l.w;
        for (HI_U32 a = 0; a < l.n; ++a) {
            RegionDetection& d = dets[a * plane + i];
            const HI_U32 boxIndex = a * plane * perAnchor + i;
            const float scale = predictions[boxIndex + l.coords * plane];
            d.bbox = region_box_get(predictions, l.biases, a, boxIndex, col, row, l.w, l.h, plane);
            d.objectness = scale > thresh ? scale : 0.0f;
            if (d.objectness != 0.0f) {
                const float* score = predictions + boxIndex + (l.coords + 1) * plane;
                for (HI_U32 j = 0; j < l.classes; ++j) {
                    const float p = score[j * plane] * scale;
                    d.prob[j] = p > thresh ? p : 0.0f;
                }
            } else {
                std::memset(d.prob, 0, l.classes * sizeof(float));
            }
            if (fresh) {
                d.chosen_class = 0;
                d.sort_class = 0;
            }
        }
    }
    region_boxes_correct(dets, static_cast<int>(plane * l.n), w, h, netw, neth);
}

}  // namespace

layer region_layer_make(HI_U32 batch, HI_U32 w, HI_U32 h, HI_U32 n, HI_U32 classes, HI_U32 coords)
{
    return MakeLayer(batch, w, h, n, classes, coords, true);
}

void region_layer_free(layer l)
{
    if (l.biases != nullptr) {
        std::free(l.biases);
    }
    if (l.output != nullptr) {
        std::free(l.output);
    }
}

bool region_copy_blob_output(const SVP_BLOB_S* pstBlob, layer l, HI_U32* pu32Index)
{
    if (pstBlob == nullptr || pu32Index == nullptr) {
        return false;
    }
    uint64_t next = 0;
    if (!CopyBlobAt(pstBlob, l, pstBlob->u32Chn, *pu32Index, &next)) {
        return false;
    }
    /* next never exceeds batch * outputs, which fits 32 bits. */
    *pu32Index = static_cast<HI_U32>(next);
    return true;
}

bool region_copy_blob_output_alt(const SVP_BLOB_S* pstBlob, layer l)
{
    if (pstBlob == nullptr) {
        return false;
    }
    uint64_t next = 0;
    return CopyBlobAt(pstBlob, l, std::min(l.channels, pstBlob->u32Chn), 0, &next);
}

void region_logistic(float* x, int n)
{
    if (x == nullptr || n <= 0) {
        return;
    }
    LogisticRange(x, static_cast<uint64_t>(n));
}

HI_U32 region_entry_index(layer l, HI_U32 batch, HI_U32 location, HI_U32 entry)
{
    const HI_U32 plane = l.w * l.h;
    const HI_U32 anchor = location / plane;
    const HI_U32 loc = location % plane;
    return batch * l.outputs + anchor * plane * (l.coords + l.classes + 1) + entry * plane + loc;
}

void region_layer_activate(layer l)
{
    if (l.output == nullptr) {
        return;
    }
    const HI_U32 plane = l.w * l.h;
    for (HI_U32 b = 0; b < l.batch; ++b) {
        for (HI_U32 a = 0; a < l.n; ++a) {
            /* x and y planes, then the objectness plane; the size and class
             * planes stay as the network delivered them. */
            LogisticRange(l.output + region_entry_index(l, b, a * plane, 0), 2ull * plane);
            LogisticRange(l.output + region_entry_index(l, b, a * plane, l.coords), plane);
        }
    }
}

RegionBox region_box_get(const float* x, const float* biases, HI_U32 n, HI_U32 index, HI_U32 col, HI_U32 row,
                         HI_U32 w, HI_U32 h, HI_U32 stride)
{
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    RegionBox b;
    b.x = (static_cast<float>(col) + x[index]) / fw;
    b.y = (static_cast<float>(row) + x[index + stride]) / fh;
    const float ew = FixedExpQ12(SvpTruncToS32(x[index + 2u * stride] * 4096.0f));
    const float eh = FixedExpQ12(SvpTruncToS32(x[index + 3u * stride] * 4096.0f));
    b.w = ew * biases[2u * n] / fw;
    b.h = eh * biases[2u * n + 1u] / fh;
    return b;
}

HI_U32 region_volume(layer l)
{
    return l.w * l.h * l.n;
}

RegionDetection* region_detections_alloc(const std::vector<layer>& layers, int* count)
{
    return AllocDetections(layers, count, true);
}

void region_detections_get(layer l, int w, int h, int netw, int neth, float thresh, RegionDetection* dets)
{
    FillDetections(l, w, h, netw, neth, thresh, dets, false);
}

void region_detections_fill(const std::vector<layer>& layers, int w, int h, float thresh, RegionDetection* dets)
{
    if (layers.empty()) {
        return;
    }
    region_detections_get(layers[0], w, h, kRegionNetWidth, kRegionNetHeight, thresh, dets);
}

RegionDetection* region_network_boxes(const std::vector<layer>& layers, int w, int h, float thresh, int* count)
{
    RegionDetection* dets = region_detections_alloc(layers, count);
    if (dets == nullptr) {
        return nullptr;
    }
    region_detections_fill(layers, w, h, thresh, dets);
    return dets;
}

void region_boxes_correct(RegionDetection* dets, int n, int w, int h, int netw, int neth)
{
    if (dets == nullptr || n <= 0 || w <= 0 || h <= 0 || netw <= 0 || neth <= 0) {
        return;
    }
    int64_t newW;
    int64_t newH;
    if (static_cast<float>(netw) / static_cast<float>(w) < static_cast<float>(neth) / static_cast<float>(h)) {
        newW = netw;
        newH = static_cast<int64_t>(h) * netw / w;
    } else {
        newH = neth;
        newW = static_cast<int64_t>(w) * neth / h;
    }
    /* A degenerate mapping would turn every box into infinities. */
    if (newW <= 0 || newH <= 0) {
        return;
    }
    const double dx = static_cast<double>(netw - newW) / 2. / netw;
    const double dy = static_cast<double>(neth - newH) / 2. / neth;
    const float sx = static_cast<float>(newW) / static_cast<float>(netw);
    const float sy = static_cast<float>(newH) / static_cast<float>(neth);
    const float gw = static_cast<float>(netw) / static_cast<float>(newW);
    const float gh = static_cast<float>(neth) / static_cast<float>(newH);
    for (int i = 0; i < n; ++i) {
        RegionBox& b = dets[i].bbox;
        b.x = static_cast<float>((b.x - dx) / sx);
        b.y = static_cast<float>((b.y - dy) / sy);
        b.w = b.w * gw;
        b.h = b.h * gh;
    }
}

void region_detections_free(RegionDetection* dets, int n)
{
    if (dets == nullptr) {
        return;
    }
    for (int i = n - 1; i >= 0; --i) {
        if (dets[i].prob != nullptr) {
            std::free(dets[i].prob);
        }
    }
    std::free(dets);
}

RegionDetection* region_decode(const SVP_BLOB_S* astDst, HI_U32 u32DstNum, const SVP_BLOB_S* pstPlate,
                               HI_U32 u32Classes, int* count)
{
    if (count == nullptr) {
        return nullptr;
    }
    *count = 0;
    /* The blob order names four blobs; an output of more blobs is not this
     * layer's. */
    if (astDst == nullptr || pstPlate == nullptr || u32DstNum == 0 || u32DstNum > kBlobOrderLen) {
        return nullptr;
    }
    /* The copies below write the output from its start; only what they leave
     * is zeroed, rather than all of it first. */
    layer l = MakeLayer(1, astDst[0].u32Width, astDst[0].u32Height, 2, u32Classes, 4, false);
    if (l.output == nullptr || l.biases == nullptr) {
        region_layer_free(l);
        return nullptr;
    }
    std::vector<layer> layers;
    try {
        layers.push_back(l);
    } catch (const std::bad_alloc&) {
        region_layer_free(l);
        return nullptr;
    }

    HI_U32 index = 0;
    bool fits = true;
    for (HI_U32 k = 0; k < u32DstNum && fits; ++k) {
        /* Only blobs the caller handed over are read. */
        const HI_U32 b = ocr_blob_order[k];
        if (b < u32DstNum) {
            fits = region_copy_blob_output(&astDst[b], l, &index);
        }
    }

    RegionDetection* dets = nullptr;
    if (fits) {
        std::memset(l.output + index, 0, (static_cast<size_t>(l.batch) * l.outputs - index) * sizeof(float));
        region_layer_activate(l);
        const int plateW = static_cast<int>(std::min<HI_U32>(pstPlate->u32Width, INT_MAX));
        const int plateH = static_cast<int>(std::min<HI_U32>(pstPlate->u32Height, INT_MAX));
        /* The records are filled whole, so they need not be zeroed first. */
        dets = AllocDetections(layers, count, false);
        FillDetections(l, plateW, plateH, kRegionNetWidth, kRegionNetHeight, kRegionThresh, dets, true);
    }
    for (const layer& each : layers) {
        region_layer_free(each);
    }
    if (dets != nullptr) {
        region_nms_by_class(dets, *count, static_cast<int>(std::min<HI_U32>(u32Classes, INT_MAX)),
                            kRegionNmsThresh);
    }
    return dets;
}

void region_softmax_max_only(const float* input, int n, float temp, int stride, float* output)
{
    if (input == nullptr || output == nullptr || n <= 0) {
        return;
    }
    const ptrdiff_t step = stride;
    int largestIndex = 0;
    float largest = input[0];
    for (int i = 1; i < n; ++i) {
        if (input[i * step] > largest) {
            largest = input[i * step];
            largestIndex = i;
        }
    }
    float sum = 0.0f;
    float largestExp = 0.0f;
    for (int i = 0; i < n; ++i) {
        float arg = input[i * step] - largest;
        if (temp != 1.0f) {
            arg = arg / temp;
        }
        const float e = FixedExpQ12(SvpTruncToS32(arg * 4096.0f));
        sum += e;
        if (i == largestIndex) {
            largestExp = e;
        }
    }
    for (int i = 0; i < n; ++i) {
        output[i * step] = i == largestIndex ? largestExp / sum : 0.0f;
    }
}

void region_softmax(const float* input, int n, float temp, int stride, float* output)
{
    if (input == nullptr || output == nullptr || n <= 0) {
        return;
    }
    const ptrdiff_t step = stride;
    float largest = input[0];
    for (int i = 1; i < n; ++i) {
        if (input[i * step] > largest) {
            largest = input[i * step];
        }
    }
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        float arg = input[i * step] - largest;
        if (temp != 1.0f) {
            arg = arg / temp;
        }
        const float e = std::exp(arg);
        sum += e;
        output[i * step] = e;
    }
    for (int i = 0; i < n; ++i) {
        output[i * step] /= sum;
    }
}

void region_softmax_groups(const float* input, int n, int batch, int batch_offset, int groups, int group_offset,
                           int stride, float temp, float* output)
{
    if (input == nullptr || output == nullptr) {
        return;
    }
    for (int b = 0; b < batch; ++b) {
        for (int g = 0; g < groups; ++g) {
            const ptrdiff_t offset =
                static_cast<ptrdiff_t>(b) * batch_offset + static_cast<ptrdiff_t>(g) * group_offset;
            region_softmax_max_only(input + offset, n, temp, stride, output + offset);
        }
    }
}

namespace {

/* Float to u32 as the target CPU converts: truncation, negatives and NaN to
 * 0, values past the range to the maximum. */
uint32_t FloatToU32(float f)
{
    if (!(f > 0.0f)) {
        return 0;
    }
    if (f >= 4294967296.0f) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(f);
}

}  // namespace

uint8_t* planes_to_packed_bytes(int w, int h, int c, const float* data, bool swap_rb)
{
    if (data == nullptr || w <= 0 || h <= 0 || c <= 0) {
        return nullptr;
    }
    const uint64_t total = static_cast<uint64_t>(w) * h * c;
    if (total > SIZE_MAX) {
        return nullptr;
    }
    uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
    if (out == nullptr) {
        return nullptr;
    }
    const size_t plane = static_cast<size_t>(w) * h;
    for (int k = 0; k < c; ++k) {
        int src = k;
        if (swap_rb && c >= 3 && (k == 0 || k == 2)) {
            src = 2 - k;
        }
        for (size_t p = 0; p < plane; ++p) {
            out[p * c + k] = static_cast<uint8_t>(FloatToU32(data[src * plane + p]) & 0xFFu);
        }
    }
    return out;
}

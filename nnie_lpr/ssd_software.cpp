/*
 * CPU half of the plate detector: prior boxes and detection output in Q12.
 */
#include "ssd_software.h"

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace {

// Pixel distance between neighbouring cell centres, per layer. The map sides are the input size
// divided by these and rounded up, so changing a step changes the prior count and must match the
// blobs the network delivers.
const HI_U32 kSteps[SSD_LAYER_NUM] = {4, 8, 16, 32, 64, 128};
const HI_FLOAT kMinSizes[SSD_LAYER_NUM] = {16.0f, 32.0f, 64.0f, 128.0f, 256.0f, 512.0f};
/* A class-1 score must be above this (Q12) to become a candidate. */
const HI_S32 kCandidateThresh = 600;
/* Largest assist buffer a parameter set may call for: its sizes and every
 * offset into it then fit in 31 bits on either architecture. */
const HI_U64 kMaxAssistBytes = 0x7FFFFFFFull;

void ReportCheck(HI_S32 s32Line)
{
    std::printf("%s %d CHECK error! cond = %d, do ret = %d\n", "nnie_lpr/ssd_software", s32Line, 0, -1);
}

/* Double to single precision as IEEE rounding gives it, infinity past the
 * float range, without relying on an out-of-range conversion. */
HI_FLOAT ToF32(double d)
{
    // A tie at this limit would round to infinity as well, which is why the comparisons include
    // equality. A NaN fails both tests and goes through the plain conversion. DecodeCandidate
    // needs this because the exponential of a large size delta easily leaves the float range.
    const double dLimit = 3.4028235677973366e38; /* FLT_MAX plus half an ulp */
    if (d >= dLimit) {
        return std::numeric_limits<HI_FLOAT>::infinity();
    }
    if (d <= -dLimit) {
        return -std::numeric_limits<HI_FLOAT>::infinity();
    }
    return static_cast<HI_FLOAT>(d);
}

// The per-layer arrays have SSD_LAYER_NUM entries, so a larger layer_count in the parameters is
// cut rather than followed past their end.
HI_U32 LayerCount(const SsdSoftwareParam* p)
{
    return p->layer_count < SSD_LAYER_NUM ? p->layer_count : SSD_LAYER_NUM;
}

/* Ratios per cell: 2.0, then each given ratio, each followed by its inverse
 * when flip is set. */
HI_U64 RatioCount(HI_U32 u32ArCount, HI_U32 u32Flip)
{
    return 1u + static_cast<HI_U64>(u32ArCount) * (u32Flip != 0 ? 2u : 1u);
}

// Bytes of one layer's block in 16-byte records: per cell one box for each ratio, one record that
// ssd_prior_box leaves unwritten when there is one minimum size, and a variance record per ratio
// and minimum size. With one given ratio, no flip and one minimum size that is 16 * (2 + 1 + 2) =
// 80 bytes a cell.
HI_U64 PriorBlockBytes64(HI_U64 u64Cells, HI_U32 u32ArCount, HI_U32 u32Flip, HI_U32 u32MinSizeCount)
{
    const HI_U64 a = RatioCount(u32ArCount, u32Flip);
    return u64Cells * 16u * (a + 1u + a * u32MinSizeCount);
}

// Sizes are handed out as 32-bit values. An oversized one becomes the maximum instead of wrapping
// to a small number that would pass for a valid buffer size.
HI_U32 Saturate32(HI_U64 v)
{
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<HI_U32>(v);
}

/* Bytes from the start of the assist buffer to the prior base. */
HI_U64 OutputArrayBytes(const SsdSoftwareParam* p)
{
    // Per class and top-K slot there are 4 bytes of score and 16 of box, then one 4-byte count per
    // class. With 2 classes and a top-K of 400 this gives 16000 + 8 = 16008. It must agree with
    // the pointers ssd_get_result_cached lays into the buffer.
    return static_cast<HI_U64>(p->class_count) * p->top_k * 20u + static_cast<HI_U64>(p->class_count) * 4u;
}

/* Whether image i of destination blob j holds at least u64Need bytes. */
bool BlobHolds(const SVP_DST_BLOB_S* pstBlob, HI_U32 u32Image, HI_U64 u64Need)
{
    if (pstBlob->u64VirAddr == 0 || u32Image >= pstBlob->u32Num) {
        return false;
    }
    const HI_U64 u64PerImage = static_cast<HI_U64>(pstBlob->u32Stride) * pstBlob->u32Height * pstBlob->u32Chn;
    return u64PerImage >= u64Need;
}

// Computes an address and checks nothing. BlobHolds has to accept the same blob and image before
// the pointer is read through.
HI_S32* ImageData(const SVP_DST_BLOB_S* pstBlob, HI_U32 u32Image)
{
    const HI_U64 u64PerImage = static_cast<HI_U64>(pstBlob->u32Stride) * pstBlob->u32Height * pstBlob->u32Chn;
    const HI_U64 u64Addr = pstBlob->u64VirAddr + u64PerImage * u32Image;
    return reinterpret_cast<HI_S32*>(static_cast<uintptr_t>(u64Addr));
}

/* Decodes candidate pstRec (its `suppressed` holds the prior index) against
 * its prior and location deltas. */
void DecodeCandidate(BoxRecord* pstRec, HI_U32 u32LayerCount, const HI_U32* pu32LocSize, const HI_S32* ps32LocData,
                     HI_S32* const* pps32PriorData)
{
    // The index counts priors over all layers, so it is reduced layer by layer until it falls
    // inside one. If the first layer has 20240 priors, index 20250 becomes prior 10 of the second
    // layer, with a location base of 80960 values. The index must be below the total, or the loop
    // ends without a layer to decode from.
    HI_U64 d = static_cast<HI_U32>(pstRec->suppressed);
    HI_U64 u64LocBase = 0;
    HI_U32 l = 0;
    HI_U64 e = 0;
    for (; l < u32LayerCount; ++l) {
        e = pu32LocSize[l] / 4u;
        if (d < e) {
            break;
        }
        d -= e;
        u64LocBase += pu32LocSize[l];
    }
    const HI_S32* ps32Prior = pps32PriorData[l] + d * 4u;
    // A block stores its e boxes first and the variances after them, so the variance of box d is
    // record e + d. This depends on the order in which ssd_prior_box writes.
    const HI_S32* ps32Var = pps32PriorData[l] + (e + d) * 4u;
    const HI_S32* ps32Delta = ps32LocData + u64LocBase + d * 4u;

    // Sums and differences are formed in 64 bits because two 32-bit corners can overflow a signed
    // 32-bit result. Prior corners are whole input pixels, while variances and deltas are Q12 and
    // are divided by 4096 below.
    const HI_FLOAT f32Pw = static_cast<HI_FLOAT>(static_cast<HI_S64>(ps32Prior[2]) - ps32Prior[0]);
    const HI_FLOAT f32Ph = static_cast<HI_FLOAT>(static_cast<HI_S64>(ps32Prior[3]) - ps32Prior[1]);
    const HI_FLOAT f32Pcx = static_cast<HI_FLOAT>(static_cast<HI_S64>(ps32Prior[2]) + ps32Prior[0]) * 0.5f;
    const HI_FLOAT f32Pcy = static_cast<HI_FLOAT>(static_cast<HI_S64>(ps32Prior[3]) + ps32Prior[1]) * 0.5f;

    // The centre moves by variance times delta times prior size. For a prior 22 pixels wide, a
    // variance of 409 and a delta of 4096 (1.0), the shift is 409 / 4096 * 22, about 2.2 pixels.
    const HI_FLOAT f32Cx = ToF32(static_cast<double>(ps32Var[0]) / 4096.0 * (static_cast<double>(ps32Delta[0]) / 4096.0) *
                                     static_cast<double>(f32Pw) +
                                 static_cast<double>(f32Pcx));
    const HI_FLOAT f32Cy = ToF32(static_cast<double>(ps32Var[1]) / 4096.0 * (static_cast<double>(ps32Delta[1]) / 4096.0) *
                                     static_cast<double>(f32Ph) +
                                 static_cast<double>(f32Pcy));
    // The size scales by the exponential of variance times delta, so it cannot turn negative for a
    // prior of positive width. A variance of 819 and a delta of 4096 give exp(0.2), about 1.22,
    // which makes 22 pixels about 26.9.
    const HI_FLOAT f32W =
        ToF32(std::exp(static_cast<double>(ps32Var[2]) / 4096.0 * (static_cast<double>(ps32Delta[2]) / 4096.0))) * f32Pw;
    const HI_FLOAT f32H =
        ToF32(std::exp(static_cast<double>(ps32Var[3]) / 4096.0 * (static_cast<double>(ps32Delta[3]) / 4096.0))) * f32Ph;

    pstRec->x1 = SvpTruncToS32(f32Cx - f32W * 0.5f);
    pstRec->y1 = SvpTruncToS32(f32Cy - f32H * 0.5f);
    pstRec->x2 = SvpTruncToS32(f32W * 0.5f + f32Cx);
    pstRec->y2 = SvpTruncToS32(f32H * 0.5f + f32Cy);
    // From here on the field is the suppression flag. It must be cleared before NmsBoxesQ12 runs,
    // since a leftover prior index would read as a suppressed box.
    pstRec->suppressed = 0;
}

void WriteEntry(HI_S32* ps32DstScore, HI_S32* ps32DstBbox, HI_U64 u64Index, const BoxRecord& rec)
{
    ps32DstScore[u64Index] = rec.score;
    HI_S32* ps32Box = ps32DstBbox + u64Index * 4u;
    ps32Box[0] = rec.x1;
    ps32Box[1] = rec.y1;
    ps32Box[2] = rec.x2;
    ps32Box[3] = rec.y2;
}

/* Priors a candidate scan looks at together. */
const HI_U64 kScanBlock = 8;

/* Whether any of the kScanBlock priors from j on has a class-c score above
 * the candidate threshold. The detector's two classes (scores in pairs,
 * class 1 second) are compared four priors at a time with the vector unit. */
bool AnyCandidate(const HI_S32* ps32Conf, HI_U64 j, HI_U32 u32ClassCount, HI_U32 c)
{
    const HI_S32* p = ps32Conf + j * u32ClassCount;
#if defined(__SSE2__)
    // Each load covers two priors as (class 0, class 1) pairs, and four loads cover the block.
    // Comparison results are merged over both classes, so the final mask 0xA has to drop the
    // class-0 lanes.
    if (u32ClassCount == 2 && c == 1) {
        const __m128i t = _mm_set1_epi32(kCandidateThresh);
        __m128i any = _mm_setzero_si128();
        for (HI_U64 k = 0; k < kScanBlock * 2; k += 4) {
            any = _mm_or_si128(any, _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), t));
        }
        /* Lanes 1 and 3 of each group hold class 1. */
        return (_mm_movemask_ps(_mm_castsi128_ps(any)) & 0xA) != 0;
    }
#elif defined(__ARM_NEON)
    // The de-interleaving load puts the class-1 scores of four priors in val[1], so two rounds
    // cover the block and no class-0 score enters the comparison. The pairwise maximum then folds
    // the four lanes into one.
    if (u32ClassCount == 2 && c == 1) {
        const int32x4_t t = vdupq_n_s32(kCandidateThresh);
        uint32x4_t any = vdupq_n_u32(0);
        for (HI_U64 k = 0; k < kScanBlock * 2; k += 8) {
            any = vorrq_u32(any, vcgtq_s32(vld2q_s32(p + k).val[1], t));
        }
        const uint32x2_t half = vorr_u32(vget_low_u32(any), vget_high_u32(any));
        return vget_lane_u32(vpmax_u32(half, half), 0) != 0;
    }
#endif
    // Serves other class counts and targets without either vector unit. All paths must use the
    // same strict comparison as the scan in ssd_detection_out, otherwise blocks holding a
    // candidate could be skipped.
    bool bAny = false;
    for (HI_U64 k = 0; k < kScanBlock; ++k) {
        bAny = bAny || p[k * u32ClassCount + c] > kCandidateThresh;
    }
    return bAny;
}

static_assert(sizeof(SsdPriorKey) == 58 * 4, "the key has no padding, so memcmp compares every field");

// Collects the values that PlaceBlocks and BuildBlocks depend on. A new parameter that influences
// the priors has to be added here too, or the cache would go on returning blocks built for its old
// value. Floats are compared by bit pattern, so a differing encoding merely causes a rebuild.
SsdPriorKey KeyOf(const SsdSoftwareParam* p)
{
    SsdPriorKey k;
    std::memcpy(k.fm_width, p->fm_width, sizeof(k.fm_width));
    std::memcpy(k.fm_height, p->fm_height, sizeof(k.fm_height));
    k.in_width = p->in_width;
    k.in_height = p->in_height;
    std::memcpy(k.min_size, p->min_size, sizeof(k.min_size));
    k.min_size_count = p->min_size_count;
    k.flip = p->flip;
    k.clip = p->clip;
    std::memcpy(k.ar_count, p->ar_count, sizeof(k.ar_count));
    std::memcpy(k.aspect_ratio, p->aspect_ratio, sizeof(k.aspect_ratio));
    std::memcpy(k.step_w, p->step_w, sizeof(k.step_w));
    std::memcpy(k.step_h, p->step_h, sizeof(k.step_h));
    k.offset = p->offset;
    std::memcpy(k.variance, p->variance, sizeof(k.variance));
    return k;
}

/* Places the prior blocks of a run one after another from ps32Base on: each
 * block's start, and the end of the last in entry 6. */
HI_VOID PlaceBlocks(const SsdSoftwareParam* p, HI_S32* ps32Base, HI_S32** pps32Blocks)
{
    // The output array needs SSD_LAYER_NUM + 1 entries. Block sizes come from ssd_prior_box_bytes,
    // so cached blocks and blocks in the assist buffer have the same layout; the division by 4
    // turns bytes into values.
    pps32Blocks[0] = ps32Base;
    for (HI_U32 k = 0; k < SSD_LAYER_NUM; ++k) {
        pps32Blocks[k + 1] = pps32Blocks[k] + ssd_prior_box_bytes(p, k) / 4u;
    }
}

/* The prior block of every layer into the given blocks. */
HI_VOID BuildBlocks(const SsdSoftwareParam* p, HI_S32* const* pps32Blocks)
{
    for (HI_U32 k = 0; k < SSD_LAYER_NUM; ++k) {
        /* Each layer holds two aspect ratios. */
        const HI_U32 u32Ar = p->ar_count[k] < 2u ? p->ar_count[k] : 2u;
        ssd_prior_box(p->fm_width[k], p->fm_height[k], p->in_width, p->in_height, p->min_size[k],
                      p->min_size_count, p->flip, p->clip, u32Ar, p->aspect_ratio[k], p->step_w[k], p->step_h[k],
                      p->offset, p->variance, pps32Blocks[k]);
    }
}

/* The prior pointers of a run, with the work area placed in the assist
 * buffer after the prior region that starts at ps32PriorBase. The blocks are
 * the ones given, in the assist buffer or not. */
HI_VOID PlaceRun(SsdSoftwareParam* p, HI_S32* ps32PriorBase, HI_S32* const* pps32Blocks)
{
    HI_S32* aps32InAssist[SSD_LAYER_NUM + 1];
    PlaceBlocks(p, ps32PriorBase, aps32InAssist);
    // The assist buffer keeps its prior region and the confidence copy region reserved even when
    // the blocks come from the cache. The work area therefore has the same offset in both cases,
    // and the buffer size need not depend on caching.
    p->work_area = reinterpret_cast<HI_U8*>(aps32InAssist[SSD_LAYER_NUM]) +
                   static_cast<HI_U64>(p->conf_copy_rows) * p->conf_copy_classes * p->prior_count * 4u;
    for (HI_U32 k = 0; k <= SSD_LAYER_NUM; ++k) {
        p->prior_data[k] = pps32Blocks == nullptr ? aps32InAssist[k] : pps32Blocks[k];
    }
}

/* The detection output of a run placed by PlaceRun. */
HI_VOID DetectPlaced(SsdSoftwareParam* p, HI_S32* ps32DstScore, HI_S32* ps32DstBbox, HI_U32* pu32ClassRoiNum)
{
    // Blob 0 carries the location deltas and blob 1 the class scores; out_data must already point
    // at the current image. The status is dropped, so callers see a failed candidate sort just as
    // a class count of zero.
    p->loc_data = p->out_data[0];
    p->conf_data = p->out_data[1];
    (void)ssd_detection_out(LayerCount(p), p->conf_threshold, p->class_count, p->top_k, p->keep_top_k,
                            p->nms_threshold, p->loc_size, p->loc_data, p->prior_data, p->conf_data, p->work_area,
                            ps32DstScore, ps32DstBbox, pu32ClassRoiNum);
}

}  // namespace

// Returns the prior blocks for these parameters and rebuilds them when the key differs. The cache
// must be zeroed before its first use, because a miss frees whatever it holds. The pointers last
// until the next miss or release. Null means there was no memory; ssd_get_result_cached then
// builds the priors in the assist buffer instead.
HI_S32* const* ssd_prior_cache_blocks(SsdPriorCache* pstCache, const SsdSoftwareParam* pstParam)
{
    const SsdPriorKey stKey = KeyOf(pstParam);
    if (pstCache->blocks != nullptr && std::memcmp(&pstCache->key, &stKey, sizeof(stKey)) == 0) {
        return pstCache->prior_data;
    }
    // Releasing first also zeroes the key and pointers, so a failed allocation below leaves an
    // empty cache rather than one that still claims the old blocks.
    ssd_prior_cache_release(pstCache);
    HI_U64 u64Ints = 0;
    for (HI_U32 k = 0; k < SSD_LAYER_NUM; ++k) {
        u64Ints += ssd_prior_box_bytes(pstParam, k) / 4u;
    }
    /* At least one value, so that a held cache never has a null block array. */
    const HI_U64 u64Bytes = (u64Ints == 0 ? 1u : u64Ints) * sizeof(HI_S32);
    if (u64Bytes > SIZE_MAX) {
        return nullptr;
    }
    HI_S32* ps32Blocks = static_cast<HI_S32*>(std::malloc(static_cast<size_t>(u64Bytes)));
    if (ps32Blocks == nullptr) {
        return nullptr;
    }
    pstCache->blocks = ps32Blocks;
    pstCache->key = stKey;
    PlaceBlocks(pstParam, ps32Blocks, pstCache->prior_data);
    BuildBlocks(pstParam, pstCache->prior_data);
    return pstCache->prior_data;
}

// Zeroing the record after the free makes a second release harmless, since freeing a null pointer
// does nothing. Pointers obtained from ssd_prior_cache_blocks are dead afterwards.
HI_VOID ssd_prior_cache_release(SsdPriorCache* pstCache)
{
    std::free(pstCache->blocks);
    std::memset(pstCache, 0, sizeof(*pstCache));
}

// Derives the detector's decode parameters from the size of the first source blob. Thresholds and
// variances are Q12: 409 is about 0.1, 819 about 0.2 and the overlap limit 1228 about 0.3. It must
// run before the assist buffer is sized, since the prior, scratch and output sizes are all
// computed from this record.
HI_VOID ssd_set_sfd_param(SsdSoftwareParam* pstParam, const SVP_NNIE_ONE_SEG_DET_S* pstNet)
{
    std::memset(pstParam, 0, sizeof(*pstParam));
    pstParam->in_width = pstNet->astSrc[0].u32Width;
    pstParam->in_height = pstNet->astSrc[0].u32Height;
    pstParam->min_size_count = 1;
    pstParam->flip = 0;
    pstParam->clip = 0;
    pstParam->offset = 0.5f;
    pstParam->variance[0] = 409;
    pstParam->variance[1] = 409;
    pstParam->variance[2] = 819;
    pstParam->variance[3] = 819;
    pstParam->layer_count = SSD_LAYER_NUM;
    pstParam->conf_copy_rows = 1;
    pstParam->conf_copy_classes = 2;
    pstParam->conf_threshold = 0;
    pstParam->class_count = 2;
    pstParam->top_k = 400;
    pstParam->keep_top_k = 100;
    pstParam->nms_threshold = 1228;

    HI_U64 au64W[SSD_LAYER_NUM];
    HI_U64 au64H[SSD_LAYER_NUM];
    HI_U64 u64Cells = 0;
    HI_U64 u64BlockBytes = 0;
    // Map sides are rounded up so that a partial step at the edge still gets a cell. A 460 x 350
    // input gives 115 x 88 cells at step 4 and 4 x 3 at step 128.
    for (HI_U32 i = 0; i < SSD_LAYER_NUM; ++i) {
        pstParam->min_size[i] = kMinSizes[i];
        pstParam->ar_count[i] = 1;
        pstParam->aspect_ratio[i][0] = 3.0f;
        pstParam->aspect_ratio[i][1] = 0.0f;
        pstParam->step_w[i] = static_cast<HI_FLOAT>(kSteps[i]);
        pstParam->step_h[i] = static_cast<HI_FLOAT>(kSteps[i]);
        /* 64-bit so that widths near 2^32 cannot wrap to a small map. */
        au64W[i] = (static_cast<HI_U64>(pstParam->in_width) + kSteps[i] - 1u) / kSteps[i];
        au64H[i] = (static_cast<HI_U64>(pstParam->in_height) + kSteps[i] - 1u) / kSteps[i];
        const HI_U64 u64LayerCells = au64W[i] * au64H[i];
        u64Cells += u64LayerCells;
        u64BlockBytes += PriorBlockBytes64(u64LayerCells, 1, pstParam->flip, pstParam->min_size_count);
    }
    /* The whole assist buffer as the caller will size it: output arrays,
     * prior blocks, confidence copy and scratch (64 bytes per prior and the
     * sort stack). */
    const HI_U64 u64Priors = u64Cells * 2u;
    const HI_U64 u64Assist = OutputArrayBytes(pstParam) + u64BlockBytes +
                             static_cast<HI_U64>(pstParam->conf_copy_rows) * pstParam->conf_copy_classes * u64Priors * 4u +
                             u64Priors * 64u + SVP_SAMPLE_SORT_STACK_BYTES;
    /* An input without width or without height has no cells; giving both map
     * sides 0 keeps the prior walk from stepping through the rows of an
     * empty map. */
    const bool bFits = u64Assist <= kMaxAssistBytes && pstParam->in_width != 0 && pstParam->in_height != 0;

    HI_U32 u32ConfSum = 0;
    for (HI_U32 i = 0; i < SSD_LAYER_NUM; ++i) {
        pstParam->fm_width[i] = bFits ? static_cast<HI_U32>(au64W[i]) : 0u;
        pstParam->fm_height[i] = bFits ? static_cast<HI_U32>(au64H[i]) : 0u;
        // These 32-bit products cannot wrap: the maps are zero unless the whole assist buffer,
        // which takes at least 80 bytes per cell, stays below 2^31 bytes.
        const HI_U32 u32Cells = pstParam->fm_width[i] * pstParam->fm_height[i];
        // Two classes and four coordinates for each prior, with ar_count + 1 priors a cell. That
        // factor equals RatioCount only while flip is 0, so turning flip on means changing both
        // sizes. A 4 x 3 map yields 24 priors, 48 scores and 96 location values.
        pstParam->conf_size[i] = u32Cells * 2u * (pstParam->ar_count[i] + 1u);
        pstParam->loc_size[i] = u32Cells * 4u * (pstParam->ar_count[i] + 1u);
        u32ConfSum += pstParam->conf_size[i];
    }
    pstParam->prior_count = u32ConfSum / 2u;
}

HI_U32 ssd_prior_box_bytes(const SsdSoftwareParam* pstParam, HI_U32 u32Layer)
{
    if (u32Layer >= SSD_LAYER_NUM) {
        return 0;
    }
    const HI_U64 u64Cells = static_cast<HI_U64>(pstParam->fm_width[u32Layer]) * pstParam->fm_height[u32Layer];
    return Saturate32(
        PriorBlockBytes64(u64Cells, pstParam->ar_count[u32Layer], pstParam->flip, pstParam->min_size_count));
}

// Scratch for ssd_detection_out: 64 bytes per prior cover the 16 it leaves alone and two record
// arrays of up to 24 bytes an entry, followed by the sort stack. Changing BoxRecord or the work
// area layout means changing this figure and the one in ssd_set_sfd_param.
HI_U32 ssd_detection_scratch_bytes(const SsdSoftwareParam* pstParam)
{
    HI_U64 u64Priors = 0;
    for (HI_U32 i = 0; i < LayerCount(pstParam); ++i) {
        u64Priors += pstParam->loc_size[i] / 4u;
    }
    return Saturate32(u64Priors * 64u + SVP_SAMPLE_SORT_STACK_BYTES);
}

HI_VOID ssd_get_result(const SVP_NNIE_ONE_SEG_DET_S* pstNet, SsdSoftwareParam* pstParam,
                       SVP_SAMPLE_BOX_RESULT_INFO_S* pstResult, HI_U32* pu32BoxNum)
{
    ssd_get_result_cached(pstNet, pstParam, nullptr, pstResult, pu32BoxNum);
}

// Decodes every image of the forward result by carving the assist buffer into output arrays,
// priors and scratch, running the detection output and converting its arrays to result boxes. The
// buffer is reused for each image, so an image's boxes have to be extracted before the next one is
// decoded. A null prior cache is allowed and makes each image build its priors anew.
HI_VOID ssd_get_result_cached(const SVP_NNIE_ONE_SEG_DET_S* pstNet, SsdSoftwareParam* pstParam,
                              SsdPriorCache* pstPriors, SVP_SAMPLE_BOX_RESULT_INFO_S* pstResult,
                              HI_U32* pu32BoxNum)
{
    /* The caller's count array has an entry per source image. */
    const HI_U32 u32Images = pstNet->astDst[0].u32Num < pstNet->astSrc[0].u32Num ? pstNet->astDst[0].u32Num
                                                                                 : pstNet->astSrc[0].u32Num;
    HI_U8* pu8Assist = static_cast<HI_U8*>(pstNet->pvSsdAssist);
    // Without the assist buffer there is nowhere to decode. The counts are still written, so the
    // caller does not read stale ones.
    if (pu8Assist == nullptr) {
        for (HI_U32 i = 0; i < u32Images; ++i) {
            pu32BoxNum[i] = 0;
        }
        return;
    }
    const HI_U64 u64ScoreBytes = static_cast<HI_U64>(pstParam->class_count) * pstParam->top_k * 4u;
    // Scores come first, boxes take four times their size after them, and the counts start at five
    // times the score bytes. With 2 classes and a top-K of 400 the offsets are 0, 3200 and 16000,
    // and the priors begin at 16008.
    HI_S32* ps32Score = reinterpret_cast<HI_S32*>(pu8Assist);
    HI_S32* ps32Bbox = reinterpret_cast<HI_S32*>(pu8Assist + u64ScoreBytes);
    HI_U32* pu32ClassNum = reinterpret_cast<HI_U32*>(pu8Assist + u64ScoreBytes * 5u);
    HI_S32* ps32PriorBase = reinterpret_cast<HI_S32*>(pu8Assist + OutputArrayBytes(pstParam));

    /* The decoder reads four location values per prior from blob 0 and a
     * score per class and prior from blob 1; an image whose blobs are
     * smaller gives no boxes rather than a read past them. */
    const HI_U64 u64LocNeed = static_cast<HI_U64>(pstParam->prior_count) * 16u;
    const HI_U64 u64ConfNeed = static_cast<HI_U64>(pstParam->prior_count) * pstParam->class_count * 4u;
    /* The parameters are the same for every image: one look at the cache. */
    HI_S32* const* pps32Cached = pstPriors != nullptr ? ssd_prior_cache_blocks(pstPriors, pstParam) : nullptr;
    for (HI_U32 i = 0; i < u32Images; ++i) {
        for (HI_U32 j = 0; j < SSD_OUT_BLOB_NUM; ++j) {
            // The addresses are set before the size check, but nothing reads through them until
            // both blobs have passed it.
            pstParam->out_data[j] = ImageData(&pstNet->astDst[j], i);
        }
        if (!BlobHolds(&pstNet->astDst[0], i, u64LocNeed) || !BlobHolds(&pstNet->astDst[1], i, u64ConfNeed)) {
            pu32BoxNum[i] = 0;
            continue;
        }
        if (pps32Cached != nullptr) {
            PlaceRun(pstParam, ps32PriorBase, pps32Cached);
            DetectPlaced(pstParam, ps32Score, ps32Bbox, pu32ClassNum);
        } else {
            ssd_run_result(pstParam, ps32Score, ps32Bbox, pu32ClassNum, ps32PriorBase);
        }
        ssd_get_result_boxes(pstParam, ps32Score, ps32Bbox, pu32ClassNum, pstResult, &pu32BoxNum[i]);
    }
}

// Runs one image without the cache: places the pointers, writes the priors into the assist buffer,
// then decodes. The order is fixed, because building writes through the pointers that placing
// sets. out_data must be filled in by the caller, and the result is 0 even if the decode reports a
// failure.
HI_S32 ssd_run_result(SsdSoftwareParam* pstParam, HI_S32* ps32DstScore, HI_S32* ps32DstBbox,
                      HI_U32* pu32ClassRoiNum, HI_S32* ps32PriorBase)
{
    PlaceRun(pstParam, ps32PriorBase, nullptr);
    BuildBlocks(pstParam, pstParam->prior_data);
    DetectPlaced(pstParam, ps32DstScore, ps32DstBbox, pu32ClassRoiNum);
    return 0;
}

// Writes one layer's block: all boxes, row by row and cell by cell, then the variance records. The
// box order has to match the order of the network's location and score values, because
// ssd_detection_out pairs them purely by index. The output must have room for ssd_prior_box_bytes
// of the layer.
HI_S32 ssd_prior_box(HI_U32 u32FmWidth, HI_U32 u32FmHeight, HI_U32 u32InWidth, HI_U32 u32InHeight,
                     HI_FLOAT f32MinSize, HI_U32 u32MinSizeCount, HI_U32 u32Flip, HI_U32 u32Clip,
                     HI_U32 u32ArCount, const HI_FLOAT* pf32AspectRatio, HI_FLOAT f32StepW, HI_FLOAT f32StepH,
                     HI_FLOAT f32Offset, const HI_S32* ps32Variance, HI_S32* ps32Out)
{
    const HI_U64 u64Ratios = RatioCount(u32ArCount, u32Flip);
    const HI_U64 u64Cells = static_cast<HI_U64>(u32FmWidth) * u32FmHeight;
    HI_S32* ps32Box = ps32Out;
    for (HI_U32 y = 0; y < u32FmHeight; ++y) {
        const HI_FLOAT f32Cy = (static_cast<HI_FLOAT>(y) + f32Offset) * f32StepH;
        for (HI_U32 x = 0; x < u32FmWidth; ++x) {
            const HI_FLOAT f32Cx = (static_cast<HI_FLOAT>(x) + f32Offset) * f32StepW;
            for (HI_U64 t = 0; t < u64Ratios; ++t) {
                HI_FLOAT f32Ratio = 2.0f;
                if (t > 0) {
                    const HI_U64 u = t - 1u;
                    // With flip set, each given ratio fills two slots: u = 0 uses the first ratio,
                    // u = 1 its inverse and u = 2 the second ratio.
                    if (u32Flip != 0) {
                        f32Ratio = pf32AspectRatio[u / 2u];
                        if ((u & 1u) != 0) {
                            f32Ratio = 1.0f / f32Ratio;
                        }
                    } else {
                        f32Ratio = pf32AspectRatio[u];
                    }
                }
                // Splitting the ratio through its root keeps the area at the square of the minimum
                // size. Size 16 with ratio 2 gives about 22.6 x 11.3, so the first cell at step 4,
                // centred on (2, 2), spans x from about -9.3 to 13.3 before conversion to
                // integers. Negative corners remain unless clip is set.
                const HI_FLOAT f32Root = std::sqrt(f32Ratio);
                const HI_FLOAT f32BoxW = f32Root * f32MinSize;
                const HI_FLOAT f32BoxH = f32MinSize / f32Root;
                ps32Box[0] = SvpTruncToS32(f32Cx - f32BoxW * 0.5f);
                ps32Box[1] = SvpTruncToS32(f32Cy - f32BoxH * 0.5f);
                ps32Box[2] = SvpTruncToS32(f32BoxW * 0.5f + f32Cx);
                ps32Box[3] = SvpTruncToS32(f32BoxH * 0.5f + f32Cy);
                ps32Box += 4;
            }
        }
    }
    if (u32Clip != 0) {
        const HI_S32 s32MaxX = u32InWidth > INT_MAX ? INT_MAX : static_cast<HI_S32>(u32InWidth);
        const HI_S32 s32MaxY = u32InHeight > INT_MAX ? INT_MAX : static_cast<HI_S32>(u32InHeight);
        // At this point ps32Box marks the end of the boxes, so clipping must come before the
        // variances are appended; otherwise they would be clamped as if they were coordinates.
        for (HI_S32* p = ps32Out; p < ps32Box; p += 4) {
            p[0] = ClampInt(p[0], 0, s32MaxX);
            p[1] = ClampInt(p[1], 0, s32MaxY);
            p[2] = ClampInt(p[2], 0, s32MaxX);
            p[3] = ClampInt(p[3], 0, s32MaxY);
        }
    }
    const HI_U64 u64VarEntries = u64Cells * u64Ratios * u32MinSizeCount;
    for (HI_U64 i = 0; i < u64VarEntries; ++i) {
        ps32Box[0] = ps32Variance[0];
        ps32Box[1] = ps32Variance[1];
        ps32Box[2] = ps32Variance[2];
        ps32Box[3] = ps32Variance[3];
        ps32Box += 4;
    }
    return 0;
}

// For each class from 1 on: collect the priors above the candidate threshold, sort by score,
// decode the best top-K, suppress overlaps and write the survivors to the class's own slots. A
// limit over all classes together follows. Class 0 is never decoded and its count stays 0. Returns
// -1 when a sort fails.
HI_S32 ssd_detection_out(HI_U32 u32LayerCount, HI_S32 s32ConfThresh, HI_U32 u32ClassCount, HI_U32 u32TopK,
                         HI_U32 u32KeepTopK, HI_S32 s32NmsThresh, const HI_U32* pu32LocSize,
                         const HI_S32* ps32LocData, HI_S32* const* pps32PriorData, const HI_S32* ps32ConfData,
                         HI_VOID* pvWorkArea, HI_S32* ps32DstScore, HI_S32* ps32DstBbox, HI_U32* pu32ClassRoiNum)
{
    HI_U64 n = 0;
    for (HI_U32 l = 0; l < u32LayerCount; ++l) {
        n += pu32LocSize[l] / 4u;
    }
    /* Scratch: n x 16 bytes left alone, the candidates, the keep-top-K
     * records, then the sort stack. */
    BoxRecord* pstCand = reinterpret_cast<BoxRecord*>(static_cast<HI_U8*>(pvWorkArea) + n * 16u);
    BoxRecord* pstKeep = pstCand + n;
    HI_S32* ps32Stack = reinterpret_cast<HI_S32*>(pstKeep + n);

    /* Every class starts empty, so a class that fails below hands on no
     * boxes of an earlier run. */
    for (HI_U32 c = 0; c < u32ClassCount; ++c) {
        pu32ClassRoiNum[c] = 0;
    }
    HI_U64 u64Total = 0;
    for (HI_U32 c = 1; c < u32ClassCount; ++c) {
        HI_U64 u64Cand = 0;
        for (HI_U64 j = 0; j < n; ++j) {
            /* Blocks without a candidate are passed over whole. */
            if (j % kScanBlock == 0) {
                // Skipping needs a full block, so the vector compare never reads past the last
                // score. With n = 20 and no candidates, priors 0 to 15 are skipped and 16 to 19
                // are tested one by one; with n = 16 the index reaches n and the check below ends
                // the scan.
                while (j + kScanBlock <= n && !AnyCandidate(ps32ConfData, j, u32ClassCount, c)) {
                    j += kScanBlock;
                }
                if (j >= n) {
                    break;
                }
            }
            const HI_S32 s32Score = ps32ConfData[j * u32ClassCount + c];
            if (s32Score > kCandidateThresh) {
                BoxRecord& rec = pstCand[u64Cand++];
                rec.x1 = 0;
                rec.y1 = 0;
                rec.x2 = 0;
                rec.y2 = 0;
                rec.score = s32Score;
                // The record has no index field, so the prior index travels in the suppression
                // field through the sort. DecodeCandidate reads it and clears it.
                rec.suppressed = static_cast<HI_S32>(j);
            }
        }
        /* A candidate list the stack cannot sort would pick the wrong top-K:
         * the class gives no boxes and the run is reported as failed. */
        if (SortBoxesByScore(pstCand, 0, static_cast<HI_S32>(u64Cand) - 1, ps32Stack) != 0) {
            ReportCheck(__LINE__);
            return -1;
        }
        // Cutting the sorted list before decoding limits the exponentials and the pairwise
        // suppression to the best candidates, and guarantees that a class fits its top_k output
        // slots.
        const HI_U64 u64Top = u64Cand < u32TopK ? u64Cand : u32TopK;
        for (HI_U64 k = 0; k < u64Top; ++k) {
            DecodeCandidate(&pstCand[k], u32LayerCount, pu32LocSize, ps32LocData, pps32PriorData);
        }
        NmsBoxesQ12(pstCand, static_cast<HI_U32>(u64Top), s32NmsThresh);
        HI_U32 u32Out = 0;
        for (HI_U64 k = 0; k < u64Top; ++k) {
            if (pstCand[k].suppressed == 0 && pstCand[k].score > s32ConfThresh) {
                WriteEntry(ps32DstScore, ps32DstBbox, static_cast<HI_U64>(c) * u32TopK + u32Out, pstCand[k]);
                ++u32Out;
            }
        }
        pu32ClassRoiNum[c] = u32Out;
        u64Total += u32Out;
    }

    // Applies when the classes together have more boxes than keep_top_k. The survivors are
    // gathered, sorted across classes and written back: with 130 boxes in class 1 and a limit of
    // 100, the 100 best remain.
    if (u64Total > u32KeepTopK) {
        /* The keep-top-K array has room for n records. */
        HI_U64 m = 0;
        for (HI_U32 c = 1; c < u32ClassCount; ++c) {
            for (HI_U32 k = 0; k < pu32ClassRoiNum[c] && m < n; ++k) {
                const HI_U64 idx = static_cast<HI_U64>(c) * u32TopK + k;
                const HI_S32* ps32Box = ps32DstBbox + idx * 4u;
                BoxRecord& rec = pstKeep[m++];
                rec.x1 = ps32Box[0];
                rec.y1 = ps32Box[1];
                rec.x2 = ps32Box[2];
                rec.y2 = ps32Box[3];
                rec.score = ps32DstScore[idx];
                // The suppression field is reused again, this time for the class, so that the
                // write-back can tell the sorted records apart.
                rec.suppressed = static_cast<HI_S32>(c);
            }
        }
        if (SortBoxesByScore(pstKeep, 0, static_cast<HI_S32>(m) - 1, ps32Stack) != 0) {
            ReportCheck(937);
            return -1;
        }
        const HI_U64 u64Keep = m < u32KeepTopK ? m : u32KeepTopK;
        // The output arrays can be overwritten in place because the records were copied to pstKeep
        // first. Walking them in sorted order keeps each class's scores descending, which
        // ssd_get_result_boxes relies on for its early stop.
        for (HI_U32 c = 1; c < u32ClassCount; ++c) {
            HI_U32 i = 0;
            for (HI_U64 k = 0; k < u64Keep; ++k) {
                if (pstKeep[k].suppressed == static_cast<HI_S32>(c)) {
                    WriteEntry(ps32DstScore, ps32DstBbox, static_cast<HI_U64>(c) * u32TopK + i, pstKeep[k]);
                    ++i;
                }
            }
            pu32ClassRoiNum[c] = i;
        }
    }
    return 0;
}

HI_VOID ssd_get_result_boxes(const SsdSoftwareParam* pstParam, const HI_S32* ps32DstScore,
                             const HI_S32* ps32DstBbox, const HI_U32* pu32ClassRoiNum,
                             SVP_SAMPLE_BOX_RESULT_INFO_S* pstResult, HI_U32* pu32BoxNum)
{
    HI_U32 u32Written = 0;
    // Zero is handled apart because the unsigned subtraction would wrap to 4294967295 and turn
    // into a limit of INT_MAX. For a 460-pixel input the largest x is 459.
    const HI_S32 s32MaxX = pstParam->in_width == 0
                               ? -1
                               : (pstParam->in_width - 1u > INT_MAX ? INT_MAX : static_cast<HI_S32>(pstParam->in_width - 1u));
    const HI_S32 s32MaxY = pstParam->in_height == 0
                               ? -1
                               : (pstParam->in_height - 1u > INT_MAX ? INT_MAX
                                                                      : static_cast<HI_S32>(pstParam->in_height - 1u));
    for (HI_U32 c = 1; c < pstParam->class_count; ++c) {
        // Capping the count at top_k keeps the loop inside this class's slots, since the next
        // class's scores follow directly.
        const HI_U32 u32Num = pu32ClassRoiNum[c] < pstParam->top_k ? pu32ClassRoiNum[c] : pstParam->top_k;
        const HI_U64 u64Base = static_cast<HI_U64>(c) * pstParam->top_k;
        for (HI_U32 k = 0; k < u32Num; ++k) {
            /* Scores are sorted: the first one below 0.5 ends the class. */
            const HI_FLOAT f32Score = static_cast<HI_FLOAT>(ps32DstScore[u64Base + k]) / 4096.0f;
            // A Q12 score of 2048 is exactly 0.5 and is kept, while 2047 ends the class. This
            // limit is much stricter than the candidate threshold of 600, which is about 0.15.
            if (f32Score < 0.5f) {
                break;
            }
            // With no result array the count stays 0, and a full array drops the remaining boxes
            // without an error.
            if (pstResult->pstBbox == nullptr || u32Written >= SVP_SAMPLE_MAX_RESULT_BOXES) {
                break;
            }
            const HI_S32* ps32Box = ps32DstBbox + (u64Base + k) * 4u;
            hiSVP_SAMPLE_BOX_S& box = pstResult->pstBbox[u32Written++];
            box.xmin = static_cast<HI_FLOAT>(ClampInt(ps32Box[0], 0, s32MaxX));
            box.ymin = static_cast<HI_FLOAT>(ClampInt(ps32Box[1], 0, s32MaxY));
            box.xmax = static_cast<HI_FLOAT>(ClampInt(ps32Box[2], 0, s32MaxX));
            box.ymax = static_cast<HI_FLOAT>(ClampInt(ps32Box[3], 0, s32MaxY));
            box.score = f32Score;
            box.class_index = c;
        }
    }
    *pu32BoxNum = u32Written;
}

/* ---------------------------------------------------------------- outside the detector path */

HI_S32 ssd_softmax_q12(const HI_S32* ps32Src, HI_S32* ps32Dst, HI_U32 u32Num)
{
    /* The maximum starts at 0, not at the first value. */
    HI_S32 s32Max = 0;
    for (HI_U32 i = 0; i < u32Num; ++i) {
        if (ps32Src[i] > s32Max) {
            s32Max = ps32Src[i];
        }
    }
    // The sum is 64-bit because many Q12 terms could exceed 32 bits, and the difference below is
    // widened for the same reason. For inputs 4096 and 0 the exponentials are 1 and about 0.37,
    // and the normalised results about 2994 and 1101. Rounding may leave the total slightly off
    // 4096.
    HI_S64 s64Sum = 0;
    for (HI_U32 i = 0; i < u32Num; ++i) {
        const double dArg = static_cast<double>(static_cast<HI_S64>(ps32Src[i]) - s32Max) / 4096.0;
        ps32Dst[i] = SvpTruncToS32(std::exp(dArg) * 4096.0);
        s64Sum += ps32Dst[i];
    }
    const HI_FLOAT f32Sum = static_cast<HI_FLOAT>(s64Sum);
    for (HI_U32 i = 0; i < u32Num; ++i) {
        ps32Dst[i] = SvpTruncToS32(static_cast<HI_FLOAT>(ps32Dst[i]) / f32Sum * 4096.0f);
    }
    return 0;
}

// Applies the softmax group by group and packs the results of all layers without gaps. Layer sizes
// count the values produced, not those passed over: six groups of output are read from input
// groups 0, 1, 2, 4, 5 and 6, so the source must reach further than the size suggests.
HI_S32 ssd_softmax_concat(HI_U32 u32GroupSize, const HI_U32* pu32LayerSizes, HI_U32 u32LayerCount,
                          const HI_S32* const* pps32Src, HI_S32* ps32Dst)
{
    HI_S32 s32Ret = 0;
    if (u32GroupSize == 0) {
        return s32Ret;
    }
    HI_S32* ps32Out = ps32Dst;
    for (HI_U32 l = 0; l < u32LayerCount; ++l) {
        const HI_S32* ps32In = pps32Src[l];
        const HI_U32 u32Groups = pu32LayerSizes[l] / u32GroupSize;
        for (HI_U32 g = 0; g < u32Groups; ++g) {
            s32Ret = ssd_softmax_q12(ps32In, ps32Out, u32GroupSize);
            ps32Out += u32GroupSize;
            /* After every third group the input skips one group. */
            ps32In += ((g + 1u) % 3u == 0u) ? 2u * static_cast<size_t>(u32GroupSize) : u32GroupSize;
        }
    }
    return s32Ret;
}

// Divides each value by the root of the summed squares over all channels at its position,
// multiplies by the channel's scale and stores the result with channels innermost. Returns -1 for
// an alignment other than 16 or 32, for planes that exceed the fixed working array, or when memory
// runs out.
HI_S32 ssd_normalize(const HI_S32* ps32Src, HI_S32* ps32Dst, const HI_FLOAT* pf32Scale, HI_U32 u32Chn,
                     HI_U32 u32Height, HI_U32 u32Width, HI_U32 u32Align)
{
    if (u32Align != 16 && u32Align != 32) {
        return -1;
    }
    // Row lengths in values, not bytes. A width of 9 is 36 bytes: aligned to 32 it takes 64 bytes
    // or 16 values, aligned to 16 it takes 48 bytes or 12 values. The source uses the first, the
    // scaled copy the second.
    const HI_U64 u64Row = (static_cast<HI_U64>(u32Width) * 4u + u32Align - 1u) / u32Align * u32Align / 4u;
    const HI_U64 u64Row16 = (static_cast<HI_U64>(u32Width) * 4u + 15u) / 16u * 4u;
    const HI_U64 u64Plane = u64Row * u32Height;
    const HI_U64 u64Plane16 = u64Row16 * u32Height;
    const HI_U64 u64WorkBytes = 40000000u;
    /* Squares of every plane, then one plane of norms, in the working array. */
    if ((static_cast<HI_U64>(u32Chn) + 1u) * u64Plane * 4u > u64WorkBytes) {
        return -1;
    }
    const HI_U64 u64ScaledBytes = static_cast<HI_U64>(u32Chn) * u64Plane16 * 4u * 10u;
    if (u64ScaledBytes > SIZE_MAX) {
        return -1;
    }
    HI_S32* ps32Sq = static_cast<HI_S32*>(std::malloc(u64WorkBytes));
    HI_S32* ps32Scaled = static_cast<HI_S32*>(std::malloc(u64ScaledBytes == 0 ? 1u : static_cast<size_t>(u64ScaledBytes)));
    // One allocation may have succeeded when the other failed, so both are released; freeing the
    // null one has no effect.
    if (ps32Sq == nullptr || ps32Scaled == nullptr) {
        std::free(ps32Sq);
        std::free(ps32Scaled);
        return -1;
    }
    HI_FLOAT* pf32Norm = reinterpret_cast<HI_FLOAT*>(ps32Sq + u64Plane * u32Chn);
    for (HI_U32 k = 0; k < u32Chn; ++k) {
        for (HI_U32 y = 0; y < u32Height; ++y) {
            for (HI_U32 x = 0; x < u32Width; ++x) {
                const HI_U64 i = k * u64Plane + y * u64Row + x;
                const HI_FLOAT v = static_cast<HI_FLOAT>(ps32Src[i]);
                // Dividing one factor by 4096 first keeps the square in Q12. Channel values 12288
                // and 16384 (3.0 and 4.0) store 36864 and 65536, which sum to 25 below and give a
                // norm of 5. With a scale of 1 the results are about 0.6 and 0.8 in Q12.
                ps32Sq[i] = SvpTruncToS32(v * (v / 4096.0f));
            }
        }
    }
    for (HI_U32 y = 0; y < u32Height; ++y) {
        for (HI_U32 x = 0; x < u32Width; ++x) {
            HI_FLOAT f32Sum = 0.0f;
            for (HI_U32 k = 0; k < u32Chn; ++k) {
                f32Sum += static_cast<HI_FLOAT>(ps32Sq[k * u64Plane + y * u64Row + x]) / 4096.0f;
            }
            // The small constant keeps the norm above zero, so a position where every channel is 0
            // yields 0 instead of a division by zero.
            pf32Norm[y * u64Row + x] = std::sqrt(1e-6f + f32Sum);
        }
    }
    /* The scaled planes are laid out with the 16-byte rows ssd_permute reads. */
    for (HI_U32 k = 0; k < u32Chn; ++k) {
        for (HI_U32 y = 0; y < u32Height; ++y) {
            for (HI_U32 x = 0; x < u32Width; ++x) {
                const HI_FLOAT v = static_cast<HI_FLOAT>(ps32Src[k * u64Plane + y * u64Row + x]);
                ps32Scaled[k * u64Plane16 + y * u64Row16 + x] =
                    SvpTruncToS32(v / pf32Norm[y * u64Row + x] * pf32Scale[k]);
            }
        }
    }
    ssd_permute(u32Chn, u32Height, u32Width, u32Width, u32Chn, ps32Scaled, ps32Dst);
    std::free(ps32Sq);
    std::free(ps32Scaled);
    return 0;
}

// Reorders planes of rows into one vector of channel values per position. Source rows and
// destination vectors are both padded to 16 bytes, so 3 channels occupy 4 values and the padding
// is left unwritten. Source and destination must not overlap, because values are written out of
// reading order.
HI_S32 ssd_permute(HI_U32 u32Chn, HI_U32 u32Height, HI_U32 u32Width, HI_U32 u32OutWidth, HI_U32 u32OutChn,
                   const HI_S32* ps32Src, HI_S32* ps32Dst)
{
    const HI_U64 u64Row = (static_cast<HI_U64>(u32Width) * 4u + 15u) / 16u * 4u;
    const HI_U64 u64Vec = (static_cast<HI_U64>(u32OutChn) * 4u + 15u) / 16u * 4u;
    /* The destination holds H x W2 vectors of N2 values: channels and
     * columns beyond them have nowhere to go. */
    const HI_U32 u32Chns = u32Chn < u32OutChn ? u32Chn : u32OutChn;
    const HI_U32 u32Cols = u32Width < u32OutWidth ? u32Width : u32OutWidth;
    for (HI_U32 k = 0; k < u32Chns; ++k) {
        for (HI_U32 y = 0; y < u32Height; ++y) {
            for (HI_U32 x = 0; x < u32Cols; ++x) {
                ps32Dst[(static_cast<HI_U64>(y) * u32OutWidth + x) * u64Vec + k] =
                    ps32Src[(static_cast<HI_U64>(k) * u32Height + y) * u64Row + x];
            }
        }
    }
    return 0;
}

/*
 * Integer box work of the detectors' decoders. The fixed-point exponential
 * and the softmax are in fixed_exp.cpp.
 */
#include "detectionCom.h"

#include <cstdio>
#include <cstring>

namespace {

/* Report of a failing element in the batch operations. */
void ReportCheck(HI_S32 s32Line)
{
    std::printf("%s %d CHECK error! cond = %d, do ret = %d\n", "nnie_lpr/detectionCom", s32Line, 0, -1);
}

/* 32-bit two's-complement arithmetic without signed overflow. */
inline HI_S32 SubS32(HI_S32 a, HI_S32 b)
{
    // Unsigned subtraction wraps modulo 2^32, so the lowest HI_S32 minus 1 gives 2147483647
    // instead of undefined behaviour.
    return static_cast<HI_S32>(static_cast<HI_U32>(a) - static_cast<HI_U32>(b));
}
inline HI_S32 AddS32(HI_S32 a, HI_S32 b)
{
    return static_cast<HI_S32>(static_cast<HI_U32>(a) + static_cast<HI_U32>(b));
}
inline HI_S32 MulS32(HI_S32 a, HI_S32 b)
{
    return static_cast<HI_S32>(static_cast<HI_U32>(a) * static_cast<HI_U32>(b));
}

/*
 * Whether intersection x 4096 > threshold x union for two records. The
 * products are taken in 64 bits: for boxes whose 32-bit products fit, the
 * answer is the 32-bit one; larger boxes (decoded from extreme deltas) get
 * the true comparison instead of a wrapped one. The last resort for products
 * beyond 64 bits is double precision, exact for everything below 2^53.
 */
bool OverlapAboveQ12(const BoxRecord& a, const BoxRecord& b, HI_S32 s32Thresh)
{
    // Corners are inclusive, hence the + 1: columns 0..9 and 5..14 share 9 - 5 + 1 = 5. Widening
    // the first operand makes the whole expression 64-bit.
    HI_S64 iw = static_cast<HI_S64>(a.x2 < b.x2 ? a.x2 : b.x2) - (a.x1 > b.x1 ? a.x1 : b.x1) + 1;
    HI_S64 ih = static_cast<HI_S64>(a.y2 < b.y2 ? a.y2 : b.y2) - (a.y1 > b.y1 ? a.y1 : b.y1) + 1;
    // Disjoint boxes give negative sides. Without the clamp, two negative sides would multiply
    // into a positive intersection.
    if (iw < 0) {
        iw = 0;
    }
    if (ih < 0) {
        ih = 0;
    }
    const HI_S64 wa = static_cast<HI_S64>(a.x2) - a.x1 + 1;
    const HI_S64 ha = static_cast<HI_S64>(a.y2) - a.y1 + 1;
    const HI_S64 wb = static_cast<HI_S64>(b.x2) - b.x1 + 1;
    const HI_S64 hb = static_cast<HI_S64>(b.y2) - b.y1 + 1;
    HI_S64 inter;
    HI_S64 areaA;
    HI_S64 areaB;
    HI_S64 uni;
    HI_S64 lhs;
    HI_S64 rhs;
    // Each builtin returns true on overflow, and && stops at the first one, so no product is used
    // unless all those before it fitted.
    if (!__builtin_mul_overflow(iw, ih, &inter) && !__builtin_mul_overflow(wa, ha, &areaA) &&
        !__builtin_mul_overflow(wb, hb, &areaB) && !__builtin_add_overflow(areaA, areaB, &uni) &&
        !__builtin_sub_overflow(uni, inter, &uni) && !__builtin_mul_overflow(inter, static_cast<HI_S64>(4096), &lhs) &&
        !__builtin_mul_overflow(static_cast<HI_S64>(s32Thresh), uni, &rhs)) {
        // The comparison is strict. Two 10 x 10 boxes shifted by 5 columns have intersection 50
        // and union 150, so the left side is 204800. Threshold 1365 gives 204750 and the answer is
        // true; 1366 gives 204900 and it is false.
        return lhs > rhs;
    }
    // The fallback starts again from the side lengths, because inter, areaA, areaB and uni may
    // hold wrapped or unset values here.
    const double dInter = static_cast<double>(iw) * static_cast<double>(ih);
    const double dUnion = static_cast<double>(wa) * static_cast<double>(ha) +
                          static_cast<double>(wb) * static_cast<double>(hb) - dInter;
    return dInter * 4096.0 > static_cast<double>(s32Thresh) * dUnion;
}

}  // namespace

/* ---------------------------------------------------------------- overlap, sort, NMS */

HI_S32 BoxOverlapInt(HI_S32 s32XMinA, HI_S32 s32YMinA, HI_S32 s32XMaxA, HI_S32 s32YMaxA, HI_S32 s32XMinB,
                     HI_S32 s32YMinB, HI_S32 s32XMaxB, HI_S32 s32YMaxB, HI_S32* ps32AreaSum,
                     HI_S32* ps32AreaInter)
{
    // Same inclusive-side formula as OverlapAboveQ12, but wrapping in 32 bits. NmsBoxesQ12 does
    // not go through this function, so changing one does not change the other.
    HI_S32 s32W = AddS32(SubS32(s32XMaxA < s32XMaxB ? s32XMaxA : s32XMaxB, s32XMinA > s32XMinB ? s32XMinA : s32XMinB), 1);
    HI_S32 s32H = AddS32(SubS32(s32YMaxA < s32YMaxB ? s32YMaxA : s32YMaxB, s32YMinA > s32YMinB ? s32YMinA : s32YMinB), 1);
    if (s32W < 0) {
        s32W = 0;
    }
    if (s32H < 0) {
        s32H = 0;
    }
    // The output called ps32AreaSum receives the union, not the plain sum: for two 10 x 10 boxes
    // with 50 common pixels it gets 100 + 100 - 50 = 150.
    const HI_S32 s32Inter = MulS32(s32W, s32H);
    const HI_S32 s32AreaA = MulS32(AddS32(SubS32(s32XMaxA, s32XMinA), 1), AddS32(SubS32(s32YMaxA, s32YMinA), 1));
    const HI_S32 s32AreaB = MulS32(AddS32(SubS32(s32XMaxB, s32XMinB), 1), AddS32(SubS32(s32YMaxB, s32YMinB), 1));
    *ps32AreaInter = s32Inter;
    *ps32AreaSum = SubS32(AddS32(s32AreaA, s32AreaB), s32Inter);
    return 0;
}

HI_S32 SwapBoxRecords(BoxRecord* pstA, BoxRecord* pstB)
{
    const BoxRecord stTmp = *pstA;
    *pstA = *pstB;
    *pstB = stTmp;
    return 0;
}

HI_S32 SortBoxesByScore(BoxRecord* pstRecords, HI_S32 s32Low, HI_S32 s32High, HI_S32* ps32Stack)
{
    // Index of the top pair on the stack, -1 when it is empty. Pair k occupies elements 2k and 2k
    // + 1, and the caller's array needs room for the full SVP_SAMPLE_SORT_STACK_PAIRS.
    HI_S32 s32Top = 0;
    ps32Stack[0] = s32Low;
    ps32Stack[1] = s32High;
    while (s32Top >= 0) {
        const HI_S32 lo = ps32Stack[2 * s32Top];
        const HI_S32 hi = ps32Stack[2 * s32Top + 1];
        --s32Top;
        /* A range of one record or none moves nothing; its pivot is not read,
         * so an empty range never touches the array. */
        if (lo >= hi) {
            continue;
        }
        HI_S32 i = lo;
        HI_S32 j = hi;
        // The pivot record itself travels with the swaps, sitting at i or at j in turn, until i
        // and j meet on its final place. Scores 5, 9, 3, 7 become 7, 9, 3, 5, then 7, 9, 5, 3, and
        // the pivot 5 rests at index 2.
        const HI_S32 s32Pivot = pstRecords[lo].score;
        while (i < j) {
            // Both scans stop on a score equal to the pivot, and the swap then moves i or j by
            // one, so runs of equal scores still end. Equal records may change their relative
            // order.
            while (i < j && pstRecords[j].score < s32Pivot) {
                --j;
            }
            if (i < j) {
                SwapBoxRecords(&pstRecords[i], &pstRecords[j]);
                ++i;
            }
            while (i < j && pstRecords[i].score > s32Pivot) {
                ++i;
            }
            if (i < j) {
                SwapBoxRecords(&pstRecords[i], &pstRecords[j]);
                --j;
            }
        }
        /* lo < hi here, so neither bound below can overflow. */
        if (i > lo + 1) {
            // The room is tested before the push, so a full stack returns -1 without writing past
            // its end.
            if (s32Top + 1 >= SVP_SAMPLE_SORT_STACK_PAIRS) {
                return -1;
            }
            ++s32Top;
            ps32Stack[2 * s32Top] = lo;
            ps32Stack[2 * s32Top + 1] = i - 1;
        }
        // The right part is pushed last and therefore handled first, while the left part waits
        // below it on the stack.
        if (i < hi - 1) {
            if (s32Top + 1 >= SVP_SAMPLE_SORT_STACK_PAIRS) {
                return -1;
            }
            ++s32Top;
            ps32Stack[2 * s32Top] = i + 1;
            ps32Stack[2 * s32Top + 1] = hi;
        }
    }
    return 0;
}

HI_S32 NmsBoxesQ12(BoxRecord* pstRecords, HI_U32 u32Num, HI_S32 s32NmsThresh)
{
    for (HI_U32 i = 0; i < u32Num; ++i) {
        // A record marked before the call neither suppresses others nor is compared. Any non-zero
        // value counts as marked.
        if (pstRecords[i].suppressed != 0) {
            continue;
        }
        /* The pass runs to its end with record i's box even once i is marked. */
        for (HI_U32 j = i + 1; j < u32Num; ++j) {
            if (pstRecords[j].suppressed != 0) {
                continue;
            }
            if (OverlapAboveQ12(pstRecords[i], pstRecords[j], s32NmsThresh)) {
                // After SortBoxesByScore the earlier record never scores lower, so the later one
                // is marked. Unsorted input also loses the lower-scored box of a pair, and on
                // equal scores the earlier record wins.
                if (pstRecords[i].score < pstRecords[j].score) {
                    pstRecords[i].suppressed = 1;
                } else {
                    pstRecords[j].suppressed = 1;
                }
            }
        }
    }
    return 0;
}

HI_S32 ClampInt(HI_S32 s32Value, HI_S32 s32Low, HI_S32 s32High)
{
    // The upper limit is applied first, so the lower one has the last word: value 5 with limits 0
    // and -1 becomes -1 and then 0. ClipBox relies on this for an empty image.
    const HI_S32 m = s32Value < s32High ? s32Value : s32High;
    return m > s32Low ? m : s32Low;
}

/* ---------------------------------------------------------------- the rest of the family */

HI_S32 FilterBoxesByScore(BoxRecord* pstRecords, HI_U32 u32Num, HI_U32 u32Unused, HI_S32 s32Thresh,
                          HI_U32* pu32OutNum)
{
    (void)u32Unused;
    // A zero threshold skips the compaction as well: records already marked stay where they are
    // and are included in the count.
    if (s32Thresh == 0) {
        *pu32OutNum = u32Num;
        return 0;
    }
    for (HI_U32 i = 0; i < u32Num; ++i) {
        // A score equal to the threshold is kept. Marks are only added here, so records marked
        // earlier are dropped by the second loop too.
        if (pstRecords[i].score < s32Thresh) {
            pstRecords[i].suppressed = 1;
        }
    }
    HI_U32 u32Kept = 0;
    for (HI_U32 i = 0; i < u32Num; ++i) {
        if (pstRecords[i].suppressed == 0) {
            if (u32Kept != i) {
                // u32Kept never exceeds i, so the copy cannot overwrite a record still to be read.
                // With marks 0, 1, 0 the third record moves to index 1 and the count is 2; the
                // slots past the count keep stale records.
                pstRecords[u32Kept] = pstRecords[i];
            }
            ++u32Kept;
        }
    }
    *pu32OutNum = u32Kept;
    return 0;
}

HI_S32 GenerateBaseAnchors(HI_FLOAT* pf32RatioAnchors, const HI_U32* pu32Ratios, HI_U32 u32RatioNum,
                           HI_FLOAT* pf32Anchors, const HI_U32* pu32Scales, HI_U32 u32ScaleNum,
                           const HI_U32* pu32BaseBox)
{
    // The base box has inclusive corners: 0, 0, 15, 15 gives width and height 16 and centre 7.5.
    const HI_FLOAT f32W = static_cast<HI_FLOAT>(pu32BaseBox[2] - pu32BaseBox[0] + 1u);
    const HI_FLOAT f32H = static_cast<HI_FLOAT>(pu32BaseBox[3] - pu32BaseBox[1] + 1u);
    const HI_FLOAT f32Cx = static_cast<HI_FLOAT>(pu32BaseBox[0]) + (f32W - 1.0f) * 0.5f;
    const HI_FLOAT f32Cy = static_cast<HI_FLOAT>(pu32BaseBox[1]) + (f32H - 1.0f) * 0.5f;
    for (HI_U32 r = 0; r < u32RatioNum; ++r) {
        const HI_FLOAT f32Ratio = static_cast<HI_FLOAT>(pu32Ratios[r]) / 4096.0f;
        // The ratio is height over width and must not be zero. The area is kept approximately: for
        // 16 x 16 and ratio 2048 (0.5), the width is round(22.63) = 23 and the height round(11.5)
        // = 12, giving the anchor -3.5, 2, 18.5, 13.
        const HI_FLOAT f32Ws = std::round(std::sqrt(f32W * f32H / f32Ratio));
        const HI_FLOAT f32Hs = std::round(f32Ws * f32Ratio);
        HI_FLOAT* pf32Out = pf32RatioAnchors + 4 * static_cast<size_t>(r);
        pf32Out[0] = f32Cx - (f32Ws - 1.0f) * 0.5f;
        pf32Out[1] = f32Cy - (f32Hs - 1.0f) * 0.5f;
        pf32Out[2] = f32Cx + (f32Ws - 1.0f) * 0.5f;
        pf32Out[3] = f32Cy + (f32Hs - 1.0f) * 0.5f;
    }
    // The second stage reads back the anchors stored above, so pf32RatioAnchors needs room for 4 *
    // u32RatioNum floats even if the caller only wants the scaled ones.
    for (HI_U32 r = 0; r < u32RatioNum; ++r) {
        const HI_FLOAT* pf32In = pf32RatioAnchors + 4 * static_cast<size_t>(r);
        const HI_FLOAT f32Wr = pf32In[2] - pf32In[0] + 1.0f;
        const HI_FLOAT f32Hr = pf32In[3] - pf32In[1] + 1.0f;
        const HI_FLOAT f32Cxr = pf32In[0] + (f32Wr - 1.0f) * 0.5f;
        const HI_FLOAT f32Cyr = pf32In[1] + (f32Hr - 1.0f) * 0.5f;
        for (HI_U32 s = 0; s < u32ScaleNum; ++s) {
            const HI_FLOAT f32Scale = static_cast<HI_FLOAT>(pu32Scales[s]) / 4096.0f;
            HI_FLOAT* pf32Out = pf32Anchors + 4 * (static_cast<size_t>(r) * u32ScaleNum + s);
            // Scaling keeps the centre: width 23 at scale 32768 (8.0) becomes 184, so x runs from
            // 7.5 - 91.5 = -84 to 99.
            pf32Out[0] = f32Cxr - (f32Wr * f32Scale - 1.0f) * 0.5f;
            pf32Out[1] = f32Cyr - (f32Hr * f32Scale - 1.0f) * 0.5f;
            pf32Out[2] = f32Cxr + (f32Wr * f32Scale - 1.0f) * 0.5f;
            pf32Out[3] = f32Cyr + (f32Hr * f32Scale - 1.0f) * 0.5f;
        }
    }
    return 0;
}

HI_S32 ShiftAnchorsOverGrid(HI_S32* ps32Boxes, const HI_FLOAT* pf32Anchors, HI_U32 u32Rows, HI_U32 u32Cols,
                            HI_U32 u32AnchorNum, HI_U32 u32ScaleQ12)
{
    // The grid step in pixels is the inverse of the Q12 scale, which must not be zero: 256 gives a
    // step of 16.
    const HI_FLOAT f32Stride = 4096.0f / static_cast<HI_FLOAT>(u32ScaleQ12);
    size_t idx = 0;
    for (HI_U32 y = 0; y < u32Rows; ++y) {
        // The shift is cut to whole pixels before the anchor is added, so a fractional step does
        // not leak into the sum: 12.288 becomes 12.
        const HI_FLOAT f32Sy = static_cast<HI_FLOAT>(SvpTruncToU32(static_cast<HI_FLOAT>(y) * f32Stride));
        for (HI_U32 x = 0; x < u32Cols; ++x) {
            const HI_FLOAT f32Sx = static_cast<HI_FLOAT>(SvpTruncToU32(static_cast<HI_FLOAT>(x) * f32Stride));
            for (HI_U32 a = 0; a < u32AnchorNum; ++a) {
                const HI_FLOAT* pf32A = pf32Anchors + 4 * static_cast<size_t>(a);
                // Box a of cell (y, x) lands at index (y * u32Cols + x) * u32AnchorNum + a, so the
                // output needs four integers for every anchor of every cell.
                ps32Boxes[idx + 0] = SvpTruncToS32(f32Sx + pf32A[0]);
                ps32Boxes[idx + 1] = SvpTruncToS32(f32Sy + pf32A[1]);
                ps32Boxes[idx + 2] = SvpTruncToS32(f32Sx + pf32A[2]);
                ps32Boxes[idx + 3] = SvpTruncToS32(f32Sy + pf32A[3]);
                idx += 4;
            }
        }
    }
    return 0;
}

HI_S32 BoxTransformQ12(BoxRecord* pstOut, const HI_S32* ps32Anchor, const HI_S32* ps32Deltas,
                       const HI_FLOAT* pf32Score)
{
    // The difference is taken in 64 bits, so corners at opposite ends of the 32-bit range do not
    // overflow before the conversion to float.
    const HI_FLOAT f32W = static_cast<HI_FLOAT>(static_cast<HI_S64>(ps32Anchor[2]) - ps32Anchor[0] + 1);
    const HI_FLOAT f32H = static_cast<HI_FLOAT>(static_cast<HI_S64>(ps32Anchor[3]) - ps32Anchor[1] + 1);
    const HI_S32 s32Cx = SvpTruncToS32(static_cast<HI_FLOAT>(ps32Anchor[0]) + f32W * 0.5f);
    const HI_S32 s32Cy = SvpTruncToS32(static_cast<HI_FLOAT>(ps32Anchor[1]) + f32H * 0.5f);
    // Centre deltas are Q12 fractions of the anchor's size. For an anchor spanning 0..15 the
    // centre is 8, and a delta of 1024 moves it by 0.25 * 16 to 12.
    const HI_S32 s32Pcx =
        SvpTruncToS32(static_cast<HI_FLOAT>(ps32Deltas[0]) / 4096.0f * f32W + static_cast<HI_FLOAT>(s32Cx));
    const HI_S32 s32Pcy =
        SvpTruncToS32(static_cast<HI_FLOAT>(ps32Deltas[1]) / 4096.0f * f32H + static_cast<HI_FLOAT>(s32Cy));
    // Size deltas are exponents: the anchor's side is multiplied by the exponential, then
    // truncated before it is halved.
    const HI_S32 s32Pw = SvpTruncToS32(f32W * FixedExpQ12(ps32Deltas[2]));
    const HI_S32 s32Ph = SvpTruncToS32(f32H * FixedExpQ12(ps32Deltas[3]));
    const HI_FLOAT f32HalfW = static_cast<HI_FLOAT>(s32Pw) * 0.5f;
    const HI_FLOAT f32HalfH = static_cast<HI_FLOAT>(s32Ph) * 0.5f;
    // The corners are truncated once more: centre 12 with width 15 gives 4.5 and 19.5, stored as 4
    // and 19.
    pstOut->x1 = SvpTruncToS32(static_cast<HI_FLOAT>(s32Pcx) - f32HalfW);
    pstOut->y1 = SvpTruncToS32(static_cast<HI_FLOAT>(s32Pcy) - f32HalfH);
    pstOut->x2 = SvpTruncToS32(static_cast<HI_FLOAT>(s32Pcx) + f32HalfW);
    pstOut->y2 = SvpTruncToS32(static_cast<HI_FLOAT>(s32Pcy) + f32HalfH);
    // The score becomes Q12, so 0.5 is stored as 2048, the scale that the thresholds of
    // FilterBoxesByScore are compared in.
    pstOut->score = SvpTruncToS32(*pf32Score * 4096.0f);
    // The mark is cleared, so an array reused from an earlier pass starts with no suppressed
    // boxes.
    pstOut->suppressed = 0;
    return 0;
}

HI_S32 BoxTransformQ12Batch(BoxRecord* pstOut, const HI_S32* ps32Anchors, const HI_S32* ps32Deltas,
                            const HI_FLOAT* pf32Scores, HI_U32 u32Num)
{
    for (HI_U32 i = 0; i < u32Num; ++i) {
        const size_t k = static_cast<size_t>(i);
        // Boxes and deltas advance by four values per record and scores by two. Record 2 reads
        // anchors and deltas from element 8 and its score from element 5.
        if (BoxTransformQ12(&pstOut[k], ps32Anchors + 4 * k, ps32Deltas + 4 * k, pf32Scores + 2 * k + 1) != 0) {
            ReportCheck(450);
            return -1;
        }
    }
    return 0;
}

HI_S32 BoxTransformFloat(BoxRecordF* pstOut, const HI_FLOAT* pf32Anchor, const HI_FLOAT* pf32Deltas,
                         const HI_FLOAT* pf32Score)
{
    const HI_FLOAT f32W = pf32Anchor[2] - pf32Anchor[0] + 1.0f;
    const HI_FLOAT f32H = pf32Anchor[3] - pf32Anchor[1] + 1.0f;
    const HI_FLOAT f32Cx = pf32Anchor[0] + f32W * 0.5f;
    const HI_FLOAT f32Cy = pf32Anchor[1] + f32H * 0.5f;
    const HI_FLOAT f32Pcx = pf32Deltas[0] / 4096.0f * f32W + f32Cx;
    const HI_FLOAT f32Pcy = pf32Deltas[1] / 4096.0f * f32H + f32Cy;
    // The deltas are floats but still in Q12 units. Only the two size deltas are truncated,
    // because the exponential is given an integer; the centre deltas keep their fraction.
    const HI_FLOAT f32Pw = FixedExpQ12(SvpTruncToS32(pf32Deltas[2])) * f32W;
    const HI_FLOAT f32Ph = FixedExpQ12(SvpTruncToS32(pf32Deltas[3])) * f32H;
    pstOut->x1 = f32Pcx - f32Pw * 0.5f;
    pstOut->y1 = f32Pcy - f32Ph * 0.5f;
    pstOut->x2 = f32Pw * 0.5f + f32Pcx;
    pstOut->y2 = f32Ph * 0.5f + f32Pcy;
    pstOut->score = *pf32Score * 4096.0f;
    pstOut->suppressed = 0;
    return 0;
}

namespace {
/* Highest index of a [0, size - 1] clamp: -1 for size 0, so the clamp gives 0. */
HI_S32 LastIndex(HI_U32 u32Size)
{
    // Widening first keeps size 0 from wrapping to a huge unsigned value. Sizes beyond the HI_S32
    // range are capped at INT_MAX.
    const HI_S64 s64Last = static_cast<HI_S64>(u32Size) - 1;
    return s64Last > INT_MAX ? INT_MAX : static_cast<HI_S32>(s64Last);
}
}  // namespace

HI_S32 ClipBox(BoxRecord* pstRecord, HI_U32 u32Width, HI_U32 u32Height)
{
    const HI_S32 s32MaxX = LastIndex(u32Width);
    const HI_S32 s32MaxY = LastIndex(u32Height);
    // Each corner is clamped separately, so a box outside the image collapses onto its border: x
    // from 700 to 720 at width 640 becomes 639 to 639, one pixel wide. Clipping before
    // FilterSmallBoxes lets that filter mark such remains.
    pstRecord->x1 = ClampInt(pstRecord->x1, 0, s32MaxX);
    pstRecord->y1 = ClampInt(pstRecord->y1, 0, s32MaxY);
    pstRecord->x2 = ClampInt(pstRecord->x2, 0, s32MaxX);
    pstRecord->y2 = ClampInt(pstRecord->y2, 0, s32MaxY);
    return 0;
}

HI_S32 ClipBoxes(BoxRecord* pstRecords, HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Num)
{
    for (HI_U32 i = 0; i < u32Num; ++i) {
        if (ClipBox(&pstRecords[i], u32Width, u32Height) != 0) {
            ReportCheck(507);
            return -1;
        }
    }
    return 0;
}

HI_S32 MarkSmallBox(BoxRecord* pstRecord, HI_U32 u32MinWidth, HI_U32 u32MinHeight)
{
    /* Sizes as unsigned values: an inverted box counts as very large. */
    const HI_U32 u32W = static_cast<HI_U32>(pstRecord->x2) - static_cast<HI_U32>(pstRecord->x1) + 1u;
    const HI_U32 u32H = static_cast<HI_U32>(pstRecord->y2) - static_cast<HI_U32>(pstRecord->y1) + 1u;
    // One short side is enough to mark the box, and a side equal to the minimum passes. For x1 =
    // 10 and x2 = 5 the width wraps to 4294967292, so this test does not catch inverted boxes of
    // that kind.
    if (u32W < u32MinWidth || u32H < u32MinHeight) {
        pstRecord->suppressed = 1;
    }
    return 0;
}

HI_S32 FilterSmallBoxes(BoxRecord* pstRecords, HI_U32 u32MinWidth, HI_U32 u32MinHeight, HI_U32 u32Num)
{
    for (HI_U32 i = 0; i < u32Num; ++i) {
        // Records are only marked, not moved, so indices stay valid; PackDetections later leaves
        // the marked ones out.
        if (MarkSmallBox(&pstRecords[i], u32MinWidth, u32MinHeight) != 0) {
            ReportCheck(536);
            return -1;
        }
    }
    return 0;
}

HI_S32 DetectionComStub(void)
{
    return 0;
}

HI_S32 PackDetections(HI_S32* ps32Boxes, HI_U32* pu32OutNum, HI_U32 u32Max, const BoxRecord* pstRecords,
                      HI_U32 u32Num)
{
    HI_U32 u32Written = 0;
    for (HI_U32 i = 0; i < u32Num; ++i) {
        /* Checked before each write: the output has room for u32Max boxes,
         * and a maximum of 0 writes nothing. */
        if (u32Written >= u32Max) {
            break;
        }
        // Records are taken in array order, so when u32Max cuts the list short, score-sorted input
        // keeps its best boxes. Scores are not written to the output.
        if (pstRecords[i].suppressed == 0) {
            HI_S32* ps32Out = ps32Boxes + 4 * static_cast<size_t>(u32Written);
            // The shift multiplies by 4096 and is done unsigned so that negative coordinates are
            // well defined: -3 becomes -12288. Coordinates from -524288 to 524287 fit; beyond that
            // the upper bits are lost.
            ps32Out[0] = static_cast<HI_S32>(static_cast<HI_U32>(pstRecords[i].x1) << 12);
            ps32Out[1] = static_cast<HI_S32>(static_cast<HI_U32>(pstRecords[i].y1) << 12);
            ps32Out[2] = static_cast<HI_S32>(static_cast<HI_U32>(pstRecords[i].x2) << 12);
            ps32Out[3] = static_cast<HI_S32>(static_cast<HI_U32>(pstRecords[i].y2) << 12);
            ++u32Written;
        }
    }
    *pu32OutNum = u32Written;
    return 0;
}

HI_S32 PrintDivider(HI_S32 s32Flag)
{
    if (s32Flag != 0) {
        std::printf("==============================================================================\n");
    }
    return 0;
}

/*
 * Integer box work of the detectors' CPU decoders (overlap, a quick sort
 * without recursion, Q12 non-maximum suppression, clamps, anchors, box
 * transforms, filters, packing); the fixed-point exponential of Q12
 * network outputs and the float softmax come with it from fixed_exp.h.
 *
 * Every operation works in place on caller-owned arrays and allocates
 * nothing; counts, indices and array sizes are the caller's to get right.
 */
#ifndef DETECTION_COM_H
#define DETECTION_COM_H

#include <climits>
#include <cmath>

#include "fixed_exp.h"
#include "svp_platform.h"
#include "svp_convert.h"

/* Room of the quick sort's stack: index pairs (low, high) of two s32 each. */
#define SVP_SAMPLE_SORT_STACK_PAIRS 50000
#define SVP_SAMPLE_SORT_STACK_BYTES (SVP_SAMPLE_SORT_STACK_PAIRS * 2 * 4)

/* One candidate box; coordinates are inclusive pixels, the score is Q12.
 * `suppressed` is 0/1 for the suppression; callers also use it as a tag. */
typedef struct hiBoxRecord {
    HI_S32 x1;
    HI_S32 y1;
    HI_S32 x2;
    HI_S32 y2;
    HI_S32 score;
    HI_S32 suppressed;
} BoxRecord;

/* Single-precision variant written by BoxTransformFloat. */
typedef struct hiBoxRecordF {
    HI_FLOAT x1;
    HI_FLOAT y1;
    HI_FLOAT x2;
    HI_FLOAT y2;
    HI_FLOAT score;
    HI_S32 suppressed;
} BoxRecordF;

/* ---- operations of the detector path ---- */

/* Union and intersection areas of two inclusive boxes, in 32-bit
 * two's-complement arithmetic. Returns 0. */
HI_S32 BoxOverlapInt(HI_S32 s32XMinA, HI_S32 s32YMinA, HI_S32 s32XMaxA, HI_S32 s32YMaxA, HI_S32 s32XMinB,
                     HI_S32 s32YMinB, HI_S32 s32XMaxB, HI_S32 s32YMaxB, HI_S32* ps32AreaSum,
                     HI_S32* ps32AreaInter);

/* Exchanges all six fields. Returns 0. */
HI_S32 SwapBoxRecords(BoxRecord* pstA, BoxRecord* pstB);

/* Sorts records low..high (inclusive) by score, highest first, using the
 * caller's stack of SVP_SAMPLE_SORT_STACK_PAIRS pairs. Returns 0, or -1 when
 * the stack is exhausted (the records are then partly sorted). */
HI_S32 SortBoxesByScore(BoxRecord* pstRecords, HI_S32 s32Low, HI_S32 s32High, HI_S32* ps32Stack);

/* Marks `suppressed` on records that overlap an earlier-kept record by more
 * than the Q12 ratio s32NmsThresh. Returns 0. */
HI_S32 NmsBoxesQ12(BoxRecord* pstRecords, HI_U32 u32Num, HI_S32 s32NmsThresh);

/* The value limited to [low, high]; low wins when low > high. */
HI_S32 ClampInt(HI_S32 s32Value, HI_S32 s32Low, HI_S32 s32High);

/* ---- further operations of the family ---- */

/* With a non-zero threshold: marks records scored below it, then moves the
 * unmarked ones to the front in order; *pu32OutNum is their number (u32Num
 * with a zero threshold). u32Unused is not read. Returns 0. */
HI_S32 FilterBoxesByScore(BoxRecord* pstRecords, HI_U32 u32Num, HI_U32 u32Unused, HI_S32 s32Thresh,
                          HI_U32* pu32OutNum);

/* Anchors of a base box: one per ratio (pf32RatioAnchors), then one per ratio
 * and scale, ratio-major (pf32Anchors). Ratios and scales are Q12. */
HI_S32 GenerateBaseAnchors(HI_FLOAT* pf32RatioAnchors, const HI_U32* pu32Ratios, HI_U32 u32RatioNum,
                           HI_FLOAT* pf32Anchors, const HI_U32* pu32Scales, HI_U32 u32ScaleNum,
                           const HI_U32* pu32BaseBox);

/* Every anchor shifted to every grid cell, row-major then anchor order. */
HI_S32 ShiftAnchorsOverGrid(HI_S32* ps32Boxes, const HI_FLOAT* pf32Anchors, HI_U32 u32Rows, HI_U32 u32Cols,
                            HI_U32 u32AnchorNum, HI_U32 u32ScaleQ12);

/* One anchor moved by Q12 deltas, with the fixed-point exponential. */
HI_S32 BoxTransformQ12(BoxRecord* pstOut, const HI_S32* ps32Anchor, const HI_S32* ps32Deltas,
                       const HI_FLOAT* pf32Score);

/* BoxTransformQ12 for each index, with the second float of score pair i. */
HI_S32 BoxTransformQ12Batch(BoxRecord* pstOut, const HI_S32* ps32Anchors, const HI_S32* ps32Deltas,
                            const HI_FLOAT* pf32Scores, HI_U32 u32Num);

/* BoxTransformQ12 in single precision without truncation. */
HI_S32 BoxTransformFloat(BoxRecordF* pstOut, const HI_FLOAT* pf32Anchor, const HI_FLOAT* pf32Deltas,
                         const HI_FLOAT* pf32Score);

/* x to [0, width - 1], y to [0, height - 1]. */
HI_S32 ClipBox(BoxRecord* pstRecord, HI_U32 u32Width, HI_U32 u32Height);
HI_S32 ClipBoxes(BoxRecord* pstRecords, HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Num);

/* Marks boxes narrower or lower than the minimum. */
HI_S32 MarkSmallBox(BoxRecord* pstRecord, HI_U32 u32MinWidth, HI_U32 u32MinHeight);
HI_S32 FilterSmallBoxes(BoxRecord* pstRecords, HI_U32 u32MinWidth, HI_U32 u32MinHeight, HI_U32 u32Num);

HI_S32 DetectionComStub(void);

/* Unmarked records' boxes, shifted to Q12, into ps32Boxes (room for u32Max
 * boxes); *pu32OutNum is the number written. */
HI_S32 PackDetections(HI_S32* ps32Boxes, HI_U32* pu32OutNum, HI_U32 u32Max, const BoxRecord* pstRecords,
                      HI_U32 u32Num);

/* A line of 78 '=' on standard output when the flag is non-zero. */
HI_S32 PrintDivider(HI_S32 s32Flag);

/* FixedExpQ12, SVP_NNIE_SoftMax and SoftMaxInGroups: fixed_exp.h (included above). */

#endif /* DETECTION_COM_H */

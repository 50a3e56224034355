/*
 * CPU half of the plate detector (an SSD-type net): parameter set, prior
 * boxes of the six feature-map layers, detection output over the NNIE's Q12
 * location and class-score tensors, and the result boxes.
 *
 * All working memory lies in the one SSD assist buffer the caller allocates
 * per detector run, sized with ssd_prior_box_bytes (layers 0-5) and
 * ssd_detection_scratch_bytes; the decoder allocates nothing.
 */
#ifndef SSD_SOFTWARE_H
#define SSD_SOFTWARE_H

#include "concat_SvpSampleCom.h"
#include "detectionCom.h"
#include "svp_platform.h"

#define SSD_LAYER_NUM 6
#define SSD_OUT_BLOB_NUM 12
/* hiSVP_SAMPLE_BOX_S, the result record and SVP_SAMPLE_MAX_RESULT_BOXES are
 * the sample layer's (svp_sample_records.h, through concat_SvpSampleCom.h). */

/* Parameters and per-image pointers of one detector run. Per-layer fields
 * have one entry per layer, layer 0 first. Thresholds and variances are Q12. */
typedef struct SsdSoftwareParam {
    HI_U32 fm_width[SSD_LAYER_NUM];
    HI_U32 fm_height[SSD_LAYER_NUM];
    HI_U32 in_width;
    HI_U32 in_height;
    HI_FLOAT min_size[SSD_LAYER_NUM];
    HI_U32 min_size_count;
    HI_U32 flip;
    HI_U32 clip;
    HI_U32 ar_count[SSD_LAYER_NUM];
    HI_FLOAT aspect_ratio[SSD_LAYER_NUM][2];
    HI_FLOAT step_w[SSD_LAYER_NUM];
    HI_FLOAT step_h[SSD_LAYER_NUM];
    HI_FLOAT offset;
    HI_S32 variance[4];
    HI_S32* prior_data[SSD_LAYER_NUM + 1];
    HI_U32 conf_size[SSD_LAYER_NUM];
    HI_U32 layer_count;
    HI_U32 conf_copy_rows;
    HI_U32 conf_copy_classes;
    HI_U32 prior_count;
    HI_S32* conf_data;
    HI_S32* out_data[SSD_OUT_BLOB_NUM];
    HI_S32* loc_data;
    HI_VOID* work_area;
    HI_U32 loc_size[SSD_LAYER_NUM];
    HI_S32 conf_threshold;
    HI_U32 class_count;
    HI_U32 top_k;
    HI_U32 keep_top_k;
    HI_S32 nms_threshold;
} SsdSoftwareParam;

/* What the prior blocks are made from: every parameter ssd_prior_box reads,
 * for all six layers. Two parameter sets with equal keys (bit for bit) give
 * equal prior blocks. */
typedef struct SsdPriorKey {
    HI_U32 fm_width[SSD_LAYER_NUM];
    HI_U32 fm_height[SSD_LAYER_NUM];
    HI_U32 in_width;
    HI_U32 in_height;
    HI_FLOAT min_size[SSD_LAYER_NUM];
    HI_U32 min_size_count;
    HI_U32 flip;
    HI_U32 clip;
    HI_U32 ar_count[SSD_LAYER_NUM];
    HI_FLOAT aspect_ratio[SSD_LAYER_NUM][2];
    HI_FLOAT step_w[SSD_LAYER_NUM];
    HI_FLOAT step_h[SSD_LAYER_NUM];
    HI_FLOAT offset;
    HI_S32 variance[4];
} SsdPriorKey;

/* The six prior blocks of one parameter set, kept from one detector run to
 * the next: they depend only on the key, not on the network's outputs. The
 * owner starts it zeroed and gives it back with ssd_prior_cache_release. */
typedef struct SsdPriorCache {
    SsdPriorKey key;
    HI_S32* blocks;                          /* heap, the six blocks in layer order; null when empty */
    HI_S32* prior_data[SSD_LAYER_NUM + 1];   /* start of each block, and the end */
} SsdPriorCache;

/* The cached prior blocks for the parameter set, made (or made again, when
 * the parameters differ from the ones they were made from) as needed.
 * Returns the start of each block and the end, as ssd_run_result places them
 * in the assist buffer; null when the blocks cannot be allocated. */
HI_S32* const* ssd_prior_cache_blocks(SsdPriorCache* pstCache, const SsdSoftwareParam* pstParam);

/* Gives back the cache's blocks; the cache is empty afterwards. */
HI_VOID ssd_prior_cache_release(SsdPriorCache* pstCache);

/* Fills the plate detector's parameters from the size of the net's source
 * blob 0. An input so large that the assist buffer could not be sized in 31
 * bits gets empty feature maps (no priors, no boxes). */
HI_VOID ssd_set_sfd_param(SsdSoftwareParam* pstParam, const SVP_NNIE_ONE_SEG_DET_S* pstNet);

/* Bytes of layer u32Layer's prior block in the assist buffer (0 past the
 * last layer). */
HI_U32 ssd_prior_box_bytes(const SsdSoftwareParam* pstParam, HI_U32 u32Layer);

/* Bytes of the detection scratch. */
HI_U32 ssd_detection_scratch_bytes(const SsdSoftwareParam* pstParam);

/* Decodes every image of the net's destination blobs with the net's assist
 * buffer: boxes into pstResult's array, their number into pu32BoxNum[i]
 * (room for the source blob 0's u32Num entries). */
HI_VOID ssd_get_result(const SVP_NNIE_ONE_SEG_DET_S* pstNet, SsdSoftwareParam* pstParam,
                       SVP_SAMPLE_BOX_RESULT_INFO_S* pstResult, HI_U32* pu32BoxNum);

/* ssd_get_result with the prior blocks taken from pstPriors (made there on
 * the first run and whenever the parameters change) instead of being built
 * in the assist buffer for every image. The assist buffer keeps its layout;
 * its prior region is then not written. A null cache, or one whose blocks
 * cannot be allocated, builds them in the assist buffer. */
HI_VOID ssd_get_result_cached(const SVP_NNIE_ONE_SEG_DET_S* pstNet, SsdSoftwareParam* pstParam,
                              SsdPriorCache* pstPriors, SVP_SAMPLE_BOX_RESULT_INFO_S* pstResult,
                              HI_U32* pu32BoxNum);

/* Prior blocks of the six layers from ps32PriorBase on, then the detection
 * output into the three output arrays. Returns 0. */
HI_S32 ssd_run_result(SsdSoftwareParam* pstParam, HI_S32* ps32DstScore, HI_S32* ps32DstBbox,
                      HI_U32* pu32ClassRoiNum, HI_S32* ps32PriorBase);

/* One layer's prior block: a box per aspect ratio and cell, then the
 * variances of every prior. Returns 0. */
HI_S32 ssd_prior_box(HI_U32 u32FmWidth, HI_U32 u32FmHeight, HI_U32 u32InWidth, HI_U32 u32InHeight,
                     HI_FLOAT f32MinSize, HI_U32 u32MinSizeCount, HI_U32 u32Flip, HI_U32 u32Clip,
                     HI_U32 u32ArCount, const HI_FLOAT* pf32AspectRatio, HI_FLOAT f32StepW, HI_FLOAT f32StepH,
                     HI_FLOAT f32Offset, const HI_S32* ps32Variance, HI_S32* ps32Out);

/* Candidates, sort, top-K, decoding, NMS and keep-top-K over all layers.
 * Returns 0, or -1 when a sort runs out of stack. */
HI_S32 ssd_detection_out(HI_U32 u32LayerCount, HI_S32 s32ConfThresh, HI_U32 u32ClassCount, HI_U32 u32TopK,
                         HI_U32 u32KeepTopK, HI_S32 s32NmsThresh, const HI_U32* pu32LocSize,
                         const HI_S32* ps32LocData, HI_S32* const* pps32PriorData, const HI_S32* ps32ConfData,
                         HI_VOID* pvWorkArea, HI_S32* ps32DstScore, HI_S32* ps32DstBbox, HI_U32* pu32ClassRoiNum);

/* One image's output arrays into result boxes, clamped to the input size. */
HI_VOID ssd_get_result_boxes(const SsdSoftwareParam* pstParam, const HI_S32* ps32DstScore,
                             const HI_S32* ps32DstBbox, const HI_U32* pu32ClassRoiNum,
                             SVP_SAMPLE_BOX_RESULT_INFO_S* pstResult, HI_U32* pu32BoxNum);

/* ---- operations of the family outside the detector path ---- */

/* Softmax of u32Num Q12 values into Q12 outputs. Returns 0. */
HI_S32 ssd_softmax_q12(const HI_S32* ps32Src, HI_S32* ps32Dst, HI_U32 u32Num);

/* Softmax over the groups of every layer. Returns the last softmax's status. */
HI_S32 ssd_softmax_concat(HI_U32 u32GroupSize, const HI_U32* pu32LayerSizes, HI_U32 u32LayerCount,
                          const HI_S32* const* pps32Src, HI_S32* ps32Dst);

/* L2 normalisation across u32Chn planes of Q12 values (rows padded to
 * u32Align bytes, 16 or 32), then ssd_permute into ps32Dst. Returns 0, or -1
 * for another alignment, planes too large for the working array, or a failed
 * allocation. */
HI_S32 ssd_normalize(const HI_S32* ps32Src, HI_S32* ps32Dst, const HI_FLOAT* pf32Scale, HI_U32 u32Chn,
                     HI_U32 u32Height, HI_U32 u32Width, HI_U32 u32Align);

/* Planes (rows padded to 16 bytes) into pixel vectors of u32OutChn values
 * padded to 16 bytes. Returns 0. */
HI_S32 ssd_permute(HI_U32 u32Chn, HI_U32 u32Height, HI_U32 u32Width, HI_U32 u32OutWidth, HI_U32 u32OutChn,
                   const HI_S32* ps32Src, HI_S32* ps32Dst);

#endif /* SSD_SOFTWARE_H */

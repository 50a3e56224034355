/*
 * Forward-and-wait for the plate detector and the character reader, and the
 * glue between their outputs and the CPU decoders.
 */
#include "concat_SvpSampleDetectionOneSeg.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "concat_SvpSampleNetCom.h"
#include "plate_ocr.h"

/* Path this file's error lines name. */
static const char* const kSrcPath = "nnie_lpr/concat_SvpSampleDetectionOneSeg";

/* Sleep between two completion queries while the NNIE answers busy. */
static const useconds_t kQueryPollMicroseconds = 100;

/* Forward of the record's model on astSrc, then the completion poll. */
static HI_S32 ForwardAndWait(SVP_NNIE_ONE_SEG_DET_S* pstNet, const SVP_SRC_BLOB_S* astSrc)
{
    SVP_NNIE_HANDLE hHandle = 0;
    HI_S32 s32Ret = HI_MPI_SVP_NNIE_Forward(&hHandle, astSrc, &pstNet->stModel, pstNet->astDst,
                                            &pstNet->stForwardCtrl, HI_TRUE);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcPath, __LINE__, true, "Error(%#x): CNN_Forward failed!", (unsigned)s32Ret);
        return s32Ret;
    }

    HI_BOOL bFinish = HI_FALSE;
    s32Ret = HI_MPI_SVP_NNIE_Query(pstNet->stForwardCtrl.enNnieId, hHandle, &bFinish, HI_TRUE);
    while (s32Ret == ERR_NNIE_BUSY) {
        usleep(kQueryPollMicroseconds);
        bFinish = HI_FALSE;
        s32Ret = HI_MPI_SVP_NNIE_Query(pstNet->stForwardCtrl.enNnieId, hHandle, &bFinish, HI_TRUE);
    }
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcPath, __LINE__, true, "Error(%#x): query failed!", (unsigned)s32Ret);
        return s32Ret;
    }
    return HI_SUCCESS;
}

HI_S32 SvpSampleCnnClassificationForword(SVP_NNIE_ONE_SEG_DET_S* pstNet)
{
    return ForwardAndWait(pstNet, pstNet->astSrc);
}

HI_S32 SvpSampleCnnForwardBlob(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_SRC_BLOB_S* pstSrc)
{
    return ForwardAndWait(pstNet, pstSrc);
}

HI_U32 SvpSampleSsdAssistSize(SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, const SsdSoftwareParam* pstParam)
{
    if (enNetType != SVP_SAMPLE_SSD) {
        return 0;
    }
    const HI_U32 u32Classes = pstParam->class_count;
    const HI_U32 u32TopK = pstParam->top_k;
    HI_U32 u32Size = u32Classes * u32TopK * 4u     /* scores */
                     + u32Classes * u32TopK * 16u  /* boxes */
                     + u32Classes * 4u;            /* counts */
    for (HI_U32 i = 0; i < 6; ++i) {
        u32Size += ssd_prior_box_bytes(pstParam, i);
    }
    u32Size += pstParam->conf_copy_rows * pstParam->conf_copy_classes * pstParam->prior_count * 4u;
    u32Size += ssd_detection_scratch_bytes(pstParam);
    return u32Size;
}

HI_S32 RemoveNestedBoxes(const std::vector<FaceInfo>& in, std::vector<FaceInfo>* out)
{
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        bool bInside = false;
        for (size_t j = 0; j < n && !bInside; ++j) {
            if (i == j) {
                continue;
            }
            /* Strict on all four edges: equal boxes, or a box sharing an edge
             * with a larger one, both survive; NaN compares false. */
            bInside = in[i].x1 > in[j].x1 && in[i].y1 > in[j].y1 && in[i].x2 < in[j].x2 && in[i].y2 < in[j].y2;
        }
        if (!bInside) {
            out->push_back(in[i]);
        }
    }
    return 0;
}

/* SvpSampleSsdGetBoxes with the prior blocks from pstPriors (null: built in
 * the assist buffer). */
static HI_S32 SsdGetBoxes(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType,
                          SsdSoftwareParam* pstParam, SsdPriorCache* pstPriors, std::vector<FaceInfo>* pstOut)
{
    /* The decoder fills one count per image of the destination blobs while the
     * counts are sized by the source images; room for the larger of the two
     * keeps both the decoder's writes and the reads below inside the array. */
    const HI_U32 u32SrcImages = pstNet->astSrc[0].u32Num;
    const HI_U32 u32DstImages = pstNet->astDst[0].u32Num;
    const HI_U32 u32CountNum = u32SrcImages > u32DstImages ? u32SrcImages : u32DstImages;
    HI_U32* pu32BoxNum = new (std::nothrow) HI_U32[u32CountNum == 0 ? 1 : u32CountNum]();
    if (pu32BoxNum == nullptr) {
        SvpSampleLogError(kSrcPath, __LINE__, true, "malloc p32BoxNum failure!");
        return HI_FAILURE;
    }

    /* Only the entries the decode writes are read (below each image's
     * count), so the array is not cleared first. */
    SVP_SAMPLE_BOX_S astBoxes[SVP_SAMPLE_MAX_RESULT_BOXES];
    SVP_SAMPLE_BOX_RESULT_INFO_S stResult = {};
    stResult.u32OriImHeight = pstNet->astSrc[0].u32Height;
    stResult.u32OriImWidth = pstNet->astSrc[0].u32Width;
    stResult.pstBbox = astBoxes;

    HI_S32 s32Ret = HI_SUCCESS;
    if (enNetType == SVP_SAMPLE_SSD) {
        ssd_get_result_cached(pstNet, pstParam, pstPriors, &stResult, pu32BoxNum);
    } else {
        printf("the netType is %d, out the range [%d, %d]", (int)enNetType, (int)SVP_SAMPLE_YOLO_V1,
               (int)SVP_SAMPLE_SSD);
        s32Ret = HI_FAILURE;
    }

    if (s32Ret == HI_SUCCESS) {
        /* Every image's boxes start at entry 0 of the one array. */
        std::vector<FaceInfo> vecBoxes;
        for (HI_U32 i = 0; i < u32DstImages; ++i) {
            const HI_U32 u32Num =
                pu32BoxNum[i] < SVP_SAMPLE_MAX_RESULT_BOXES ? pu32BoxNum[i] : SVP_SAMPLE_MAX_RESULT_BOXES;
            for (HI_U32 j = 0; j < u32Num; ++j) {
                FaceInfo stBox = {};
                stBox.x1 = astBoxes[j].xmin;
                stBox.y1 = astBoxes[j].ymin;
                stBox.x2 = astBoxes[j].xmax;
                stBox.y2 = astBoxes[j].ymax;
                stBox.score = astBoxes[j].score;
                vecBoxes.push_back(stBox);
            }
        }
        RemoveNestedBoxes(vecBoxes, pstOut);
    }

    delete[] pu32BoxNum;
    return s32Ret;
}

HI_S32 SvpSampleSsdGetBoxes(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType,
                            SsdSoftwareParam* pstParam, std::vector<FaceInfo>* pstOut)
{
    return SsdGetBoxes(pstNet, enNetType, pstParam, nullptr, pstOut);
}

/* SvpSampleOneSegDetect with the prior blocks from pstPriors (null: built in
 * the assist buffer). */
static HI_S32 OneSegDetect(SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, std::vector<FaceInfo>* pstOut,
                           const SVP_NNIE_ONE_SEG_DET_S* pstNet, SsdPriorCache* pstPriors)
{
    /* The run works on its own copy of the record and on its own assist
     * buffer, sized for its parameters; a buffer the caller's record may hold
     * is neither used nor freed here. */
    SVP_NNIE_ONE_SEG_DET_S stNet = *pstNet;
    stNet.pvSsdAssist = nullptr;

    SsdSoftwareParam stParam = {};
    ssd_set_sfd_param(&stParam, &stNet);

    const HI_U32 u32AssistSize = SvpSampleSsdAssistSize(enNetType, &stParam);
    if (u32AssistSize != 0) {
        stNet.pvSsdAssist = new (std::nothrow) HI_U8[u32AssistSize];
        if (stNet.pvSsdAssist == nullptr) {
            /* The decoder's working memory all lies in this buffer: without it
             * there is nothing to decode into, and the frame has no plates. */
            return HI_FAILURE;
        }
    }

    /* After a failed run the outputs still hold an earlier frame's boxes:
     * nothing is decoded and the run's status is returned. */
    HI_S32 s32Ret = SvpSampleCnnClassificationForword(&stNet);
    if (s32Ret == HI_SUCCESS) {
        s32Ret = SsdGetBoxes(&stNet, enNetType, &stParam, pstPriors, pstOut);
    }

    delete[] static_cast<HI_U8*>(stNet.pvSsdAssist);
    stNet.pvSsdAssist = nullptr;
    return s32Ret;
}

HI_S32 SvpSampleOneSegDetect(SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, std::vector<FaceInfo>* pstOut,
                             const SVP_NNIE_ONE_SEG_DET_S* pstNet)
{
    return OneSegDetect(enNetType, pstOut, pstNet, nullptr);
}

HI_S32 SvpSampleSfdDetect(std::vector<FaceInfo>* pstOut, const SVP_NNIE_ONE_SEG_DET_S* pstNet)
{
    return OneSegDetect(SVP_SAMPLE_SSD, pstOut, pstNet, nullptr);
}

HI_S32 SvpSampleSfdDetectCached(std::vector<FaceInfo>* pstOut, const SVP_NNIE_ONE_SEG_DET_S* pstNet,
                                SsdPriorCache* pstPriors)
{
    return OneSegDetect(SVP_SAMPLE_SSD, pstOut, pstNet, pstPriors);
}

HI_S32 SvpSampleOcrDecode(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType,
                          SVP_SRC_BLOB_S* pstPlate, PlateResult* pstResult, HI_S32 s32Area)
{
    (void)enNetType;
    plate_ocr_decode(pstNet->astDst, pstNet->stForwardCtrl.u32DstNum, pstPlate, pstResult, s32Area);
    return HI_SUCCESS;
}

HI_S32 SvpSampleOcrRecog(SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, SVP_SRC_BLOB_S* pstPlate,
                         SVP_NNIE_ONE_SEG_DET_S* pstNet, PlateResult* pstResult, HI_S32 s32Area)
{
    /* The plate blob is the network's input as it stands: no copy, no scaling.
     * After a failed run the outputs still hold the previous plate's
     * characters: nothing is decoded and the run's status is returned. */
    const HI_S32 s32Ret = SvpSampleCnnForwardBlob(pstNet, pstPlate);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }
    return SvpSampleOcrDecode(pstNet, enNetType, pstPlate, pstResult, s32Area);
}

HI_S32 SvpSampleOcrRecogYoloV2(SVP_SRC_BLOB_S* pstPlate, SVP_NNIE_ONE_SEG_DET_S* pstNet, PlateResult* pstResult,
                               HI_S32 s32Area)
{
    return SvpSampleOcrRecog(SVP_SAMPLE_YOLO_V2, pstPlate, pstNet, pstResult, s32Area);
}

/* One-segment set-up of a record whose model is already in it. */
static HI_S32 OneSegInitMem(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_NNIE_CFG_S* pstCfg,
                            SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType)
{
    pstCfg->u32MaxInputNum = 10;
    pstCfg->u32MaxRoiNum = 0;
    const HI_S32 s32Ret = SvpSampleOneSegCnnInitMem(pstCfg, pstNet, enNetType);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcPath, __LINE__, true, "SvpSampleOneSegCnnInitMem failed");
        return s32Ret;
    }
    return HI_SUCCESS;
}

HI_S32 SvpSampleOcrCnnInitMem(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_NNIE_CFG_S* pstCfg)
{
    return OneSegInitMem(pstNet, pstCfg, SVP_SAMPLE_YOLO_V2);
}

HI_S32 SvpSampleSfdCnnInitMem(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_NNIE_CFG_S* pstCfg)
{
    return OneSegInitMem(pstNet, pstCfg, SVP_SAMPLE_SSD);
}

/*
 * Sample NNIE layer, model and net part: .wk files into MMZ, model loading,
 * and the net records' set-up and tear-down on a loaded model.
 */
#include "concat_SvpSampleNetCom.h"

#include <cstdint>
#include <cstring>

namespace {

const char kSrcFile[] = "nnie_lpr/concat_SvpSampleNetCom";

/* Frees a buffer a failed set-up took and clears its record, so that the
 * owner's later tear-down finds nothing left to free. */
HI_VOID FreeAndClear(SVP_MEM_INFO_S* pstMem)
{
    SvpSampleMemFree(pstMem);
    memset(pstMem, 0, sizeof(*pstMem));
}

HI_U32 Min(HI_U32 a, HI_U32 b)
{
    return a < b ? a : b;
}

/* Shared body of the two one-segment set-ups; bVerbose selects the first
 * one's size lines and its prefix of the temporary-buffer failure. */
HI_S32 OneSegInit(const SVP_NNIE_CFG_S* pstCfg, SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_NNIE_ID_E enNnieId,
                  bool bVerbose)
{
    if (pstCfg == nullptr || pstNet == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    SVP_NNIE_MODEL_S* pstModel = &pstNet->stModel;

    pstNet->u32TmpBufSize = pstModel->u32TmpBufSize;
    if (bVerbose) {
        printf("---pstComfParam->u32TmpBufSize:%d\n", pstNet->u32TmpBufSize);
    }

    HI_S32 s32Ret = SvpSampleMallocMem(nullptr, nullptr, pstNet->u32TmpBufSize, &pstNet->stTmpMem);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, bVerbose, "Error(%#x): Malloc tmp buf failed!", s32Ret);
        return s32Ret;
    }

    if (pstModel->u32NetSegNum != 1) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "netSegNum should be 1");
        FreeAndClear(&pstNet->stTmpMem);
        return SVP_SAMPLE_ERR_SEG_NUM;
    }
    const hiSVP_NNIE_SEG_S* pstSeg = &pstModel->astSeg[0];
    if (pstSeg->u16SrcNum > SVP_SAMPLE_MAX_INPUT_NUM || pstSeg->u16DstNum > SVP_SAMPLE_MAX_OUTPUT_NUM) {
        /* More nodes than the record has blobs for. */
        FreeAndClear(&pstNet->stTmpMem);
        return ERR_SVP_BAD_ARG;
    }

    s32Ret = HI_MPI_SVP_NNIE_GetTskBufSize(pstCfg->u32MaxInputNum, pstCfg->u32MaxRoiNum, pstModel,
                                           &pstNet->u32TaskBufSize, 1);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): GetTaskSize failed!", s32Ret);
        FreeAndClear(&pstNet->stTmpMem);
        return s32Ret;
    }
    if (bVerbose) {
        printf("---pstComfParam->u32TaskBufSize:%d\n", pstNet->u32TaskBufSize);
    }

    s32Ret = SvpSampleMallocMem(nullptr, nullptr, pstNet->u32TaskBufSize, &pstNet->stTaskMem);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc task buf failed!", s32Ret);
        FreeAndClear(&pstNet->stTmpMem);
        return s32Ret;
    }

    pstNet->u32TotalImgNum = 1;
    const HI_U32 u32Num = Min(pstNet->u32TotalImgNum, pstCfg->u32MaxInputNum);

    for (HI_U32 i = 0; i < pstSeg->u16SrcNum; ++i) {
        const hiSVP_NNIE_NODE_S* pstNode = &pstSeg->astSrcNode[i];
        s32Ret = SvpSampleMallocBlobNoCtx(&pstNet->astSrc[i], pstNode->enType, u32Num, pstNode->u32Chn,
                                          pstNode->u32Width, pstNode->u32Height, SVP_SAMPLE_ALIGN16);
        if (s32Ret != HI_SUCCESS) {
            SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc src blob failed!", s32Ret);
            FreeAndClear(&pstNet->stTaskMem);
            FreeAndClear(&pstNet->stTmpMem);
            return s32Ret;
        }
    }
    for (HI_U32 i = 0; i < pstSeg->u16DstNum; ++i) {
        const hiSVP_NNIE_NODE_S* pstNode = &pstSeg->astDstNode[i];
        s32Ret = SvpSampleMallocBlobNoCtx(&pstNet->astDst[i], pstNode->enType, u32Num, pstNode->u32Chn,
                                          pstNode->u32Width, pstNode->u32Height, SVP_SAMPLE_ALIGN16);
        if (s32Ret != HI_SUCCESS) {
            SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc dst blob failed!", s32Ret);
            FreeAndClear(&pstNet->stTaskMem);
            FreeAndClear(&pstNet->stTmpMem);
            return s32Ret;
        }
    }

    SVP_NNIE_FORWARD_CTRL_S* pstCtrl = &pstNet->stForwardCtrl;
    pstCtrl->u32SrcNum = pstSeg->u16SrcNum;
    pstCtrl->u32DstNum = pstSeg->u16DstNum;
    pstCtrl->u32NetSegId = 0;
    pstCtrl->enNnieId = enNnieId;
    pstCtrl->stTmpBuf = pstNet->stTmpMem;
    pstCtrl->stTskBuf = pstNet->stTaskMem;
    return HI_SUCCESS;
}

/* Whether a run-once record can hold the blobs and controls the model asks for. */
bool RunOnceFits(const SVP_NNIE_MODEL_S* pstModel, HI_U32 u32MaxRoiNum)
{
    if (pstModel->u32NetSegNum == 0 || pstModel->u32NetSegNum > SVP_NNIE_MAX_NET_SEG_NUM) {
        return false;
    }
    HI_U32 u32Src = 0;
    HI_U32 u32Dst = 0;
    HI_U32 u32Rpn = 0;
    for (HI_U32 s = 0; s < pstModel->u32NetSegNum; ++s) {
        u32Src += pstModel->astSeg[s].u16SrcNum;
        u32Dst += pstModel->astSeg[s].u16DstNum;
        u32Rpn += pstModel->astSeg[s].u16RoiPoolNum;
    }
    return u32Src <= SVP_SAMPLE_MAX_INPUT_NUM && u32Dst <= SVP_SAMPLE_MAX_OUTPUT_NUM &&
           (u32MaxRoiNum == 0 || u32Rpn <= SVP_SAMPLE_MAX_OUTPUT_NUM);
}

/* Frees blobs [0, u32Count) of an array of at most u32Cap blobs. */
HI_VOID FreeBlobs(SVP_BLOB_S* pastBlob, HI_U32 u32Begin, HI_U32 u32Count, HI_U32 u32Cap)
{
    for (HI_U32 i = u32Begin; i < u32Begin + u32Count && i < u32Cap; ++i) {
        SvpSampleFreeBlob(&pastBlob[i]);
    }
}

} // namespace

/* ------------------------------------------------------------------ model files */

HI_S32 SvpSampleReadWK(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf)
{
    if (pszModelFile == nullptr) {
        SvpSampleLogError(kSrcFile, __LINE__, true, "Error(%#x): model file name is null", ERR_SVP_BAD_ARG);
        return ERR_SVP_BAD_ARG;
    }
    if (pstModelBuf == nullptr) {
        SvpSampleLogError(kSrcFile, __LINE__, true, "Error(%#x): model buf is null", ERR_SVP_NULL_PTR);
        return ERR_SVP_BAD_ARG;
    }
    FILE* fp = SvpSampleOpenFile(pszModelFile, "rb");
    if (fp == nullptr) {
        SvpSampleLogError(kSrcFile, __LINE__, true, "Error(%#x): open model file(%s) failed", ERR_SVP_OPEN_FILE,
                          pszModelFile);
        return ERR_SVP_OPEN_FILE;
    }

    /* A size the position cannot give, or one past the platform's 32-bit
     * sizes, counts as a failed read: nothing is allocated for it. */
    long lSize = -1;
    if (fseek(fp, 0, SEEK_END) == 0) {
        lSize = ftell(fp);
    }
    if (lSize < 0 || static_cast<unsigned long>(lSize) > UINT32_MAX || fseek(fp, 0, SEEK_SET) != 0) {
        SvpSampleCloseFile(fp);
        return HI_FAILURE;
    }
    pstModelBuf->u32Size = static_cast<HI_U32>(lSize);

    HI_S32 s32Ret = SvpSampleMallocMem(nullptr, nullptr, pstModelBuf->u32Size, pstModelBuf);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc model buf failed!", s32Ret);
        SvpSampleCloseFile(fp);
        return s32Ret;
    }

    HI_VOID* pvBuf = reinterpret_cast<HI_VOID*>(static_cast<uintptr_t>(pstModelBuf->u64VirAddr));
    if (fread(pvBuf, pstModelBuf->u32Size, 1, fp) != 1) {
        s32Ret = HI_FAILURE;
    }
    SvpSampleCloseFile(fp);
    return s32Ret;
}

HI_S32 vexo_load_NNIE_MODEL_LPR(const HI_CHAR* pszModelFile, VEXO_NNIE_MODEL_S* pstNnieModel, HI_S32 s32Unused)
{
    (void)s32Unused;
    const HI_CHAR* pszShown = pszModelFile != nullptr ? pszModelFile : "(null)";
    SVP_MEM_INFO_S* pstImage = pstNnieModel != nullptr ? &pstNnieModel->stModelImage : nullptr;

    HI_S32 s32Ret = SvpSampleReadWK(pszModelFile, pstImage);
    if (s32Ret != HI_SUCCESS) {
        printf("Error(%#x): read model file(%s) failed", s32Ret, pszShown);
        SvpSampleMemFree(pstImage);
        return s32Ret;
    }

    s32Ret = HI_MPI_SVP_NNIE_LoadModel(&pstNnieModel->stModelImage, &pstNnieModel->stModel);
    if (s32Ret != HI_SUCCESS) {
        printf("Error(%#x): LoadModel from %s failed!", s32Ret, pszShown);
        (void)HI_MPI_SVP_NNIE_UnloadModel(&pstNnieModel->stModel);
        SvpSampleMemFree(&pstNnieModel->stModelImage);
        return s32Ret;
    }
    return HI_SUCCESS;
}

/* ------------------------------------------------------------------ one-segment nets */

HI_S32 SvpSampleOneSegDetCnnInit_step2(const SVP_NNIE_CFG_S* pstComCfg, SVP_NNIE_ONE_SEG_DET_S* pstComfParam,
                                       SVP_NNIE_ID_E enNnieId, SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType)
{
    (void)enNetType;
    return OneSegInit(pstComCfg, pstComfParam, enNnieId, true);
}

HI_S32 SvpSampleOneSegCnnInitMem(const SVP_NNIE_CFG_S* pstComCfg, SVP_NNIE_ONE_SEG_DET_S* pstComfParam,
                                 SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType)
{
    (void)enNetType;
    return OneSegInit(pstComCfg, pstComfParam, SVP_NNIE_ID_0, false);
}

HI_VOID SvpSampleOneSegDetCnnDeinit(SVP_NNIE_ONE_SEG_DET_S* pstComParam)
{
    if (pstComParam == nullptr) {
        printf("pstComParma is NULL\n");
        return;
    }
    const SVP_NNIE_MODEL_S* pstModel = &pstComParam->stModel;
    const HI_U32 u32SegNum = Min(pstModel->u32NetSegNum, SVP_NNIE_MAX_NET_SEG_NUM);
    for (HI_U32 s = 0; s < u32SegNum; ++s) {
        FreeBlobs(pstComParam->astDst, 0, pstModel->astSeg[s].u16DstNum, SVP_SAMPLE_MAX_OUTPUT_NUM);
        FreeBlobs(pstComParam->astSrc, 0, pstModel->astSeg[s].u16SrcNum, SVP_SAMPLE_MAX_INPUT_NUM);
    }
    SvpSampleMemFree(&pstComParam->stTaskMem);
    SvpSampleMemFree(&pstComParam->stTmpMem);
    memset(pstComParam, 0, sizeof(*pstComParam));
}

/* ------------------------------------------------------------------ run-once nets */

HI_S32 SvpSampleWkInit_Onet(const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam,
                            const HI_U32* pu32SrcAlign, const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx)
{
    if (pstCfg == nullptr || pstParam == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    SVP_NNIE_MODEL_S* pstModel = &pstParam->stModel;
    if (!RunOnceFits(pstModel, pstCfg->u32MaxRoiNum)) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_U32 u32SegNum = pstModel->u32NetSegNum;

    pstParam->u32TmpBufSize = pstModel->u32TmpBufSize;
    HI_S32 s32Ret = SvpSampleMallocMem(nullptr, nullptr, pstParam->u32TmpBufSize, &pstParam->stTmpMem);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc tmp buf failed!", s32Ret);
        return s32Ret;
    }

    s32Ret = HI_MPI_SVP_NNIE_GetTskBufSize(pstCfg->u32MaxInputNum, pstCfg->u32MaxRoiNum, pstModel,
                                           pstParam->au32TaskBufSize, u32SegNum);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): GetTaskSize failed!", s32Ret);
        FreeAndClear(&pstParam->stTmpMem);
        return s32Ret;
    }

    HI_U32 u32MaxTaskSize = 0;
    for (HI_U32 s = 0; s < u32SegNum; ++s) {
        if (pstParam->au32TaskBufSize[s] > u32MaxTaskSize) {
            u32MaxTaskSize = pstParam->au32TaskBufSize[s];
        }
    }
    s32Ret = SvpSampleMallocMem(nullptr, nullptr, u32MaxTaskSize, &pstParam->stTaskMem);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc task buf failed!", s32Ret);
        FreeAndClear(&pstParam->stTmpMem);
        return s32Ret;
    }

    /* Blob counts of the finished loops; a failure gives back the blobs of the
     * kinds up to the one that failed (RPN, then destination, then source). */
    HI_U32 u32S = 0;
    HI_U32 u32D = 0;
    HI_U32 u32R = 0;
    HI_U32 u32F = 0;
    HI_U32 u32B = 0;
    enum { FAIL_SRC, FAIL_DST, FAIL_RPN } enFailAt = FAIL_SRC;

    for (HI_U32 s = 0; s < u32SegNum; ++s) {
        const hiSVP_NNIE_SEG_S* pstSeg = &pstModel->astSeg[s];

        if (pstSeg->enNetType == SVP_NNIE_NET_TYPE_RECURRENT &&
            (pstCtx == nullptr || pstCtx->u32MaxStep > pstSeg->u16MaxStep)) {
            SvpSampleLogError(kSrcFile, __LINE__, false, "Max frame per sentence should be smaller than %d!",
                              pstSeg->u16MaxStep);
            s32Ret = HI_FAILURE;
            enFailAt = FAIL_SRC;
            goto FAIL;
        }

        for (HI_U32 k = 0; k < pstSeg->u16SrcNum; ++k) {
            const hiSVP_NNIE_NODE_S* pstNode = &pstSeg->astSrcNode[k];
            s32Ret = SvpSampleMallocBlob(&pstParam->astSrc[u32S + k], pstNode->enType, 1, pstNode->u32Chn,
                                         pstNode->u32Width, pstNode->u32Height,
                                         pu32SrcAlign != nullptr ? pu32SrcAlign[k] : SVP_SAMPLE_ALIGN16, pstCtx);
            if (s32Ret != HI_SUCCESS) {
                SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc src blob failed!", s32Ret);
                enFailAt = FAIL_SRC;
                goto FAIL;
            }
        }
        u32S += pstSeg->u16SrcNum;

        {
            const HI_U32 u32DstNum =
                (pstCfg->u32MaxRoiNum != 0 && pstSeg->u16RoiPoolNum > 0) ? pstCfg->u32MaxRoiNum : 1;
            for (HI_U32 k = 0; k < pstSeg->u16DstNum; ++k) {
                const hiSVP_NNIE_NODE_S* pstNode = &pstSeg->astDstNode[k];
                s32Ret = SvpSampleMallocBlob(&pstParam->astDst[u32D + k], pstNode->enType, u32DstNum,
                                             pstNode->u32Chn, pstNode->u32Width, pstNode->u32Height,
                                             pu32DstAlign != nullptr ? pu32DstAlign[k] : SVP_SAMPLE_ALIGN16, pstCtx);
                if (s32Ret != HI_SUCCESS) {
                    SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc dst blob failed!", s32Ret);
                    enFailAt = FAIL_DST;
                    goto FAIL;
                }
            }
        }
        u32D += pstSeg->u16DstNum;

        if (pstCfg->u32MaxRoiNum != 0) {
            for (HI_U32 k = 0; k < pstSeg->u16RoiPoolNum; ++k) {
                s32Ret = SvpSampleMallocRPNBlob(&pstParam->astRpn[u32R + k], pstCfg->u32MaxRoiNum,
                                                SVP_SAMPLE_ALIGN16);
                if (s32Ret != HI_SUCCESS) {
                    SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc rpn blob failed!", s32Ret);
                    enFailAt = FAIL_RPN;
                    goto FAIL;
                }
            }
            u32R += pstSeg->u16RoiPoolNum;
        }

        if (pstSeg->enNetType == SVP_NNIE_NET_TYPE_ROI) {
            SVP_NNIE_FORWARD_WITHBBOX_CTRL_S* pstCtrl = &pstParam->astForwardWithBboxCtrl[u32B++];
            pstCtrl->u32SrcNum = pstSeg->u16SrcNum;
            pstCtrl->u32DstNum = pstSeg->u16DstNum;
            pstCtrl->u32ProposalNum = 1;
            pstCtrl->u32NetSegId = s;
            pstCtrl->enNnieId = SVP_NNIE_ID_0;
            pstCtrl->stTmpBuf = pstParam->stTmpMem;
            pstCtrl->stTskBuf = pstParam->stTaskMem;
        } else {
            SVP_NNIE_FORWARD_CTRL_S* pstCtrl = &pstParam->astForwardCtrl[u32F++];
            pstCtrl->u32SrcNum = pstSeg->u16SrcNum;
            pstCtrl->u32DstNum = pstSeg->u16DstNum;
            pstCtrl->u32NetSegId = s;
            pstCtrl->enNnieId = SVP_NNIE_ID_0;
            pstCtrl->stTmpBuf = pstParam->stTmpMem;
            pstCtrl->stTskBuf = pstParam->stTaskMem;
        }
    }
    return HI_SUCCESS;

FAIL:
    if (enFailAt == FAIL_RPN) {
        FreeBlobs(pstParam->astRpn, 0, u32R, SVP_SAMPLE_MAX_OUTPUT_NUM);
    }
    if (enFailAt == FAIL_RPN || enFailAt == FAIL_DST) {
        FreeBlobs(pstParam->astDst, 0, u32D, SVP_SAMPLE_MAX_OUTPUT_NUM);
    }
    FreeBlobs(pstParam->astSrc, 0, u32S, SVP_SAMPLE_MAX_INPUT_NUM);
    FreeAndClear(&pstParam->stTaskMem);
    FreeAndClear(&pstParam->stTmpMem);
    return s32Ret;
}

HI_VOID SvpSampleWkDeinit(SVP_WK_PARAM_RUNONCE_S* pstParam)
{
    if (pstParam == nullptr) {
        return;
    }
    const SVP_NNIE_MODEL_S* pstModel = &pstParam->stModel;
    const HI_U32 u32SegNum = Min(pstModel->u32NetSegNum, SVP_NNIE_MAX_NET_SEG_NUM);
    HI_U32 u32S = 0;
    HI_U32 u32D = 0;
    HI_U32 u32R = 0;
    for (HI_U32 s = 0; s < u32SegNum; ++s) {
        const hiSVP_NNIE_SEG_S* pstSeg = &pstModel->astSeg[s];
        FreeBlobs(pstParam->astDst, u32D, pstSeg->u16DstNum, SVP_SAMPLE_MAX_OUTPUT_NUM);
        FreeBlobs(pstParam->astSrc, u32S, pstSeg->u16SrcNum, SVP_SAMPLE_MAX_INPUT_NUM);
        FreeBlobs(pstParam->astRpn, u32R, pstSeg->u16RoiPoolNum, SVP_SAMPLE_MAX_OUTPUT_NUM);
        u32D += pstSeg->u16DstNum;
        u32S += pstSeg->u16SrcNum;
        u32R += pstSeg->u16RoiPoolNum;
    }
    SvpSampleMemFree(&pstParam->stTaskMem);
    SvpSampleMemFree(&pstParam->stTmpMem);
    memset(pstParam, 0, sizeof(*pstParam));
}

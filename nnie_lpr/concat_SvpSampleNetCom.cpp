/*
 * Sample NNIE layer, model and net part: .wk files into MMZ, model loading,
 * and the net records' set-up and tear-down on a loaded model.
 */
#include "concat_SvpSampleNetCom.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Tag for the log lines written here: SvpSampleLogError gets it together with __LINE__, and both
// net rule sets carry it as their first entry.
const char kSrcFile[] = "nnie_lpr/concat_SvpSampleNetCom";

// Mostly clamps a count taken from the model or the caller to the room of a fixed array before a
// loop runs over it.
HI_U32 Min(HI_U32 a, HI_U32 b)
{
    return a < b ? a : b;
}

/* Model files opened plainly, buffers and blobs with no block name. */
const SvpSampleNetRules kCtxNetRules = {kSrcFile, SvpSampleOpenFile, SvpSampleMallocMem, &g_stLprBlobRulesCtx};
// Differs from kCtxNetRules in the blob rules alone. The model read, the one-segment and the
// multi-segment set-ups use this set; the run-once set-ups and SvpReadWK use the other.
const SvpSampleNetRules kNoCtxNetRules = {kSrcFile, SvpSampleOpenFile, SvpSampleMallocMem, &g_stLprBlobRulesNoCtx};

// Called through kVerboseSegRules, not directly. It prints the record's own field, so
// u32TmpBufSize must be filled in before the hook runs; PrintTaskSize depends on u32TaskBufSize in
// the same way.
HI_VOID PrintTmpSize(const SVP_NNIE_ONE_SEG_DET_S* pstNet)
{
    printf("---pstComfParam->u32TmpBufSize:%d\n", pstNet->u32TmpBufSize);
}

HI_VOID PrintTaskSize(const SVP_NNIE_ONE_SEG_DET_S* pstNet)
{
    printf("---pstComfParam->u32TaskBufSize:%d\n", pstNet->u32TaskBufSize);
}

/* The first set-up prints its sizes and the colon form of the temporary-buffer
 * failure; the second neither. */
const SvpSampleOneSegRules kVerboseSegRules = {true, PrintTmpSize, PrintTaskSize};
// Null hooks mean there is no size line to print.
const SvpSampleOneSegRules kQuietSegRules = {false, nullptr, nullptr};

/* Frees blobs [0, u32Count) of an array of at most u32Cap blobs. */
HI_VOID FreeBlobs(SVP_BLOB_S* pastBlob, HI_U32 u32Begin, HI_U32 u32Count, HI_U32 u32Cap)
{
    // Both limits are needed because the count comes from the model while the array has a fixed
    // size: with u32Begin 0, a count of 5 and a cap of 3, blobs 0, 1 and 2 are freed and the loop
    // stops.
    for (HI_U32 i = u32Begin; i < u32Begin + u32Count && i < u32Cap; ++i) {
        SvpSampleFreeBlob(&pastBlob[i]);
    }
}

} // namespace

/* ------------------------------------------------------------------ model files */

HI_S32 SvpSampleReadWK(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf)
{
    /* No block name, the plain open-failure line, the buffer the file's size. */
    static const SvpSampleModelReadRules kReadRules = {false, nullptr};
    return SvpSampleReadWKChecked(&kNoCtxNetRules, &kReadRules, pszModelFile, pstModelBuf, nullptr);
}

HI_S32 vexo_load_NNIE_MODEL_LPR(const HI_CHAR* pszModelFile, VEXO_NNIE_MODEL_S* pstNnieModel, HI_S32 s32Unused)
{
    (void)s32Unused;
    // Printing a null pointer through %s is undefined, so the messages get a printable text; the
    // read itself still receives the caller's pointer.
    const HI_CHAR* pszShown = pszModelFile != nullptr ? pszModelFile : "(null)";
    // The member's address is taken only from a record that exists; a null record is passed on as
    // a null image pointer.
    SVP_MEM_INFO_S* pstImage = pstNnieModel != nullptr ? &pstNnieModel->stModelImage : nullptr;

    /* The records stay as the failed read or load left them; the holder clears them. */
    const HI_S32 s32Ret = SvpSampleReadWK(pszModelFile, pstImage);
    // A short read leaves its buffer allocated, so the image record goes along to the failure
    // path, whose result becomes the status returned here.
    if (s32Ret != HI_SUCCESS) {
        return SvpSampleModelReadFailed(s32Ret, pszShown, pstImage, false);
    }
    return SvpSampleLoadReadModel(pszShown, pstNnieModel, false);
}

/* ------------------------------------------------------------------ one-segment nets */

HI_S32 SvpSampleOneSegDetCnnInit_step2(const SVP_NNIE_CFG_S* pstComCfg, SVP_NNIE_ONE_SEG_DET_S* pstComfParam,
                                       SVP_NNIE_ID_E enNnieId, SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType)
{
    (void)enNetType;
    // The net type has no influence on the set-up; the caller picks the NNIE core, and the verbose
    // rules add the size lines.
    return SvpSampleOneSegInitByRules(&kNoCtxNetRules, &kVerboseSegRules, pstComCfg, pstComfParam, enNnieId);
}

HI_S32 SvpSampleOneSegCnnInitMem(const SVP_NNIE_CFG_S* pstComCfg, SVP_NNIE_ONE_SEG_DET_S* pstComfParam,
                                 SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType)
{
    (void)enNetType;
    return SvpSampleOneSegInitByRules(&kNoCtxNetRules, &kQuietSegRules, pstComCfg, pstComfParam, SVP_NNIE_ID_0);
}

// Tears down in an order that matters: the blob counts are read from stModel inside the record, so
// the record can be zeroed only at the end. A second call then finds 0 segments and frees no
// blobs.
HI_VOID SvpSampleOneSegDetCnnDeinit(SVP_NNIE_ONE_SEG_DET_S* pstComParam)
{
    if (pstComParam == nullptr) {
        printf("pstComParma is NULL\n");
        return;
    }
    const SVP_NNIE_MODEL_S* pstModel = &pstComParam->stModel;
    const HI_U32 u32SegNum = Min(pstModel->u32NetSegNum, SVP_NNIE_MAX_NET_SEG_NUM);
    for (HI_U32 s = 0; s < u32SegNum; ++s) {
        // The record has one output and one input array shared by all segments, so each pass
        // starts again at index 0. A one-segment model makes a single pass.
        FreeBlobs(pstComParam->astDst, 0, pstModel->astSeg[s].u16DstNum, SVP_SAMPLE_MAX_OUTPUT_NUM);
        FreeBlobs(pstComParam->astSrc, 0, pstModel->astSeg[s].u16SrcNum, SVP_SAMPLE_MAX_INPUT_NUM);
    }
    SvpSampleMemFree(&pstComParam->stTaskMem);
    SvpSampleMemFree(&pstComParam->stTmpMem);
    // Also wipes the record's copies of stModel and stModelImage. Nothing is unloaded here,
    // because the model belongs to whoever loaded it and copied it in.
    memset(pstComParam, 0, sizeof(*pstComParam));
}

/* ------------------------------------------------------------------ run-once nets */

HI_S32 SvpSampleWkInit_Onet(const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam,
                            const HI_U32* pu32SrcAlign, const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx)
{
    // Sets up for a single image on core 0, where SvpSampleWkInit takes 16 images and the caller's
    // core; the rules are the same for both.
    return SvpSampleRunOnceInit(&kCtxNetRules, nullptr, pstCfg, pstParam, pu32SrcAlign, pu32DstAlign, pstCtx,
                                SVP_NNIE_ID_0, 1);
}

HI_S32 SvpSampleWkInit(const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam, const HI_U32* pu32SrcAlign,
                       const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx, SVP_NNIE_ID_E enNnieId)
{
    return SvpSampleRunOnceInit(&kCtxNetRules, nullptr, pstCfg, pstParam, pu32SrcAlign, pu32DstAlign, pstCtx,
                                enNnieId, 16);
}

HI_S32 SvpReadWK(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf)
{
    return SvpReadWKByRules(&kCtxNetRules, pszModelFile, pstModelBuf);
}

/* ------------------------------------------------------------------ list-driven set-ups */

namespace {

const HI_U32 kListLineBytes = 4096;

/* Lines of a list as fgets reads them into a 4096-byte buffer (a longer line
 * counts once per buffer it fills); the file is rewound afterwards. */
HI_U32 CountListLines(FILE* fp)
{
    char szLine[kListLineBytes];
    HI_U32 u32Num = 0;
    while (fgets(szLine, sizeof(szLine), fp) != nullptr) {
        // fgets keeps one byte for the terminator and so takes at most 4095 characters per call: a
        // line of 5000 characters is read in two pieces and adds 2 to the count.
        ++u32Num;
    }
    // Puts the file back at its first line and clears the end-of-file state, so whoever reads the
    // list next starts from the beginning.
    rewind(fp);
    return u32Num;
}

/* Opens a list for reading into *ppFile; the line count goes to *pu32Num. */
HI_S32 OpenList(const HI_CHAR* pszName, FILE** ppFile, HI_U32* pu32Num)
{
    *ppFile = SvpSampleOpenFile(pszName, "r");
    // On this path *ppFile is null and *pu32Num keeps its old value, so callers must check the
    // status before using the count.
    if (*ppFile == nullptr) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x), Open file(%s) failed!", ERR_SVP_OPEN_FILE, pszName);
        return ERR_SVP_OPEN_FILE;
    }
    *pu32Num = CountListLines(*ppFile);
    return HI_SUCCESS;
}

/* Opens the image lists of source nodes 1 to u32SrcNum - 1, each of which
 * must have u32Total lines. */
HI_S32 OpenFurtherImageLists(const SVP_NNIE_CFG_S* pstCfg, FILE** apList, HI_U32 u32SrcNum, HI_U32 u32Total)
{
    // Starts at 1 because the caller has already opened list 0 and taken u32Total from it. With 3
    // source nodes, lists 1 and 2 are opened here. Files opened before a failure stay in apList,
    // and the set-up's release function closes them.
    for (HI_U32 i = 1; i < u32SrcNum; ++i) {
        if (pstCfg->pic_list[i] == nullptr) {
            SvpSampleLogError(kSrcFile, __LINE__, false, "u16SrcNum = %d, but the %dth input pic_list file is null",
                              u32SrcNum, i);
            return SVP_SAMPLE_ERR_LIST;
        }
        HI_U32 u32Num = 0;
        HI_S32 s32Ret = OpenList(pstCfg->pic_list[i], &apList[i], &u32Num);
        if (s32Ret != HI_SUCCESS) {
            return s32Ret;
        }
        // The file is already stored in apList when its length is refused, so it is closed later
        // with the others and must not be closed here as well.
        if (u32Num != u32Total) {
            SvpSampleLogError(kSrcFile, __LINE__, false,
                              "The %dth pic_list file has a num of %d, which is not equal to %d", i, u32Num, u32Total);
            return SVP_SAMPLE_ERR_LIST;
        }
    }
    return HI_SUCCESS;
}

// Walks the whole array instead of the opened part, so slots that were not opened must hold null.
// Each slot is set to null after closing, which keeps a second release from closing the same file
// twice.
HI_VOID CloseLists(FILE** apList, HI_U32 u32Cap)
{
    for (HI_U32 i = 0; i < u32Cap; ++i) {
        SvpSampleCloseFile(apList[i]);
        apList[i] = nullptr;
    }
}

/* Reads and loads the model a list-driven set-up names. A failure frees the
 * image and clears its record. */
HI_S32 ReadAndLoad(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstImage, SVP_NNIE_MODEL_S* pstModel)
{
    const HI_CHAR* pszShown = pszModelFile != nullptr ? pszModelFile : "(null)";
    HI_S32 s32Ret = SvpSampleReadWK(pszModelFile, pstImage);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, true, "Error(%#x): read model file(%s) failed", s32Ret, pszShown);
        // Needed even though the read failed, since a short read leaves the MMZ buffer allocated.
        SvpSampleMemFreeAndClear(pstImage);
        return s32Ret;
    }
    // On success the image stays allocated for as long as the model is loaded; UnloadOwnModel
    // gives both back together.
    s32Ret = HI_MPI_SVP_NNIE_LoadModel(pstImage, pstModel);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): LoadModel from %s failed!", s32Ret, pszShown);
        // The load did not succeed, so there is no model to unload and only the image has to go.
        SvpSampleMemFreeAndClear(pstImage);
        return s32Ret;
    }
    return HI_SUCCESS;
}

/* Unloads a model this layer loaded itself and frees its image; a record
 * without an image (never loaded, or already released) is left alone. */
HI_VOID UnloadOwnModel(SVP_NNIE_MODEL_S* pstModel, SVP_MEM_INFO_S* pstImage)
{
    // The image addresses serve as the mark of a loaded model. They are cleared below, so a
    // repeated release returns here instead of unloading twice.
    if (pstImage->u64PhyAddr == 0 || pstImage->u64VirAddr == 0) {
        return;
    }
    (void)HI_MPI_SVP_NNIE_UnloadModel(pstModel);
    // Comes after the unload because the loaded model is tied to this image until then.
    SvpSampleMemFreeAndClear(pstImage);
    memset(pstModel, 0, sizeof(*pstModel));
}

/* Everything the classification set-up may hold, given back; the record is
 * left with its buffers cleared. */
HI_VOID ClfRelease(SVP_NNIE_ONE_SEG_CLF_S* pstNet)
{
    // Visits all slots, not just those of the model's outputs: free accepts null, so a set-up that
    // stopped halfway through its result blocks is released by the same loop.
    for (HI_U32 i = 0; i < SVP_SAMPLE_MAX_OUTPUT_NUM; ++i) {
        free(pstNet->pastClfRes[i]);
        pstNet->pastClfRes[i] = nullptr;
    }
    free(pstNet->pstMaxclfIdScore);
    pstNet->pstMaxclfIdScore = nullptr;
    const SVP_NNIE_MODEL_S* pstModel = &pstNet->stModel;
    // The counts that tell which blobs to free live in stModel, so this loop has to run before
    // UnloadOwnModel zeroes that record.
    const HI_U32 u32SegNum = Min(pstModel->u32NetSegNum, SVP_NNIE_MAX_NET_SEG_NUM);
    for (HI_U32 s = 0; s < u32SegNum; ++s) {
        FreeBlobs(pstNet->astDst, 0, pstModel->astSeg[s].u16DstNum, SVP_SAMPLE_MAX_OUTPUT_NUM);
        FreeBlobs(pstNet->astSrc, 0, pstModel->astSeg[s].u16SrcNum, SVP_SAMPLE_MAX_INPUT_NUM);
    }
    CloseLists(pstNet->apImageList, SVP_SAMPLE_MAX_INPUT_NUM);
    CloseLists(pstNet->apLabelList, SVP_SAMPLE_MAX_OUTPUT_NUM);
    SvpSampleMemFreeAndClear(&pstNet->stTaskMem);
    SvpSampleMemFreeAndClear(&pstNet->stTmpMem);
    // Stays last, as it erases the segment counts used above.
    UnloadOwnModel(&pstNet->stModel, &pstNet->stModelImage);
}

/* A heap block of 8 bytes per class; never a block of 0 bytes. */
HI_VOID* ClassBlock(HI_U32 u32ClassNum)
{
    // calloc may answer a request for 0 bytes with null, which the callers would take for a
    // refused allocation. So 0 classes give one block of 8 bytes and 10 classes give 80, zeroed in
    // both cases.
    return calloc(u32ClassNum != 0 ? u32ClassNum : 1u, 8u);
}

// Fills the record step by step on a model already loaded into it, and returns at the first
// failure without undoing anything. SvpSampleClfInitAll then calls ClfRelease, so each resource
// must be stored in the record as soon as it is obtained.
HI_S32 ClfSetUp(const SVP_NNIE_CFG_S* pstCfg, SVP_NNIE_ONE_SEG_CLF_S* pstNet, _LSTMRunTimeCtx* pstCtx)
{
    SVP_NNIE_MODEL_S* pstModel = &pstNet->stModel;
    pstNet->u32TmpBufSize = pstModel->u32TmpBufSize;
    HI_S32 s32Ret = SvpSampleMallocMem(nullptr, nullptr, pstNet->u32TmpBufSize, &pstNet->stTmpMem);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc tmp buf failed!", s32Ret);
        return s32Ret;
    }
    if (pstModel->u32NetSegNum != 1) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "netSegNum should be 1");
        return SVP_SAMPLE_ERR_SEG_NUM;
    }
    const hiSVP_NNIE_SEG_S* pstSeg = &pstModel->astSeg[0];
    // These counts index the blob, list and class arrays from here on, so the check must come
    // before the first of those loops. Unlike the neighbouring failures it logs nothing.
    if (pstSeg->u16SrcNum > SVP_SAMPLE_MAX_INPUT_NUM || pstSeg->u16DstNum > SVP_SAMPLE_MAX_OUTPUT_NUM) {
        /* More nodes than the record has blobs and lists for. */
        return ERR_SVP_BAD_ARG;
    }
    // The last argument is the number of segments, which the check above has fixed at 1, so the
    // size goes into a single field rather than an array.
    s32Ret = HI_MPI_SVP_NNIE_GetTskBufSize(pstCfg->u32MaxInputNum, pstCfg->u32MaxRoiNum, pstModel,
                                           &pstNet->u32TaskBufSize, 1);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): GetTaskSize failed!", s32Ret);
        return s32Ret;
    }
    s32Ret = SvpSampleMallocMem(nullptr, nullptr, pstNet->u32TaskBufSize, &pstNet->stTaskMem);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc task buf failed!", s32Ret);
        return s32Ret;
    }

    if (pstCfg->pic_list[0] == nullptr) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): input pic_list[0] is null", ERR_SVP_BAD_ARG);
        return ERR_SVP_BAD_ARG;
    }
    // The line count of list 0 becomes the image total that each further image list and each label
    // list has to match.
    s32Ret = OpenList(pstCfg->pic_list[0], &pstNet->apImageList[0], &pstNet->u32TotalImgNum);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }
    s32Ret = OpenFurtherImageLists(pstCfg, pstNet->apImageList, pstSeg->u16SrcNum, pstNet->u32TotalImgNum);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }
    // Labels go by output node, not by source node: a network with 1 input and 2 outputs needs one
    // image list and two label files, all of the same length.
    if (pstCfg->bReadLabels != 0) {
        for (HI_U32 i = 0; i < pstSeg->u16DstNum; ++i) {
            if (pstCfg->label_list[i] == nullptr) {
                SvpSampleLogError(kSrcFile, __LINE__, false, "u16DstNum = %d, but the %dth input label file is null",
                                  pstSeg->u16DstNum, i);
                return SVP_SAMPLE_ERR_LIST;
            }
            HI_U32 u32Num = 0;
            s32Ret = OpenList(pstCfg->label_list[i], &pstNet->apLabelList[i], &u32Num);
            if (s32Ret != HI_SUCCESS) {
                return s32Ret;
            }
            if (u32Num != pstNet->u32TotalImgNum) {
                SvpSampleLogError(kSrcFile, __LINE__, false,
                                  "The %dth label file has a num of %d, which is not equal to %d", i, u32Num,
                                  pstNet->u32TotalImgNum);
                return SVP_SAMPLE_ERR_LIST;
            }
        }
    }

    // Number of images each blob is made for: 100 listed images with u32MaxInputNum 16 give 16,
    // while 3 listed images give 3.
    const HI_U32 u32Num = Min(pstNet->u32TotalImgNum, pstCfg->u32MaxInputNum);
    for (HI_U32 i = 0; i < pstSeg->u16SrcNum; ++i) {
        const hiSVP_NNIE_NODE_S* pstNode = &pstSeg->astSrcNode[i];
        // A sequence blob is sized from the node's width and the run-time context and has no
        // channel or height argument, so a model with such a node needs a non-null pstCtx. Other
        // types take their full shape, with rows aligned by SVP_SAMPLE_ALIGN16.
        if (SvpSampleBlobTypeCode(pstNode->enType) == SVP_BLOB_TYPE_SEQ_S32) {
            s32Ret = SvpSampleMallocSeqBlob(&pstNet->astSrc[i], pstNode->enType, u32Num, pstNode->u32Width, pstCtx);
        } else {
            s32Ret = SvpSampleMallocBlobNoCtx(&pstNet->astSrc[i], pstNode->enType, u32Num, pstNode->u32Chn,
                                              pstNode->u32Width, pstNode->u32Height, SVP_SAMPLE_ALIGN16);
        }
        if (s32Ret != HI_SUCCESS) {
            SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc src blob failed!", s32Ret);
            return s32Ret;
        }
    }
    HI_U32 u32MaxClfNum = 0;
    for (HI_U32 i = 0; i < pstSeg->u16DstNum; ++i) {
        const hiSVP_NNIE_NODE_S* pstNode = &pstSeg->astDstNode[i];
        if (SvpSampleBlobTypeCode(pstNode->enType) == SVP_BLOB_TYPE_SEQ_S32) {
            s32Ret = SvpSampleMallocSeqBlob(&pstNet->astDst[i], pstNode->enType, u32Num, pstNode->u32Width, pstCtx);
        } else {
            s32Ret = SvpSampleMallocBlobNoCtx(&pstNet->astDst[i], pstNode->enType, u32Num, pstNode->u32Chn,
                                              pstNode->u32Width, pstNode->u32Height, SVP_SAMPLE_ALIGN16);
        }
        if (s32Ret != HI_SUCCESS) {
            SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): Malloc dst blob failed!", s32Ret);
            return s32Ret;
        }
        // A vector output holds its classes along the width, other outputs along the channels: a
        // vector of width 1000 has 1000 classes, a map of 10 channels has 10.
        pstNet->au32ClfNum[i] = SvpSampleBlobTypeCode(pstNode->enType) == SVP_BLOB_TYPE_VEC_S32 ? pstNode->u32Width
                                                                                                 : pstNode->u32Chn;
        if (pstNet->au32ClfNum[i] > u32MaxClfNum) {
            u32MaxClfNum = pstNet->au32ClfNum[i];
        }
    }

    if (pstCfg->bReadLabels != 0) {
        // Has to follow the output loop, which finds the largest class count. Outputs of 10 and 65
        // classes give 65 * 8 = 520 bytes here, then 80 and 520 bytes for their own blocks.
        pstNet->pstMaxclfIdScore = ClassBlock(u32MaxClfNum);
        if (pstNet->pstMaxclfIdScore == nullptr) {
            SvpSampleLogError(kSrcFile, __LINE__, false, "Error: Malloc pstMaxclfIdScore failed!");
            return SVP_SAMPLE_ERR_NOMEM;
        }
        for (HI_U32 i = 0; i < pstSeg->u16DstNum; ++i) {
            pstNet->pastClfRes[i] = ClassBlock(pstNet->au32ClfNum[i]);
            if (pstNet->pastClfRes[i] == nullptr) {
                SvpSampleLogError(kSrcFile, __LINE__, false, "Error: Malloc pastClfRes[%d] failed!", i);
                return SVP_SAMPLE_ERR_NOMEM;
            }
        }
    } else {
        // Without labels no class blocks are allocated; their pointers keep the null of the zeroed
        // record, which ClfRelease can pass to free.
        pstNet->apLabelList[0] = nullptr;
    }

    // The control takes copies of the two memory records, so it can be filled only once both
    // buffers exist. No step after this can fail, so a failed set-up does not leave it holding
    // freed addresses.
    SVP_NNIE_FORWARD_CTRL_S* pstCtrl = &pstNet->stForwardCtrl;
    pstCtrl->u32SrcNum = pstSeg->u16SrcNum;
    pstCtrl->u32DstNum = pstSeg->u16DstNum;
    pstCtrl->u32NetSegId = 0;
    pstCtrl->enNnieId = SVP_NNIE_ID_0;
    pstCtrl->stTmpBuf = pstNet->stTmpMem;
    pstCtrl->stTskBuf = pstNet->stTaskMem;
    return HI_SUCCESS;
}

} // namespace

// Expects a zeroed record, because a failure after the load runs ClfRelease over all slots,
// including those the set-up did not reach.
HI_S32 SvpSampleClfInitAll(const SVP_NNIE_CFG_S* pstClfCfg, SVP_NNIE_ONE_SEG_CLF_S* pstComParam,
                           _LSTMRunTimeCtx* pstCtx)
{
    if (pstClfCfg == nullptr || pstComParam == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    // ReadAndLoad cleans up after itself, so its failure returns directly; ClfRelease is needed
    // only from the next step on.
    HI_S32 s32Ret = ReadAndLoad(pstClfCfg->pszModelFile, &pstComParam->stModelImage, &pstComParam->stModel);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }
    s32Ret = ClfSetUp(pstClfCfg, pstComParam, pstCtx);
    if (s32Ret != HI_SUCCESS) {
        ClfRelease(pstComParam);
    }
    return s32Ret;
}

HI_S32 SvpSampleClfInit(const SVP_NNIE_CFG_S* pstClfCfg, SVP_NNIE_ONE_SEG_CLF_S* pstComParam)
{
    // With no run-time context this entry suits models without sequence-type nodes;
    // SvpSampleClfInitWithResult passes one through.
    return SvpSampleClfInitAll(pstClfCfg, pstComParam, nullptr);
}

HI_S32 SvpSampleClfInitWithResult(const SVP_NNIE_CFG_S* pstClfCfg, SVP_NNIE_ONE_SEG_CLF_S* pstComParam,
                                  _LSTMRunTimeCtx* pstCtx)
{
    return SvpSampleClfInitAll(pstClfCfg, pstComParam, pstCtx);
}

HI_VOID SvpSampleClfDeinitAll(SVP_NNIE_ONE_SEG_CLF_S* pstComParam)
{
    if (pstComParam == nullptr) {
        printf("pstComParma is NULL\n");
        return;
    }
    ClfRelease(pstComParam);
    // Clears what ClfRelease leaves behind, such as the counts and the buffer addresses copied
    // into the forward control.
    memset(pstComParam, 0, sizeof(*pstComParam));
}

HI_VOID SvpSampleClfDeinit(SVP_NNIE_ONE_SEG_CLF_S* pstComParam)
{
    SvpSampleClfDeinitAll(pstComParam);
}

HI_S32 SvpSampleClfDeinitRet(SVP_NNIE_ONE_SEG_CLF_S* pstComParam)
{
    SvpSampleClfDeinitAll(pstComParam);
    // Reports success in all cases, a null record included.
    return HI_SUCCESS;
}

namespace {

HI_VOID MultiSegRelease(SVP_NNIE_MULTI_SEG_S* pstNet)
{
    SvpSampleMultiSegBuffersFree(pstNet);
    // Drops the old addresses once the buffers have been given back, so a later release does not
    // meet them again.
    memset(&pstNet->stTaskMem, 0, sizeof(pstNet->stTaskMem));
    memset(&pstNet->stTmpMem, 0, sizeof(pstNet->stTmpMem));
    CloseLists(pstNet->apImageList, SVP_SAMPLE_MAX_INPUT_NUM);
    CloseLists(pstNet->apLabelList, SVP_SAMPLE_MAX_OUTPUT_NUM);
    // Comes last because it zeroes stModel, which describes the network's segments and nodes.
    UnloadOwnModel(&pstNet->stModel, &pstNet->stModelImage);
}

// Opens the lists for the single frame and leaves buffers, blobs and controls to the shared
// set-up. Like ClfSetUp it undoes nothing on failure; SvpSampleMultiSegInitAll calls
// MultiSegRelease for that.
HI_S32 MultiSegSetUp(const SVP_NNIE_CFG_S* pstCfg, SVP_NNIE_MULTI_SEG_S* pstNet, const HI_U32* pu32SrcAlign,
                     const HI_U32* pu32DstAlign)
{
    const SVP_NNIE_MODEL_S* pstModel = &pstNet->stModel;
    if (pstModel->u32NetSegNum <= 1) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "netSegNum should be larger than 1");
        return SVP_SAMPLE_ERR_SEG_NUM;
    }
    // Bounds the indexing that follows. Only segment 0 has its source count checked here, since
    // the image lists belong to that segment's inputs.
    if (pstModel->u32NetSegNum > SVP_NNIE_MAX_NET_SEG_NUM ||
        pstModel->astSeg[0].u16SrcNum > SVP_SAMPLE_MAX_INPUT_NUM) {
        return ERR_SVP_BAD_ARG;
    }
    // Null marks a slot as not opened for CloseLists. The label slots are not reset here, so they
    // rely on the owner having zeroed the record.
    for (HI_U32 i = 0; i < SVP_SAMPLE_MAX_INPUT_NUM; ++i) {
        pstNet->apImageList[i] = nullptr;
    }
    if (pstCfg->pic_list[0] == nullptr) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): input pic_list[0] is null", ERR_SVP_BAD_ARG);
        return ERR_SVP_BAD_ARG;
    }
    HI_S32 s32Ret = OpenList(pstCfg->pic_list[0], &pstNet->apImageList[0], &pstNet->u32TotalImgNum);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }
    // Exactly one line is accepted, so each further source list must have one line too. The count
    // is in fgets pieces: a single path of more than 4095 characters would count as 2 and be
    // refused.
    if (pstNet->u32TotalImgNum != 1) {
        SvpSampleLogError(kSrcFile, __LINE__, false,
                          "u32TotalImgNum = %d, but the MultiSeg network only supports single frame input",
                          pstNet->u32TotalImgNum);
        return SVP_SAMPLE_ERR_LIST;
    }
    s32Ret = OpenFurtherImageLists(pstCfg, pstNet->apImageList, pstModel->astSeg[0].u16SrcNum,
                                   pstNet->u32TotalImgNum);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }
    /* Temporary and task buffers, blobs and forward controls as the run-once
     * set-up makes them, for the one frame. */
    return SvpSampleMultiSegBuffersInit(&kNoCtxNetRules, pstCfg, pstNet, pu32SrcAlign, pu32DstAlign,
                                        Min(pstNet->u32TotalImgNum, pstCfg->u32MaxInputNum));
}

} // namespace

HI_S32 SvpSampleMultiSegInitAll(const SVP_NNIE_CFG_S* pstComCfg, SVP_NNIE_MULTI_SEG_S* pstComParam,
                                const HI_U32* pu32SrcAlign, const HI_U32* pu32DstAlign)
{
    if (pstComCfg == nullptr || pstComParam == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    HI_S32 s32Ret = ReadAndLoad(pstComCfg->pszModelFile, &pstComParam->stModelImage, &pstComParam->stModel);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }
    s32Ret = MultiSegSetUp(pstComCfg, pstComParam, pu32SrcAlign, pu32DstAlign);
    // Reached only with a loaded model, so the release here unloads it as well as closing the
    // lists and freeing the buffers.
    if (s32Ret != HI_SUCCESS) {
        MultiSegRelease(pstComParam);
    }
    return s32Ret;
}

HI_VOID SvpSampleMultiSegDeinitAll(SVP_NNIE_MULTI_SEG_S* pstComParam)
{
    if (pstComParam == nullptr) {
        printf("pstComParma is NULL\n");
        return;
    }
    MultiSegRelease(pstComParam);
    // Wipes the remaining counts and controls, leaving a record that can be set up again.
    memset(pstComParam, 0, sizeof(*pstComParam));
}

/* ------------------------------------------------------------------ detection results */

HI_VOID SvpSampleWriteDetResult(const SVP_SAMPLE_BOX_RESULT_INFO_S* pstResult, HI_U32 u32BoxNum,
                                const std::string& strResultDir, const std::string& strName)
{
    // Without a box array nothing is written at all, and an earlier result file of the same name
    // stays as it was.
    if (pstResult == nullptr || pstResult->pstBbox == nullptr) {
        return;
    }
    // The parts are joined without a separator, so the directory must end in one: "out/" and "a"
    // give out/a_detResult.txt, while "out" and "a" give outa_detResult.txt.
    const std::string strPath = strResultDir + strName + "_detResult.txt";
    // Mode "w" empties an existing file, so each call replaces the earlier result.
    FILE* fp = fopen(strPath.c_str(), "w");
    if (fp == nullptr) {
        printf("%s open failure!", strPath.c_str());
        return;
    }
    static const char kSeparator[] =
        "==============================================================================\n";
    // The separator lines go to standard output only; the file starts directly with the width and
    // height.
    printf("%s", kSeparator);
    fprintf(fp, "%u  %u\n", pstResult->u32OriImWidth, pstResult->u32OriImHeight);
    printf("%u  %u\n", pstResult->u32OriImWidth, pstResult->u32OriImHeight);
    /* The array has room for SVP_SAMPLE_MAX_RESULT_BOXES boxes; no more are read. */
    const HI_U32 u32Num = Min(u32BoxNum, SVP_SAMPLE_MAX_RESULT_BOXES);
    // snprintf stores at most 511 characters and the terminator, so a very long name cuts the line
    // short instead of running past the buffer.
    char szLine[512];
    for (HI_U32 i = 0; i < u32Num; ++i) {
        const SVP_SAMPLE_BOX_S& b = pstResult->pstBbox[i];
        (void)snprintf(szLine, sizeof(szLine), "%s  %4d  %9.8f  %4.2f  %4.2f  %4.2f  %4.2f\n", strName.c_str(),
                       static_cast<int>(b.class_index), static_cast<double>(b.score), static_cast<double>(b.xmin),
                       static_cast<double>(b.ymin), static_cast<double>(b.xmax), static_cast<double>(b.ymax));
        // The line is formatted once and sent to both places, which keeps the file and the console
        // in step. Class 1 with score 0.5 appears as 1 padded to four places, then 0.50000000,
        // then the corners with two decimals in the order xmin, ymin, xmax, ymax.
        fputs(szLine, fp);
        printf("%s", szLine);
    }
    printf("%s", kSeparator);
    fclose(fp);
}

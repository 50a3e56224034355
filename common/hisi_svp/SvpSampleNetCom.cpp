/*
 * The person library's revision of the sample layer's model and net
 * functions: model files into MMZ blocks named by their path, the patch
 * file laid over a model image, the loader, and the one-segment set-up and
 * tear-down of the recogniser's net record (the tear-down also unloads the
 * model the record names).
 */
#include "SvpSampleNetCom.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "svp_convert.h"

namespace {

// Reads network models from disk into MMZ memory, loads them, sets up and tears down the records
// built on them, and fills input blobs from listed image files. The common work is done by shared
// functions, steered by the constant rule and hook tables defined here. vexo_load_NNIE_MODEL takes
// either a plain model file or one with a patch laid over it, and both ways end in the same
// loader. The run-once set-ups differ in ownership: SvpSampleWkInit loads its own model and
// releases it on failure, while SvpSampleWkInit_Onet works on the one it is given.
const char kSrcFile[] = "common/hisi_svp/SvpSampleNetCom";

HI_U32 Min(HI_U32 a, HI_U32 b)
{
    return a < b ? a : b;
}

// Counts come from the model description while the arrays have a fixed size, so the loop stops at
// whichever of the two is smaller.
HI_VOID FreeBlobs(SVP_BLOB_S* pastBlob, HI_U32 u32Count, HI_U32 u32Cap)
{
    for (HI_U32 i = 0; i < u32Count && i < u32Cap; ++i) {
        SvpSampleFreeBlob(&pastBlob[i]);
    }
}

/* Reports an open failure of the model file as the readers do. */
HI_VOID ReportOpenFailure(const HI_CHAR* pszPath, HI_S32 s32Line, int err)
{
    // The error number arrives as an argument because printing may overwrite errno.
    printf("---read file:%s. at line:%d\n", pszPath, s32Line);
    printf("---error mesg:%s", strerror(err));
    sleep(1);
    SvpSampleLogError(kSrcFile, __LINE__, true, "Error(%#x): open model file(%s) failed", ERR_SVP_OPEN_FILE, pszPath);
}

/* The resources of one patched read, released on every path out. */
struct PatchLoad {
    // Every member starts null, so the destructor is correct however early ReadPatched returns.
    FILE* fp = nullptr;
    ModelDeltaHeader* pstHeader = nullptr;
    ModelDeltaPatch* pastPatch = nullptr;
    uint8_t* pu8Data = nullptr;

    ~PatchLoad()
    {
        free(pastPatch);
        free(pu8Data);
        free(pstHeader);
        // free accepts a null pointer but fclose does not, hence the test for the stream alone.
        if (fp != nullptr) {
            fclose(fp);
        }
    }
};

/* Steps of the patched read: the image buffer is sized by the patch header,
 * the model file read into it, and every record's bytes laid over it. Every
 * limit is checked before anything is read into or copied over a buffer. */
HI_S32 ReadPatched(const HI_CHAR* pszModelFile, VEXO_NNIE_MODEL_S* pstModel, HI_S32 hallway_mode)
{
    char szName[SVP_SAMPLE_DELTA_NAME_LEN];
    snprintf(szName, sizeof(szName), "%s.delta", pszModelFile);
    printf("---file name:%s\n", szName);

    PatchLoad stLoad;
    stLoad.fp = fopen(szName, "rb");
    if (stLoad.fp == nullptr) {
        const int err = errno;
        printf("---read file:%s faild.\n", szName);
        printf("---error mesg:%s", strerror(err));
        sleep(1);
        return ERR_SVP_OPEN_FILE;
    }
    const long lPatchFileSize = SvpSampleOpenFileSize(stLoad.fp);

    stLoad.pstHeader = static_cast<ModelDeltaHeader*>(malloc(sizeof(ModelDeltaHeader)));
    if (stLoad.pstHeader == nullptr) {
        return SVP_SAMPLE_ERR_PATCH;
    }
    // With an item count of 1, fread gives 1 or 0, so the value printed below is the number of
    // headers read and not a size in bytes.
    const size_t szHeaders = fread(stLoad.pstHeader, sizeof(ModelDeltaHeader), 1, stLoad.fp);
    printf("fSizeDelta :%d\n", static_cast<int>(szHeaders));
    if (szHeaders != 1 || lPatchFileSize < 0) {
        return SVP_SAMPLE_ERR_PATCH;
    }
    const ModelDeltaHeader& stHeader = *stLoad.pstHeader;
    // The name field in the header need not end in a zero byte, so it is copied into a buffer one
    // byte longer and terminated before printing.
    char szSrcName[sizeof(stHeader.SrcfileName) + 1];
    memcpy(szSrcName, stHeader.SrcfileName, sizeof(stHeader.SrcfileName));
    szSrcName[sizeof(stHeader.SrcfileName)] = '\0';
    printf("SrcfileName:%s\n", szSrcName);
    printf("DstfileLen:%d\n", stHeader.DstfileLen);
    printf("current hallway mode:%d\n", hallway_mode);

    // The buffer must hold the source file as read and also the patched result. Lengths of 1000
    // and 1200 give 1200 bytes, and so do 1200 and 1000.
    const HI_S32 s32BufSize = stHeader.SrcfileLen > stHeader.DstfileLen ? stHeader.SrcfileLen : stHeader.DstfileLen;
    if (stHeader.DstfileLen <= 0) {
        /* The platform would be told to load a size the buffer cannot back. */
        return SVP_SAMPLE_ERR_PATCH;
    }

    HI_S32 s32Ret = SvpSampleReadWK_2(pszModelFile, &pstModel->stModelImage, s32BufSize);
    if (s32Ret != HI_SUCCESS) {
        printf("Error(%#x): read model file(%s) failed\n", s32Ret, pszModelFile);
        // The record is cleared after the release so that it does not keep the address of a freed
        // block.
        SvpSampleMemFree(&pstModel->stModelImage);
        memset(&pstModel->stModelImage, 0, sizeof(pstModel->stModelImage));
        return s32Ret;
    }
    // The loader is to see the length of the patched result, which may be less than the block:
    // with source 1200 and result 1000, the block has 1200 bytes and this field says 1000.
    pstModel->stModelImage.u32Size = static_cast<HI_U32>(stHeader.DstfileLen);

    // Failure is assumed from here on; only the completed copy loop sets success, so each failed
    // check below ends in the one release at the bottom.
    s32Ret = SVP_SAMPLE_ERR_PATCH;
    // A negative record count is treated as zero, which leaves the image as it was read.
    const uint64_t u64PatchNum = stHeader.PatchNum > 0 ? static_cast<uint64_t>(stHeader.PatchNum) : 0;
    // The product is formed in 64 bits, so a large count does not wrap as it could in 32.
    const uint64_t u64RecordBytes = u64PatchNum * sizeof(ModelDeltaPatch);
    // This difference would wrap for a file shorter than the header, so it is used only after the
    // size comparison in bOk has passed.
    const uint64_t u64Rest = static_cast<uint64_t>(lPatchFileSize) - sizeof(ModelDeltaHeader);
    bool bOk = static_cast<uint64_t>(lPatchFileSize) >= sizeof(ModelDeltaHeader) &&
               u64RecordBytes + stHeader.PatchDataSize <= u64Rest;
    // The file holds the header, then the records, then the data, and is read in that order. An
    // empty part is skipped, because malloc(0) may return null and a zero-sized fread returns 0,
    // and either would look like a failure.
    if (bOk && u64RecordBytes > 0) {
        stLoad.pastPatch = static_cast<ModelDeltaPatch*>(malloc(static_cast<size_t>(u64RecordBytes)));
        bOk = stLoad.pastPatch != nullptr &&
              fread(stLoad.pastPatch, static_cast<size_t>(u64RecordBytes), 1, stLoad.fp) == 1;
    }
    if (bOk && stHeader.PatchDataSize > 0) {
        stLoad.pu8Data = static_cast<uint8_t*>(malloc(stHeader.PatchDataSize));
        bOk = stLoad.pu8Data != nullptr && fread(stLoad.pu8Data, stHeader.PatchDataSize, 1, stLoad.fp) == 1;
    }
    /* Every record inside the buffer, and all of them within the data, before any copy. */
    uint64_t u64DataUsed = 0;
    // The loop ends at the first bad record. With 30 data bytes and lengths 10 and 25, the running
    // total reaches 35 at the second record and the patch is refused before the image is changed.
    // Data left over after the last record is accepted.
    for (uint64_t i = 0; bOk && i < u64PatchNum; ++i) {
        const ModelDeltaPatch& stPatch = stLoad.pastPatch[i];
        u64DataUsed += stPatch.length;
        // The sum is taken in 64 bits so that offset plus length cannot wrap. In a buffer of 1200,
        // offset 1190 with length 10 ends exactly at the limit and passes, while length 11 is
        // refused. The limit is the buffer size, not the possibly smaller result length.
        bOk = static_cast<uint64_t>(stPatch.offset) + stPatch.length <= static_cast<uint64_t>(s32BufSize) &&
              u64DataUsed <= stHeader.PatchDataSize;
    }
    if (bOk) {
        uint8_t* pu8Image = static_cast<uint8_t*>(SvpAddrToPtr(pstModel->stModelImage.u64VirAddr));
        // Records carry no position in the data; each one starts where the lengths before it end.
        // Lengths 4, 0 and 6 therefore read from positions 0, 4 and 4. Where records overlap in
        // the image, the later one wins.
        uint64_t u64Pos = 0;
        for (uint64_t i = 0; i < u64PatchNum; ++i) {
            const ModelDeltaPatch& stPatch = stLoad.pastPatch[i];
            // When there is no data the source pointer is null, and memcpy must not be given a
            // null pointer even for zero bytes.
            if (stPatch.length > 0) {
                memcpy(pu8Image + stPatch.offset, stLoad.pu8Data + u64Pos, stPatch.length);
            }
            u64Pos += stPatch.length;
        }
        s32Ret = HI_SUCCESS;
    }
    // An image that was read but could not be patched is released here, so the caller has nothing
    // to free after a failure.
    if (s32Ret != HI_SUCCESS) {
        SvpSampleMemFree(&pstModel->stModelImage);
        memset(&pstModel->stModelImage, 0, sizeof(pstModel->stModelImage));
    }
    return s32Ret;
}

/* Model files through this revision's opening, buffers and blobs from its named blocks. */
const SvpSampleNetRules kNetRules = {kSrcFile, SvpSampleOpenFile, SvpSampleMallocMem, &g_stSvpSampleBlobRules};

HI_VOID PrintTaskSize(const SVP_NNIE_ONE_SEG_DET_S* pstNet)
{
    printf("---pstComfParam->u32TaskBufSize:%d,pstComfParam->stModel.u32NetSegNum:%d,at line_%d\n",
           pstNet->u32TaskBufSize, pstNet->stModel.u32NetSegNum, __LINE__);
}

/* The one-segment set-up prints its task size only, and the colon form of
 * the temporary-buffer failure. */
const SvpSampleOneSegRules kOneSegRules = {true, nullptr, PrintTaskSize};

} // namespace

/* ------------------------------------------------------------------ model files */

namespace {

static_assert(SVP_SAMPLE_ERR_PATCH == ERR_SVP_BAD_ARG, "the checked reader refuses a file that does not fit so");

HI_VOID PatchedOpenFailed(const HI_CHAR* pszPath, int err)
{
    // The line number printed is that of this wrapper, so it is the same for every failed open and
    // does not identify the caller.
    ReportOpenFailure(pszPath, __LINE__, err);
}

/* Buffers in blocks named by the file's path; the plain reader reports a
 * failed open with the error line, the patched one with the system's message. */
const SvpSampleModelReadRules kPlainReadRules = {true, nullptr};
const SvpSampleModelReadRules kPatchedReadRules = {true, PatchedOpenFailed};

} // namespace

HI_S32 SvpSampleReadWK(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf)
{
    // The null last argument means that no buffer size is imposed, unlike in SvpSampleReadWK_2.
    return SvpSampleReadWKChecked(&kNetRules, &kPlainReadRules, pszModelFile, pstModelBuf, nullptr);
}

HI_S32 SvpSampleReadWK_2(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf, HI_S32 s32BufSize)
{
    // The size is passed as the address of this function's parameter, so it is valid only during
    // the call.
    return SvpSampleReadWKChecked(&kNetRules, &kPatchedReadRules, pszModelFile, pstModelBuf, &s32BufSize);
}

// A hallway_mode of 0 selects the plain file; any other value, negative ones included, selects the
// model file with its ".delta" companion. The value itself is otherwise only printed.
HI_S32 vexo_load_NNIE_MODEL(const HI_CHAR* pszModelFile, VEXO_NNIE_MODEL_S* pstNnieModel, SVP_NNIE_ID_E enNnieId,
                            SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, HI_S32 hallway_mode)
{
    (void)enNnieId;
    (void)enNetType;
    // Printing a null pointer with %s is undefined, so messages use this substitute while the
    // reader still receives the original pointer.
    const HI_CHAR* pszShown = pszModelFile != nullptr ? pszModelFile : "(null)";
    printf("---model_path name:%s,hallway_mode:%d\n", pszShown, hallway_mode);
    if (pstNnieModel == nullptr) {
        return ERR_SVP_BAD_ARG;
    }

    HI_S32 s32Ret;
    if (hallway_mode == 0) {
        s32Ret = SvpSampleReadWK(pszModelFile, &pstNnieModel->stModelImage);
        if (s32Ret != HI_SUCCESS) {
            return SvpSampleModelReadFailed(s32Ret, pszShown, &pstNnieModel->stModelImage, true);
        }
    } else {
        // ReadPatched formats the name with %s and cannot take null, so a null name goes directly
        // to the reader, whose result is returned without any load.
        if (pszModelFile == nullptr) {
            return SvpSampleReadWK_2(pszModelFile, &pstNnieModel->stModelImage, 0);
        }
        s32Ret = ReadPatched(pszModelFile, pstNnieModel, hallway_mode);
        // No release is needed here, because ReadPatched gives back the image buffer itself when
        // it fails after reading.
        if (s32Ret != HI_SUCCESS) {
            return s32Ret;
        }
    }

    return SvpSampleLoadReadModel(pszShown, pstNnieModel, true);
}

/* ------------------------------------------------------------------ one-segment nets */

HI_S32 SvpSampleOneSegDetCnnInit_step2(const SVP_NNIE_CFG_S* pstComCfg, SVP_NNIE_ONE_SEG_DET_S* pstComfParam,
                                       SVP_NNIE_ID_E enNnieId, SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType)
{
    (void)enNetType;
    return SvpSampleOneSegInitByRules(&kNetRules, &kOneSegRules, pstComCfg, pstComfParam, enNnieId);
}

// Releases the blobs, task memory and temporary memory but leaves the model and its image in
// place. The blob counts are read from stModel, so this has to run before that record is cleared.
HI_VOID SvpSampleOneSegDetCnnFreeBuffers(SVP_NNIE_ONE_SEG_DET_S* pstComParam)
{
    if (pstComParam == nullptr) {
        return;
    }
    const SVP_NNIE_MODEL_S* pstModel = &pstComParam->stModel;
    const HI_U32 u32SegNum = Min(pstModel->u32NetSegNum, SVP_NNIE_MAX_NET_SEG_NUM);
    for (HI_U32 s = 0; s < u32SegNum; ++s) {
        FreeBlobs(pstComParam->astDst, pstModel->astSeg[s].u16DstNum, SVP_SAMPLE_MAX_OUTPUT_NUM);
        FreeBlobs(pstComParam->astSrc, pstModel->astSeg[s].u16SrcNum, SVP_SAMPLE_MAX_INPUT_NUM);
        const HI_U32 u32Lists = Min(pstModel->astSeg[s].u16SrcNum, SVP_SAMPLE_MAX_INPUT_NUM);
        for (HI_U32 i = 0; i < u32Lists; ++i) {
            // The image list entries are only reset; nothing is freed through them.
            pstComParam->apImageList[i] = nullptr;
        }
    }
    SvpSampleMemFree(&pstComParam->stTaskMem);
    SvpSampleMemFree(&pstComParam->stTmpMem);
    memset(&pstComParam->stTaskMem, 0, sizeof(pstComParam->stTaskMem));
    memset(&pstComParam->stTmpMem, 0, sizeof(pstComParam->stTmpMem));
}

HI_VOID SvpSampleOneSegDetCnnDeinit(SVP_NNIE_ONE_SEG_DET_S* pstComParam)
{
    if (pstComParam == nullptr) {
        printf("pstComParma is NULL\n");
        return;
    }
    // The order matters: the buffers need the counts in stModel, the model is unloaded while the
    // image it was loaded from still exists, and the record is wiped last.
    SvpSampleOneSegDetCnnFreeBuffers(pstComParam);
    (void)HI_MPI_SVP_NNIE_UnloadModel(&pstComParam->stModel);
    SvpSampleMemFree(&pstComParam->stModelImage);
    // After this the segment count is zero, so a repeated call finds no blobs to release.
    memset(pstComParam, 0, sizeof(*pstComParam));
}

/* ------------------------------------------------------------------ outside the road */

namespace {

/* Sequence blobs come from this source's allocator, in block "ai_mem0". */
const SvpSampleBlobRules kSeqBlobRules = {kSrcFile, SVP_SAMPLE_MMB_BLOB, true, false};


// Both run-once set-ups pass this same value.
const HI_U32 kBatch = 16;

/* Size lines of the run-once set-up on a model given to it. */
HI_VOID OnetTaskSizes(const SVP_NNIE_MODEL_S* pstModel, const HI_U32* pau32TaskBufSize, HI_U32 u32MaxTaskSize)
{
    const HI_U32 u32SegNum = pstModel->u32NetSegNum;
    // Starts at 1, so segment 0 gets no line of its own: three segments give lines for 1 and 2,
    // and a single segment gives only the maximum line below.
    for (HI_U32 s = 1; s < u32SegNum; ++s) {
        printf("---pstCommonParam->u32TaskBufSize:%d,pstCommonParam->stModel.u32NetSegNum:%d,at line%d\n",
               pau32TaskBufSize[s], u32SegNum, __LINE__);
    }
    printf("---u32MaxTaskSize:%d,pstCommonParam->stModel.u32NetSegNum:%d\n", u32MaxTaskSize, u32SegNum);
}

/* Size lines of the run-once set-up that loads its own model. */
HI_VOID OwnModelTaskSizes(const SVP_NNIE_MODEL_S* pstModel, const HI_U32* pau32TaskBufSize, HI_U32 u32MaxTaskSize)
{
    (void)pstModel;
    (void)pau32TaskBufSize;
    printf("---line_%d,u32MaxTaskSize:%d\n", __LINE__, u32MaxTaskSize);
}

HI_VOID OwnModelTaskBuf(const SVP_MEM_INFO_S* pstTaskMem)
{
    printf("---line_%d,pstTskBuf->u32Size:%d", __LINE__, pstTaskMem->u32Size);
}

// The null second hook means that this set-up prints no line for its task buffer, whereas the
// table below supplies both.
const SvpSampleRunOnceHooks kOnetHooks = {OnetTaskSizes, nullptr};
const SvpSampleRunOnceHooks kOwnModelHooks = {OwnModelTaskSizes, OwnModelTaskBuf};

} // namespace

HI_S32 SvpSampleMallocSeqBlob(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Dim,
                              _LSTMRunTimeCtx* pstCtx)
{
    return SvpSampleMallocSeqBlobByRules(&kSeqBlobRules, pstBlob, SvpSampleBlobTypeCode(enType), u32Num, u32Dim,
                                         pstCtx);
}

HI_S32 SvpReadWK(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf)
{
    return SvpReadWKByRules(&kNetRules, pszModelFile, pstModelBuf);
}

HI_S32 SvpSampleWkInit_Onet(const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam,
                            const HI_U32* pu32SrcAlign, const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx,
                            SVP_NNIE_ID_E enNnieId)
{
    // Nothing is unloaded here on failure; the model in pstParam remains the caller's to release.
    return SvpSampleRunOnceInit(&kNetRules, &kOnetHooks, pstCfg, pstParam, pu32SrcAlign, pu32DstAlign, pstCtx,
                                enNnieId, kBatch);
}

// Reads, loads and then sets up. Each stage that fails undoes the stages before it, so after an
// error the caller holds neither a loaded model nor its image.
HI_S32 SvpSampleWkInit(const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam, const HI_U32* pu32SrcAlign,
                       const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx, SVP_NNIE_ID_E enNnieId)
{
    if (pstCfg == nullptr || pstParam == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_CHAR* pszShown = pstCfg->pszModelFile != nullptr ? pstCfg->pszModelFile : "(null)";
    HI_S32 s32Ret = SvpReadWK(pstCfg->pszModelFile, &pstParam->stModelImage);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, true, "Error(%#x): read model file(%s) failed", s32Ret, pszShown);
        return s32Ret;
    }
    s32Ret = HI_MPI_SVP_NNIE_LoadModel(&pstParam->stModelImage, &pstParam->stModel);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, false, "Error(%#x): LoadModel from %s failed!", s32Ret, pszShown);
        // Loading failed, so there is no model to unload and only the image is released.
        SvpSampleMemFreeAndClear(&pstParam->stModelImage);
        return s32Ret;
    }
    s32Ret = SvpSampleRunOnceInit(&kNetRules, &kOwnModelHooks, pstCfg, pstParam, pu32SrcAlign, pu32DstAlign, pstCtx,
                                  enNnieId, kBatch);
    // The model is unloaded before its image is freed, the reverse of the order in which they were
    // obtained.
    if (s32Ret != HI_SUCCESS) {
        (void)HI_MPI_SVP_NNIE_UnloadModel(&pstParam->stModel);
        SvpSampleMemFreeAndClear(&pstParam->stModelImage);
    }
    return s32Ret;
}

// Fills the blob with one raw file per image, named in order by a whitespace-separated list. Each
// file holds its rows without padding, channel after channel. On failure the images and rows
// already read stay in the blob. The list stays open and belongs to the caller.
HI_S32 SvpSampleImgReadFromImglist(FILE* fpList, SVP_BLOB_S* pstBlob)
{
    if (fpList == nullptr || pstBlob == nullptr || pstBlob->u64VirAddr == 0) {
        return HI_FAILURE;
    }
    uint8_t* pu8Dst = static_cast<uint8_t*>(SvpAddrToPtr(pstBlob->u64VirAddr));
    // A row in the file has this many bytes, while a row in the blob takes the stride. With 460
    // one-byte elements and a stride of 464, 460 bytes are read and the pointer moves on 464,
    // leaving 4 bytes untouched.
    const HI_U32 u32RowBytes = pstBlob->u32Width * SvpSampleGetInputTypeSize(pstBlob->enType);
    /* Rows longer than the stride would run into the next row and past the blob. */
    if (u32RowBytes > pstBlob->u32Stride) {
        return HI_FAILURE;
    }
    // Every call starts again at the first name, wherever an earlier reader left the list.
    rewind(fpList);
    char szName[4096];
    for (HI_U32 n = 0; n < pstBlob->u32Num; ++n) {
        // The width of 4095 leaves room for the terminating zero. If the list has fewer names than
        // the blob has images, the name is emptied so that the previous file is not read a second
        // time.
        if (fscanf(fpList, "%4095s", szName) != 1) {
            szName[0] = '\0';
        }
        FILE* fp = SvpSampleOpenFile(szName, "rb");
        if (fp == nullptr) {
            SvpSampleLogError(kSrcFile, __LINE__, true, "open file(%s) failed!", szName);
            return HI_FAILURE;
        }
        for (HI_U32 c = 0; c < pstBlob->u32Chn; ++c) {
            for (HI_U32 h = 0; h < pstBlob->u32Height; ++h) {
                // For a zero-byte row fread would return 0 and look like a failure, so the read is
                // skipped.
                if (u32RowBytes > 0 && fread(pu8Dst, u32RowBytes, 1, fp) != 1) {
                    SvpSampleLogError(kSrcFile, __LINE__, true, "fread failed, (n,c,h)=(%d,%d,%d)!", n, c, h);
                    SvpSampleCloseFile(fp);
                    return HI_FAILURE;
                }
                // The pointer is never reset between channels or images, so they lie one after
                // another. With 3 channels of 10 rows and a stride of 16, the second image starts
                // at byte 480.
                pu8Dst += pstBlob->u32Stride;
            }
        }
        // Bytes in the file beyond the last expected row are ignored.
        SvpSampleCloseFile(fp);
    }
    return HI_SUCCESS;
}

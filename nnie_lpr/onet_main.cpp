/*
 * Corner-point stage. The MTCNN output-net pattern with exactly one box, the
 * whole crop: pad the box into the crop, copy it into a temporary MMZ blob,
 * scale that into the network input, run the network on NNIE core 0 and poll
 * it to completion, then decode the three Q12 output vectors (class scores,
 * box regressions, corner fractions) and apply the regression.
 */
#include "onet_main.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "concat_SvpSampleNetCom.h"
#include "svp_convert.h"

std::vector<FaceInfo> onet_boxes_in;
std::vector<FaceInfo> onet_boxes_work;
std::vector<FaceInfo> onet_boxes_out;

namespace {

const char kSrcFile[] = "nnie_lpr/onet_main";

/* The plate is kept when its score exceeds this. */
const double kPlateScoreThreshold = 0.01;
/* Poll interval while the NNIE answers busy. */
const useconds_t kPollMicros = 100;

/* Elements read from output nodes 0, 1 and 2; wider nodes are read up to these. */
const HI_U32 kScoreCount = 2;
const HI_U32 kRegCount = 4;
const HI_U32 kCornerCount = 8;

/* Largest crop side handled: keeps every size of the temporary blob, and
 * every float-to-int conversion of a box edge, well inside 32 bits. */
const HI_U32 kMaxCropSide = 65535;

/* A crop the stage can work on: an image at least 2 x 2 pixels. The scaler
 * needs a two-pixel neighbourhood in both directions. */
bool CropUsable(const hiSVP_BLOB_S* pstCrop)
{
    return pstCrop != nullptr && pstCrop->u64VirAddr != 0 && pstCrop->u32Width >= 2 && pstCrop->u32Height >= 2 &&
           pstCrop->u32Width <= kMaxCropSide && pstCrop->u32Height <= kMaxCropSide && pstCrop->u32Chn >= 1 &&
           pstCrop->u32Stride >= pstCrop->u32Width;
}

/* Reads up to u32Max Q12 values of destination node u32Node into pf32Out as
 * floats, when the model declares that node a vector of 32-bit values. */
void ReadQ12Node(const hiSVP_WK_PARAM_RUNONCE_S* pstParam, HI_U32 u32Node, HI_FLOAT* pf32Out, HI_U32 u32Max)
{
    const hiSVP_NNIE_SEG_S& stSeg = pstParam->stModel.astSeg[0];
    if (u32Node >= stSeg.u16DstNum || u32Node >= SVP_NNIE_MAX_OUTPUT_NUM) {
        return;
    }
    if (stSeg.astDstNode[u32Node].enType != SVP_BLOB_TYPE_VEC_S32) {
        return;
    }
    const hiSVP_BLOB_S& stBlob = pstParam->astDst[u32Node];
    if (stBlob.u64VirAddr == 0) {
        return;
    }
    const HI_U32 u32Count = stBlob.u32Width < u32Max ? stBlob.u32Width : u32Max;
    const HI_S32* ps32Val = static_cast<const HI_S32*>(SvpAddrToPtr(stBlob.u64VirAddr));
    for (HI_U32 i = 0; i < u32Count; ++i) {
        pf32Out[i] = static_cast<HI_FLOAT>(ps32Val[i]) / 4096.0f;
    }
}

/* Makes the NNIE's writes to the destination blobs visible to the CPU. */
void FlushOutputs(const hiSVP_WK_PARAM_RUNONCE_S* pstParam)
{
    HI_U32 u32DstNum = pstParam->astForwardCtrl[0].u32DstNum;
    if (u32DstNum > SVP_SAMPLE_MAX_OUTPUT_NUM) {
        u32DstNum = SVP_SAMPLE_MAX_OUTPUT_NUM;
    }
    for (HI_U32 i = 0; i < u32DstNum; ++i) {
        const hiSVP_BLOB_S& stBlob = pstParam->astDst[i];
        // A sequence blob has no channel and height fields to size it by.
        if (stBlob.enType == SVP_BLOB_TYPE_SEQ_S32) {
            continue;
        }
        const HI_U32 u32Size = stBlob.u32Num * stBlob.u32Chn * stBlob.u32Height * stBlob.u32Stride;
        (void)SvpSampleFlushCache(stBlob.u64PhyAddr, SvpAddrToPtr(stBlob.u64VirAddr), u32Size);
    }
}

/*
 * Zeroes the bytes of the temporary blob that the crop copy leaves: the row
 * padding of its planes and any image after the first. The copy's rectangle
 * is the whole temporary image (its width and height are the rectangle's,
 * which lies inside the crop), so with the copy the blob ends up exactly as
 * zero-filling all of it first would leave it.
 */
void ZeroUncopied(const hiSVP_BLOB_S& stTmp, HI_U8* pu8Data, HI_U32 u32Size)
{
    const size_t szPlane = size_t(stTmp.u32Height) * stTmp.u32Stride;
    const size_t szPad = stTmp.u32Stride - stTmp.u32Width;
    if (szPad > 0) {
        for (HI_U32 c = 0; c < stTmp.u32Chn; ++c) {
            for (HI_U32 y = 0; y < stTmp.u32Height; ++y) {
                memset(pu8Data + c * szPlane + size_t(y) * stTmp.u32Stride + stTmp.u32Width, 0, szPad);
            }
        }
    }
    const size_t szCopied = stTmp.u32Chn * szPlane;
    if (szCopied < u32Size) {
        memset(pu8Data + szCopied, 0, u32Size - szCopied);
    }
}

} // namespace

HI_S32 onet_init(hiSVP_WK_PARAM_RUNONCE_S* pstParam, hiSVP_WK_CFG_S* pstCfg)
{
    if (pstParam == nullptr || pstCfg == nullptr) {
        return ERR_SVP_NULL_PTR;
    }
    // The model is already in the record (copied from the registry), so the
    // set-up needs no path.
    pstCfg->pszModelFile = nullptr;
    pstCfg->u32Reserved = 0;
    pstCfg->u32MaxInputNum = 10;
    pstCfg->u32MaxRoiNum = 0;

    HI_S32 s32Ret = SvpSampleWkInit_Onet(pstCfg, pstParam, nullptr, nullptr, nullptr);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }
    const SVP_MEM_INFO_S& stTsk = pstParam->astForwardCtrl[0].stTskBuf;
    return SvpSampleFlushCache(stTsk.u64PhyAddr, SvpAddrToPtr(stTsk.u64VirAddr), stTsk.u32Size);
}

void onet_pad_boxes(int width, int height)
{
    const float f32W = static_cast<float>(width);
    const float f32H = static_cast<float>(height);
    for (const FaceInfo& stBox : onet_boxes_in) {
        FaceInfo stPad = stBox;
        if (stPad.y2 > f32H) {
            stPad.y2 = f32H;
        }
        if (stPad.x2 > f32W) {
            stPad.x2 = f32W;
        }
        if (stPad.y1 < 1.0f) {
            stPad.y1 = 1.0f;
        }
        if (stPad.x1 < 1.0f) {
            stPad.x1 = 1.0f;
        }
        onet_boxes_work.push_back(stPad);
    }
}

int onet_run_boxes(std::vector<FaceInfo>& boxes, hiSVP_BLOB_S* pstCrop, double threshold, char stage,
                   hiSVP_WK_PARAM_RUNONCE_S* pstParam, void* /*pvUnused*/)
{
    onet_boxes_out.clear();
    // One box per run: the stage always hands in the whole crop.
    if (boxes.empty() || onet_boxes_work.empty() || pstParam == nullptr || !CropUsable(pstCrop)) {
        return 0;
    }
    const FaceInfo& stWork = onet_boxes_work[0];

    // The rectangle must lie inside the crop (tested on the floats, so that
    // no out-of-range value reaches an int conversion) and be at least 2 x 2.
    if (!(stWork.x1 >= 1.0f && stWork.y1 >= 1.0f && stWork.x2 <= static_cast<float>(pstCrop->u32Width) &&
          stWork.y2 <= static_cast<float>(pstCrop->u32Height))) {
        return 0;
    }
    const int s32Left = static_cast<int>(stWork.x1 - 1);
    const int s32Top = static_cast<int>(stWork.y1 - 1);
    const int s32Right = static_cast<int>(stWork.x2);
    const int s32Bottom = static_cast<int>(stWork.y2);
    if (s32Right - s32Left < 2 || s32Bottom - s32Top < 2) {
        return 0;
    }

    // The scaler writes one network-input plane per crop plane.
    hiSVP_BLOB_S& stInput = pstParam->astSrc[0];
    if (stInput.u64VirAddr == 0 || stInput.u32Chn < pstCrop->u32Chn || stInput.u32Width == 0 ||
        stInput.u32Height == 0 || stInput.u32Stride < stInput.u32Width || stInput.u32Width > kMaxCropSide ||
        stInput.u32Height > kMaxCropSide) {
        return 0;
    }

    hiSVP_BLOB_S stTmp;
    memset(&stTmp, 0, sizeof(stTmp));
    stTmp.enType = pstCrop->enType;
    stTmp.u32Num = pstCrop->u32Num;
    stTmp.u32Chn = pstCrop->u32Chn;
    stTmp.u32Width = static_cast<HI_U32>(s32Right - s32Left);
    stTmp.u32Height = static_cast<HI_U32>(s32Bottom - s32Top);
    stTmp.u32Stride = SvpSampleAlign(stTmp.u32Width * SvpSampleGetInputTypeSize(stTmp.enType), SVP_SAMPLE_ALIGN16);
    const uint64_t u64Size = uint64_t(stTmp.u32Num) * stTmp.u32Chn * stTmp.u32Stride * stTmp.u32Height;
    if (u64Size == 0 || u64Size > UINT32_MAX) {
        return 0;
    }
    const HI_U32 u32Size = static_cast<HI_U32>(u64Size);

    HI_U64 u64Phy = 0;
    HI_VOID* pvVir = nullptr;
    HI_S32 s32Ret = SvpSampleMalloc(nullptr, nullptr, &u64Phy, &pvVir, u32Size);
    stTmp.u64PhyAddr = u64Phy;
    stTmp.u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(pvVir));
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, true, "malloc blob mem failed!");
        return s32Ret;
    }
    ZeroUncopied(stTmp, static_cast<HI_U8*>(pvVir), u32Size);
    (void)SvpSampleFlushCache(stTmp.u64PhyAddr, pvVir, u32Size);

    (void)getCropImageWithZeroBorder(pstCrop, static_cast<unsigned>(s32Top), static_cast<unsigned>(s32Bottom),
                                     static_cast<unsigned>(s32Left), static_cast<unsigned>(s32Right), 0, 0, 0, 0,
                                     &stTmp);
    my_resize_image(static_cast<int>(stTmp.u32Width), static_cast<int>(stTmp.u32Height),
                    static_cast<int>(stTmp.u32Chn), static_cast<unsigned char*>(pvVir),
                    static_cast<int>(stTmp.u32Stride), static_cast<int>(stInput.u32Width),
                    static_cast<int>(stInput.u32Height), static_cast<int>(stInput.u32Chn),
                    static_cast<unsigned char*>(SvpAddrToPtr(stInput.u64VirAddr)), static_cast<int>(stInput.u32Stride));

    SVP_NNIE_HANDLE hHandle = 0;
    s32Ret = HI_MPI_SVP_NNIE_Forward(&hHandle, pstParam->astSrc, &pstParam->stModel, pstParam->astDst,
                                     &pstParam->astForwardCtrl[0], HI_TRUE);
    if (s32Ret != HI_SUCCESS) {
        printf("Error(%#x): CNN_Forward failed!", static_cast<unsigned>(s32Ret));
        SvpSampleFreeBlob(&stTmp);
        return -1;
    }
    HI_BOOL bFinish = HI_FALSE;
    s32Ret = HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_0, hHandle, &bFinish, HI_TRUE);
    while (s32Ret == ERR_NNIE_BUSY) {
        usleep(kPollMicros);
        s32Ret = HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_0, hHandle, &bFinish, HI_TRUE);
    }
    if (s32Ret != HI_SUCCESS) {
        printf("Error(%#x): query failed!", static_cast<unsigned>(s32Ret));
        SvpSampleFreeBlob(&stTmp);
        return -1;
    }

    SvpSampleFreeBlob(&stTmp);
    FlushOutputs(pstParam);

    HI_FLOAT af32Score[kScoreCount] = {0};
    HI_FLOAT af32Reg[kRegCount] = {0};
    HI_FLOAT af32Pts[kCornerCount] = {0};
    if (stage == 'o') {
        ReadQ12Node(pstParam, 0, af32Score, kScoreCount);
        ReadQ12Node(pstParam, 1, af32Reg, kRegCount);
        ReadQ12Node(pstParam, 2, af32Pts, kCornerCount);
    }
    const HI_FLOAT f32Score = af32Score[1];
    // Not a number compares false and drops the box.
    if (static_cast<double>(f32Score) > threshold) {
        const FaceInfo& stIn = boxes[0];
        FaceInfo stKept;
        memset(&stKept, 0, sizeof(stKept));
        stKept.x1 = stIn.x1;
        stKept.y1 = stIn.y1;
        stKept.x2 = stIn.x2;
        stKept.y2 = stIn.y2;
        stKept.score = f32Score;
        for (HI_U32 k = 0; k < kRegCount; ++k) {
            stKept.reg[k] = af32Reg[k];
        }
        // Corner fractions are relative to the box grown by one pixel and
        // shifted back by one.
        const HI_FLOAT f32BoxW = stIn.x2 - stIn.x1 + 1;
        const HI_FLOAT f32BoxH = stIn.y2 - stIn.y1 + 1;
        for (int k = 0; k < 4; ++k) {
            stKept.px[k] = stIn.x1 + af32Pts[2 * k] * f32BoxW - 1;
            stKept.py[k] = stIn.y1 + af32Pts[2 * k + 1] * f32BoxH - 1;
        }
        onet_boxes_out.push_back(stKept);
    }
    return 1;
}

std::vector<FaceInfo> onet_get_points(hiSVP_BLOB_S* pstCrop, hiSVP_WK_PARAM_RUNONCE_S* pstParam,
                                      HI_S32* ps32RunStatus)
{
    if (ps32RunStatus != nullptr) {
        *ps32RunStatus = HI_SUCCESS;
    }
    // Crops below 2 x 2 cannot be scaled: refused before anything is run.
    if (!CropUsable(pstCrop) || pstParam == nullptr) {
        return std::vector<FaceInfo>();
    }
    const int s32W = static_cast<int>(pstCrop->u32Width);
    const int s32H = static_cast<int>(pstCrop->u32Height);

    FaceInfo stWhole;
    memset(&stWhole, 0, sizeof(stWhole));
    stWhole.x2 = static_cast<float>(s32W);
    stWhole.y2 = static_cast<float>(s32H);
    stWhole.score = 1.0f;
    onet_boxes_in.push_back(stWhole);

    onet_pad_boxes(s32W, s32H);
    const int s32Run = onet_run_boxes(onet_boxes_in, pstCrop, kPlateScoreThreshold, 'o', pstParam, nullptr);
    /* 1: the box was run; 0: nothing to run. Anything else is a failure. */
    if (ps32RunStatus != nullptr && s32Run != 0 && s32Run != 1) {
        *ps32RunStatus = s32Run;
    }
    std::vector<FaceInfo> result = BoxRegress(onet_boxes_out, 3);

    onet_boxes_work.clear();
    onet_boxes_in.clear();
    onet_boxes_out.clear();
    return result;
}

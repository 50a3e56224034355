/*
 * The plate pipeline object: set-up and release of its blobs and nets, the
 * road of one frame to plate readings, and the raw test-frame reader.
 */
#include "nnie_sfd_lpr.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "concat_SvpSampleDetectionOneSeg.h"
#include "concat_SvpSampleNetCom.h"
#include "lpr_model_check.h"
#include "mtcnn_box.h"
#include "nnie_model_lpr.h"
#include "onet_main.h"
#include "plate_ocr.h"
#include "vexonnie.h"
#include "warpaffine.h"
#include "svp_convert.h"

/* Path this file's error lines name. */
static const char* const kSrcPath = "nnie_lpr/nnie_sfd_lpr";

/* The detector's boxes are in the plate detector model's input space. */
static const double kDetectorWidth = 460.0;
static const double kDetectorHeight = 350.0;

/* Longest model file name the registry appends to a directory
 * ("/israel_yolov2_ocr_3519a_chip_lpr.wk"). */
static const size_t kLongestModelFileName = 36;

static int32_t ClearBit0(int32_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v) & ~1u);
}

SFD_LPR_PARAM::SFD_LPR_PARAM()
{
    memset(&m_sfdNet, 0, sizeof(m_sfdNet));
    memset(&m_onetNet, 0, sizeof(m_onetNet));
    memset(&m_ocrNet, 0, sizeof(m_ocrNet));
    memset(&m_ocrCfg, 0, sizeof(m_ocrCfg));
    m_area = 0;
    memset(&m_sfdPriors, 0, sizeof(m_sfdPriors));
}

/* Sets the blob's shape and allocates its MMZ; the addresses are stored only
 * when the allocation succeeded. */
static HI_S32 AllocImageBlob(hiSVP_BLOB_S* pstBlob, HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Stride,
                             HI_U32 u32Size)
{
    pstBlob->enType = SVP_BLOB_TYPE_U8;
    pstBlob->u32Num = 1;
    pstBlob->u32Width = u32Width;
    pstBlob->u32Height = u32Height;
    pstBlob->u32Chn = 3;
    pstBlob->u32Stride = u32Stride;
    HI_U64 u64Phy = 0;
    HI_VOID* pvVir = nullptr;
    const HI_S32 s32Ret = SvpSampleMalloc(nullptr, nullptr, &u64Phy, &pvVir, u32Size);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }
    pstBlob->u64PhyAddr = u64Phy;
    pstBlob->u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(pvVir));
    return HI_SUCCESS;
}

/* Asks the registry for a model of the pipeline's area, with the model
 * directory (whose length init() checked against the buffer) copied to the
 * start of the kind's path buffer first. Null when the model is not loaded
 * or cannot serve its stage: no net may be set up on it. */
static NNIE_MODEL_LPR* RequestModel(char* pchPathBuf, const char* pchModelDir, size_t dirLen, HI_S32 s32Kind,
                                    HI_S32 s32Area)
{
    memcpy(pchPathBuf, pchModelDir, dirLen);
    NNIE_MODEL_LPR* pstModel = get_lpr_model(s32Kind, s32Area);
    if (s32Kind == LPR_MODEL_KIND_SFD) {
        printf("---init area:%d\n", s32Area);
    }
    if (!lpr_model_loaded(pstModel)) {
        return nullptr;
    }

    char achPath[LPR_MODEL_PATH_LEN];
    snprintf(achPath, sizeof(achPath), "%.*s%s", static_cast<int>(dirLen), pchModelDir,
             lpr_model_file(s32Kind, s32Area));
    const HI_U32 u32Classes = plate_ocr_class_count(s32Area);
    bool bFits;
    if (s32Kind == LPR_MODEL_KIND_SFD) {
        bFits = lpr_sfd_model_fits(pstModel->model.stModel, achPath);
    } else if (s32Kind == LPR_MODEL_KIND_ONET) {
        bFits = lpr_onet_model_fits(pstModel->model.stModel, achPath);
    } else {
        bFits = lpr_ocr_model_fits(pstModel->model.stModel, achPath, u32Classes);
    }
    if (!bFits) {
        /* A model that cannot serve its stage is given back, and the next
         * request loads the file again. Not so when the refusal comes from
         * this pipeline's class count rather than the file's own (an area
         * whose decode does not read the file the registry serves it): the
         * model may serve other pipelines. */
        const HI_U32 u32FileClasses = plate_ocr_class_count(s32Area == LPR_AREA_SECOND_OCR ? LPR_AREA_SECOND_OCR : 0);
        if (s32Kind != LPR_MODEL_KIND_OCR || u32Classes == u32FileClasses) {
            pstModel->unload();
        }
        return nullptr;
    }
    return pstModel;
}

int32_t NNIE_SFD_LPR::init(const char* testImagePath, const char* modelDir, int32_t coreId)
{
    /* The registry appends the model file name to the directory in its
     * fixed path buffers: a directory that cannot take the longest name and
     * the terminator is refused before anything is taken. */
    if (modelDir == nullptr) {
        return HI_FAILURE;
    }
    const size_t dirLen = strlen(modelDir);
    if (dirLen + kLongestModelFileName + 1 > LPR_MODEL_PATH_LEN) {
        return HI_FAILURE;
    }

    /* Frame and crop blobs: each plane is sized for 1920 x 1088. */
    const HI_U32 u32FrameStride =
        SvpSampleAlign(SFD_LPR_FRAME_WIDTH * SvpSampleGetInputTypeSize(SVP_BLOB_TYPE_U8), SVP_SAMPLE_ALIGN16);
    if (AllocImageBlob(&m_frameBlob, SFD_LPR_FRAME_WIDTH, SFD_LPR_FRAME_HEIGHT, u32FrameStride,
                       1 * 3 * SFD_LPR_FRAME_PLANE_BYTES) != HI_SUCCESS) {
        printf("---malloc pstBlob mmz faild...\n");
        return HI_FAILURE;
    }
    if (AllocImageBlob(&m_cropBlob, SFD_LPR_FRAME_WIDTH, SFD_LPR_FRAME_HEIGHT, u32FrameStride,
                       1 * 3 * SFD_LPR_FRAME_PLANE_BYTES) != HI_SUCCESS) {
        printf("---malloc pstBlob2 mmz faild...\n");
        return HI_FAILURE;
    }
    const HI_U32 u32PlateStride = SvpSampleAlign(SFD_LPR_PLATE_WIDTH, SVP_SAMPLE_ALIGN16);
    if (AllocImageBlob(&m_plateBlob, SFD_LPR_PLATE_WIDTH, SFD_LPR_PLATE_HEIGHT, u32PlateStride,
                       1 * 3 * u32PlateStride * SFD_LPR_PLATE_HEIGHT) != HI_SUCCESS) {
        printf("---malloc pstBlob2 mmz faild...\n");
        return HI_FAILURE;
    }

    /* An optional raw test frame; the first frame's conversion overwrites it. */
    if (testImagePath != nullptr) {
        (void)read_raw_image_to_blob(testImagePath, &m_frameBlob);
    }

    /* Plate detector. */
    NNIE_MODEL_LPR* pstModel = RequestModel(path_sfd, modelDir, dirLen, LPR_MODEL_KIND_SFD, m_area);
    if (pstModel == nullptr) {
        return HI_FAILURE;
    }
    m_sfdNet.stModel = pstModel->model.stModel;
    m_sfdNet.stModelImage = pstModel->model.stModelImage;
    hiSVP_NNIE_CFG_S stSfdCfg;
    memset(&stSfdCfg, 0, sizeof(stSfdCfg));
    stSfdCfg.u32MaxInputNum = 10;
    stSfdCfg.u32MaxRoiNum = 0;
    HI_S32 s32Ret = SvpSampleOneSegDetCnnInit_step2(&stSfdCfg, &m_sfdNet, static_cast<SVP_NNIE_ID_E>(coreId),
                                                    SVP_SAMPLE_SSD);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }

    /* Corner-point network. */
    pstModel = RequestModel(path_onet, modelDir, dirLen, LPR_MODEL_KIND_ONET, m_area);
    if (pstModel == nullptr) {
        return HI_FAILURE;
    }
    m_onetNet.stModel = pstModel->model.stModel;
    m_onetNet.stModelImage = pstModel->model.stModelImage;
    hiSVP_WK_CFG_S stOnetCfg;
    memset(&stOnetCfg, 0, sizeof(stOnetCfg));
    s32Ret = onet_init(&m_onetNet, &stOnetCfg);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }

    /* Character reader: the registry picks its model file by the area, and
     * keeps one holder per file, so the class count the decode takes from
     * m_area always matches the model this pipeline runs. */
    pstModel = RequestModel(path_ocr, modelDir, dirLen, LPR_MODEL_KIND_OCR, m_area);
    if (pstModel == nullptr) {
        return HI_FAILURE;
    }
    m_ocrNet.stModel = pstModel->model.stModel;
    m_ocrNet.stModelImage = pstModel->model.stModelImage;
    s32Ret = SvpSampleOcrCnnInitMem(&m_ocrNet, &m_ocrCfg);
    if (s32Ret != HI_SUCCESS) {
        return s32Ret;
    }
    return HI_SUCCESS;
}

/* Frees an image blob's MMZ (nothing when its addresses are not both set)
 * and forgets the addresses, so a repeated release frees nothing twice. */
static void FreeImageBlob(hiSVP_BLOB_S* pstBlob)
{
    SvpSampleFree(pstBlob->u64PhyAddr, reinterpret_cast<HI_VOID*>(static_cast<uintptr_t>(pstBlob->u64VirAddr)));
    pstBlob->u64PhyAddr = 0;
    pstBlob->u64VirAddr = 0;
}

void NNIE_SFD_LPR::release()
{
    if (m_sfdNet.pvSsdAssist != nullptr) {
        delete[] static_cast<HI_U8*>(m_sfdNet.pvSsdAssist);
        m_sfdNet.pvSsdAssist = nullptr;
    }
    if (m_ocrNet.pvSsdAssist != nullptr) {
        delete[] static_cast<HI_U8*>(m_ocrNet.pvSsdAssist);
        m_ocrNet.pvSsdAssist = nullptr;
    }
    SvpSampleOneSegDetCnnDeinit(&m_sfdNet);
    ssd_prior_cache_release(&m_sfdPriors);
    SvpSampleWkDeinit(&m_onetNet);
    SvpSampleOneSegDetCnnDeinit(&m_ocrNet);
    FreeImageBlob(&m_frameBlob);
    FreeImageBlob(&m_cropBlob);
    FreeImageBlob(&m_plateBlob);
}

void expand_plate_box(FaceInfo& box, int32_t frameWidth, int32_t frameHeight)
{
    const double W = frameWidth;
    const double H = frameHeight;
    const double bw = static_cast<double>(box.x2 - box.x1);
    const double bh = static_cast<double>(box.y2 - box.y1);

    int32_t nw = SvpTruncToS32(W * bw / kDetectorWidth * 1.1);
    int32_t nh = SvpTruncToS32(H * bh / kDetectorHeight * 1.4);
    /* A box that grows beyond the frame is cut to the frame's size, so that
     * pushing it back in from the right or bottom edge cannot move it past
     * the left or top edge; a box of negative size has none. */
    nw = nw < 0 ? 0 : (nw > frameWidth ? frameWidth : nw);
    nh = nh < 0 ? 0 : (nh > frameHeight ? frameHeight : nh);

    int32_t x = SvpTruncToS32((static_cast<double>(box.x1) - 0.05 * bw) * W / kDetectorWidth);
    int32_t y = SvpTruncToS32((static_cast<double>(box.y1) - 0.2 * bh) * H / kDetectorHeight);
    if (x < 0) {
        x = 0;
    }
    if (y < 0) {
        y = 0;
    }
    if (static_cast<int64_t>(x) + nw > frameWidth) {
        x = frameWidth - nw;
    }
    if (static_cast<int64_t>(y) + nh > frameHeight) {
        y = frameHeight - nh;
    }

    box.x1 = static_cast<float>(ClearBit0(x));
    box.y1 = static_cast<float>(ClearBit0(y));
    box.x2 = static_cast<float>(ClearBit0(SvpTruncToS32(box.x1 + static_cast<float>(nw))));
    box.y2 = static_cast<float>(ClearBit0(SvpTruncToS32(box.y1 + static_cast<float>(nh))));
}

int32_t NNIE_SFD_LPR::recognize(const Img_Frame* frame, int32_t coreId, std::list<PlateResult>* out,
                                int32_t* plateStatus)
{
    (void)coreId;
    if (plateStatus != nullptr) {
        *plateStatus = 0;
    }
    /* A frame the converter refuses, or that cannot be scaled to the
     * detector's input, leaves the blobs holding the previous frame: reading
     * them would report that frame's plates again. */
    HI_S32 s32Ret = yuv2rgb3(frame, &m_frameBlob);
    if (s32Ret == 0) {
        s32Ret = resize_blob(&m_frameBlob, &m_sfdNet.astSrc[0]);
    }
    std::vector<FaceInfo> vecDetections;
    if (s32Ret == 0) {
        s32Ret = SvpSampleSfdDetectCached(&vecDetections, &m_sfdNet, &m_sfdPriors);
        /* -1: the run had no memory for its decode (assist buffer or box
         * counts) and decoded nothing; the frame simply has no detections.
         * Any other failure is the platform's answer to the forward or the
         * completion query. */
        if (s32Ret == HI_FAILURE) {
            s32Ret = 0;
        }
    }
    if (s32Ret != 0) {
        return s32Ret;
    }
    /* A plate whose crop, corner run or character run fails gives no
     * reading; the first such failure is reported. */
    const auto plateFailed = [plateStatus](HI_S32 s32Status) {
        if (plateStatus != nullptr && *plateStatus == 0) {
            *plateStatus = s32Status;
        }
    };

    for (size_t i = 0; i < vecDetections.size(); ++i) {
        FaceInfo stBox = vecDetections[i];
        PlateResult stRec;
        memset(&stRec, 0, sizeof(stRec));

        expand_plate_box(stBox, static_cast<int32_t>(m_frameBlob.u32Width),
                         static_cast<int32_t>(m_frameBlob.u32Height));

        /* Crop rectangle in frame pixels, even values. */
        const int32_t s32X = ClearBit0(SvpTruncToS32(stBox.x1));
        const int32_t s32Y = ClearBit0(SvpTruncToS32(stBox.y1));
        const int32_t s32W = ClearBit0(SvpTruncToS32(stBox.x2 - stBox.x1));
        const int32_t s32H = ClearBit0(SvpTruncToS32(stBox.y2 - stBox.y1));
        /* The corner-point stage scales from a two-pixel neighbourhood: a crop
         * without width or height has no plate to read. */
        if (s32W < 2 || s32H < 2) {
            continue;
        }
        const HI_U32 au32Rect[4] = {static_cast<HI_U32>(s32X), static_cast<HI_U32>(s32Y),
                                    static_cast<HI_U32>(s32W), static_cast<HI_U32>(s32H)};

        m_cropBlob.u32Width = au32Rect[2];
        m_cropBlob.u32Height = au32Rect[3];
        m_cropBlob.u32Stride = SvpSampleAlign(au32Rect[2], SVP_SAMPLE_ALIGN16);
        s32Ret = crop_from_blob(&m_frameBlob, &m_cropBlob, au32Rect);
        if (s32Ret != 0) {
            plateFailed(s32Ret);
            continue;
        }

        HI_S32 s32CornerRun = 0;
        std::vector<FaceInfo> vecPoints = onet_get_points(&m_cropBlob, &m_onetNet, &s32CornerRun);
        if (vecPoints.empty()) {
            /* No corners were found: nothing to rectify, no reading. */
            if (s32CornerRun != 0) {
                plateFailed(s32CornerRun);
            }
            continue;
        }

        align_by_points2(vecPoints, reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(m_cropBlob.u64VirAddr)),
                         static_cast<int>(m_cropBlob.u32Width), static_cast<int>(m_cropBlob.u32Height),
                         static_cast<int>(m_cropBlob.u32Stride),
                         reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(m_plateBlob.u64VirAddr)));

        /* Plate box: the crop's origin plus the corners' extent. */
        const FaceInfo& stPts = vecPoints[0];
        float f32MinX = stPts.px[0];
        float f32MaxX = stPts.px[0];
        float f32MinY = stPts.py[0];
        float f32MaxY = stPts.py[0];
        for (int k = 1; k < 4; ++k) {
            if (stPts.px[k] < f32MinX) {
                f32MinX = stPts.px[k];
            }
            if (stPts.px[k] > f32MaxX) {
                f32MaxX = stPts.px[k];
            }
            if (stPts.py[k] < f32MinY) {
                f32MinY = stPts.py[k];
            }
            if (stPts.py[k] > f32MaxY) {
                f32MaxY = stPts.py[k];
            }
        }
        stRec.x = SvpTruncToS32(static_cast<float>(au32Rect[0]) + f32MinX);
        stRec.y = SvpTruncToS32(static_cast<float>(au32Rect[1]) + f32MinY);
        stRec.w = SvpTruncToS32(f32MaxX - f32MinX);
        stRec.h = SvpTruncToS32(f32MaxY - f32MinY);
        stRec.confidence = SvpTruncToS32(vecDetections[i].score * 100.0f);

        s32Ret = SvpSampleOcrRecogYoloV2(&m_plateBlob, &m_ocrNet, &stRec, m_area);
        if (s32Ret != 0) {
            plateFailed(s32Ret);
            continue;
        }
        out->push_back(stRec);
    }

    vecDetections.clear();
    return 0;
}

HI_S32 read_raw_image_to_blob(const HI_CHAR* pchPath, hiSVP_BLOB_S* pstBlob)
{
    FILE* fp = SvpSampleOpenFile(pchPath, "rb");
    if (fp == nullptr) {
        SvpSampleLogError(kSrcPath, __LINE__, true, "open file(%s) failed!", pchPath);
        return HI_FAILURE;
    }

    HI_U8* pu8Row = reinterpret_cast<HI_U8*>(static_cast<uintptr_t>(pstBlob->u64VirAddr));
    for (HI_U32 c = 0; c < pstBlob->u32Chn; ++c) {
        for (HI_U32 y = 0; y < pstBlob->u32Height; ++y) {
            if (fread(pu8Row, 1, pstBlob->u32Width, fp) != pstBlob->u32Width) {
                SvpSampleLogError(kSrcPath, __LINE__, true, "fread failed, (n,c,h)=(%d,%d,%d)!", 0, (int)c,
                                  (int)y);
                SvpSampleCloseFile(fp);
                return HI_FAILURE;
            }
            pu8Row += pstBlob->u32Stride;
        }
    }

    SvpSampleCloseFile(fp);
    return HI_SUCCESS;
}

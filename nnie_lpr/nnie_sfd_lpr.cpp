/*
 * Plate pipeline and the process-wide model registry it asks for its models.
 */
#include <cstring>
#include <new>

#include "nnie_model_lpr.h"

/* ==================================================================== */
/* Model registry                                                        */
/* One holder per model file, created and loaded on the first request of */
/* that file and kept for the life of the process; a holder that is not  */
/* loaded is loaded again by the next request of its file.               */
/* ==================================================================== */

char path_sfd[LPR_MODEL_PATH_LEN];
char path_onet[LPR_MODEL_PATH_LEN];
char path_ocr[LPR_MODEL_PATH_LEN];

namespace {

NNIE_MODEL_LPR* pNNIE_MODEL_SFD = nullptr;
NNIE_MODEL_LPR* pNNIE_MODEL_ONET = nullptr;
/* The character reader: the first character model (every area but 4) and the
 * second (area 4) each have their own holder, so that a pipeline always gets
 * the model whose classes it decodes. */
NNIE_MODEL_LPR* pNNIE_MODEL_OCR = nullptr;
NNIE_MODEL_LPR* pNNIE_MODEL_OCR_AREA4 = nullptr;

const char kSfdFile[] = "/sfd_detect_3519a_chip_lpr.wk";
const char kOnetFile[] = "/onet_pts_3519a_chip_lpr.wk";
const char kOcrFile[] = "/yolov2_ocr_3519a_chip_lpr.wk";
const char kOcrArea4File[] = "/israel_yolov2_ocr_3519a_chip_lpr.wk";

} // namespace

/* Returns the slot's holder once it is loaded. An empty slot gets a new
 * holder, published before its load; a holder that is not loaded is loaded
 * again. The refused holder when the path does not fit or no holder can be
 * made. */
NNIE_MODEL_LPR* NNIE_MODEL_LPR::Serve(NNIE_MODEL_LPR** ppSlot, char* pathBuf, const char* fileName)
{
    /* Handed out for a request that cannot be served; never published. */
    static NNIE_MODEL_LPR s_refused{Refused{}};

    if (*ppSlot != nullptr && (*ppSlot)->loaded()) {
        return *ppSlot;
    }
    /* The directory, the file name and the terminator must fit the buffer. */
    const size_t dirLen = strnlen(pathBuf, LPR_MODEL_PATH_LEN);
    const size_t nameLen = strlen(fileName);
    if (dirLen + nameLen + 1 > LPR_MODEL_PATH_LEN) {
        return &s_refused;
    }
    NNIE_MODEL_LPR* pModel = *ppSlot;
    if (pModel == nullptr) {
        pModel = new (std::nothrow) NNIE_MODEL_LPR();
        if (pModel == nullptr) {
            return &s_refused;
        }
        *ppSlot = pModel;
    }
    memcpy(pathBuf + dirLen, fileName, nameLen + 1);
    pModel->init(pathBuf);
    return pModel;
}

const char* lpr_model_file(HI_S32 s32Kind, HI_S32 s32Area)
{
    if (s32Kind == LPR_MODEL_KIND_SFD) {
        return kSfdFile;
    }
    if (s32Kind == LPR_MODEL_KIND_ONET) {
        return kOnetFile;
    }
    return s32Area == LPR_AREA_SECOND_OCR ? kOcrArea4File : kOcrFile;
}

NNIE_MODEL_LPR* get_lpr_model(HI_S32 s32Kind, HI_S32 s32Area)
{
    NNIE_MODEL_LPR** ppSlot;
    char* pathBuf;
    if (s32Kind == LPR_MODEL_KIND_SFD) {
        ppSlot = &pNNIE_MODEL_SFD;
        pathBuf = path_sfd;
    } else if (s32Kind == LPR_MODEL_KIND_ONET) {
        ppSlot = &pNNIE_MODEL_ONET;
        pathBuf = path_onet;
    } else if (s32Area == LPR_AREA_SECOND_OCR) {
        ppSlot = &pNNIE_MODEL_OCR_AREA4;
        pathBuf = path_ocr;
    } else {
        ppSlot = &pNNIE_MODEL_OCR;
        pathBuf = path_ocr;
    }
    const char* fileName = lpr_model_file(s32Kind, s32Area);

    NNIE_MODEL_LPR* pModel = NNIE_MODEL_LPR::Serve(ppSlot, pathBuf, fileName);
    /* The caller copies its directory in before every request, possibly without
     * a terminator; a buffer cleared after each request makes that copy end
     * where the directory does, whatever the buffer held before. The two
     * character models share one buffer, so this matters after a publish too. */
    memset(pathBuf, 0, LPR_MODEL_PATH_LEN);
    return pModel;
}

/* ==================================================================== */
/* Plate pipeline                                                        */
/* ==================================================================== */

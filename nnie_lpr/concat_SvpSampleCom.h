/*
 * The sample NNIE layer of the plate library: its records and the memory,
 * blob and file functions every other piece of the library stands on.
 */
#ifndef CONCAT_SVP_SAMPLE_COM_H
#define CONCAT_SVP_SAMPLE_COM_H

#include <cstdio>

#include "svp_platform.h"

#define SVP_SAMPLE_MAX_INPUT_NUM 16
#define SVP_SAMPLE_MAX_OUTPUT_NUM 16
#define SVP_SAMPLE_ALIGN16 16

/* Detection-net types. */
typedef enum hiSVP_SAMPLE_WK_DETECT_NET_TYPE_E {
    SVP_SAMPLE_YOLO_V1 = 0,
    SVP_SAMPLE_YOLO_V2 = 1,
    SVP_SAMPLE_SSD = 2,
    SVP_SAMPLE_DET_UNKNOWN = 3,
} SVP_SAMPLE_WK_DETECT_NET_TYPE_E;
typedef SVP_SAMPLE_WK_DETECT_NET_TYPE_E hiSVP_SAMPLE_WK_DETECT_NET_TYPE_E;

/* Run-time context of a recurrent network. No caller in the system passes one. */
struct _LSTMRunTimeCtx {
    HI_U32* pu32Seqs;     /* step count of each sequence */
    HI_U32 u32SeqNr;      /* number of sequences */
    HI_U32 u32MaxStep;    /* largest step count */
    HI_U32 u32TotalT;     /* total of all step counts */
};

/* One loaded model: the platform's model record, then the MMZ holding the .wk image. */
typedef struct hiVEXO_NNIE_MODEL_S {
    SVP_NNIE_MODEL_S stModel;
    SVP_MEM_INFO_S stModelImage;
} VEXO_NNIE_MODEL_S;

/* Set-up parameters of a one-segment net. */
typedef struct hiSVP_NNIE_CFG_S {
    HI_CHAR* pszModelFile;
    HI_CHAR* pic_list[SVP_SAMPLE_MAX_INPUT_NUM];
    HI_CHAR* label_list[SVP_SAMPLE_MAX_OUTPUT_NUM];
    HI_U32 u32MaxInputNum;
    HI_U32 u32MaxRoiNum;
    HI_U32 bReadLabels;
} hiSVP_NNIE_CFG_S;
typedef hiSVP_NNIE_CFG_S SVP_NNIE_CFG_S;

/* Net record of a one-segment network. */
typedef struct hiSVP_NNIE_ONE_SEG_DET_S {
    HI_U32 u32TotalImgNum;
    FILE* apImageList[SVP_SAMPLE_MAX_INPUT_NUM];
    FILE* apLabelList[SVP_SAMPLE_MAX_OUTPUT_NUM];
    HI_U32 u32TmpBufSize;
    SVP_NNIE_MODEL_S stModel;
    SVP_MEM_INFO_S stModelImage;
    SVP_MEM_INFO_S stTmpMem;
    SVP_MEM_INFO_S stTaskMem;
    HI_U32 u32TaskBufSize;
    SVP_SRC_BLOB_S astSrc[SVP_SAMPLE_MAX_INPUT_NUM];
    SVP_DST_BLOB_S astDst[SVP_SAMPLE_MAX_OUTPUT_NUM];
    SVP_NNIE_FORWARD_CTRL_S stForwardCtrl;
    HI_VOID* pvSsdAssist;
} hiSVP_NNIE_ONE_SEG_DET_S;
typedef hiSVP_NNIE_ONE_SEG_DET_S SVP_NNIE_ONE_SEG_DET_S;

/* Set-up parameters of a run-once net. */
typedef struct hiSVP_WK_CFG_S {
    HI_CHAR* pszModelFile;
    HI_U32 u32Reserved;
    HI_U32 u32MaxInputNum;
    HI_U32 u32MaxRoiNum;
} hiSVP_WK_CFG_S;
typedef hiSVP_WK_CFG_S SVP_WK_CFG_S;

/* Net record of a run-once network of up to 8 segments. */
typedef struct hiSVP_WK_PARAM_RUNONCE_S {
    HI_U32 u32TmpBufSize;
    SVP_NNIE_MODEL_S stModel;
    SVP_MEM_INFO_S stModelImage;
    SVP_MEM_INFO_S stTmpMem;
    SVP_MEM_INFO_S stTaskMem;
    HI_U32 au32TaskBufSize[SVP_NNIE_MAX_NET_SEG_NUM];
    SVP_SRC_BLOB_S astSrc[SVP_SAMPLE_MAX_INPUT_NUM];
    SVP_DST_BLOB_S astDst[SVP_SAMPLE_MAX_OUTPUT_NUM];
    SVP_SRC_BLOB_S astRpn[SVP_SAMPLE_MAX_OUTPUT_NUM];
    SVP_NNIE_FORWARD_CTRL_S astForwardCtrl[SVP_NNIE_MAX_NET_SEG_NUM];
    SVP_NNIE_FORWARD_WITHBBOX_CTRL_S astForwardWithBboxCtrl[SVP_NNIE_MAX_NET_SEG_NUM];
} hiSVP_WK_PARAM_RUNONCE_S;
typedef hiSVP_WK_PARAM_RUNONCE_S SVP_WK_PARAM_RUNONCE_S;

/* ---- error lines ---- */

/* Writes one error line to standard error: "[File]:<file>, [Line]:<line>, [Error]: "
 * (with bColon) or "[File]:<file>, [Line]:<line>, [Error] " (without), then the
 * formatted message and a line end. */
HI_VOID SvpSampleLogError(const HI_CHAR* pchFile, HI_S32 s32Line, bool bColon, const HI_CHAR* pchFmt, ...)
    __attribute__((format(printf, 4, 5)));

/* ---- memory, blobs and files ---- */

/* Rounds up to a multiple of u32Align; an alignment of 0 leaves the value as it is. */
HI_U32 SvpSampleAlign(HI_U32 u32Value, HI_U32 u32Align);
HI_S32 SvpSampleMalloc(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U64* pu64PhyAddr, HI_VOID** ppvVirAddr,
                       HI_U32 u32Size);
HI_S32 SvpSampleMallocMem(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size, SVP_MEM_INFO_S* pstMem);
HI_S32 SvpSampleFlushCache(HI_U64 u64PhyAddr, HI_VOID* pvVirAddr, HI_U32 u32Size);
HI_VOID SvpSampleFree(HI_U64 u64PhyAddr, HI_VOID* pvVirAddr);
HI_VOID SvpSampleMemFree(SVP_MEM_INFO_S* pstMem);
HI_S32 SvpSampleMallocBlobNoCtx(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Chn,
                                HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Align);
/* Besides the argument checks, the blob allocators refuse with ERR_SVP_BAD_ARG a
 * shape whose row stride or byte size does not fit 32 bits, so a record never
 * describes more memory than was allocated. SvpSampleMallocBlob refuses a
 * sequence-type blob without a context the same way. */
HI_S32 SvpSampleMallocBlob(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Chn,
                           HI_U32 u32Width, HI_U32 u32Height, _LSTMRunTimeCtx* pstCtx, HI_U32 u32Align);
HI_S32 SvpSampleMallocRPNBlob(SVP_BLOB_S* pstBlob, HI_U32 u32Num, HI_U32 u32Align);
HI_VOID SvpSampleFreeBlob(SVP_BLOB_S* pstBlob);
HI_U32 SvpSampleGetInputTypeSize(SVP_BLOB_TYPE_E enType);
FILE* SvpSampleOpenFile(const HI_CHAR* pchFileName, const HI_CHAR* pchMode);
HI_VOID SvpSampleCloseFile(FILE* fp);

#endif

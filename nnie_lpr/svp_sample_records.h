/*
 * Records of the sample NNIE layer shared by both libraries' revisions of
 * the layer: net types, the recurrent run-time context, the loaded model,
 * the set-up parameters and the net records.
 */
#ifndef SVP_SAMPLE_RECORDS_H
#define SVP_SAMPLE_RECORDS_H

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

/* Net record of a multi-segment network: the image lists, then the fields of
 * the run-once record. */
typedef struct hiSVP_NNIE_MULTI_SEG_S {
    HI_U32 u32TotalImgNum;
    FILE* apImageList[SVP_SAMPLE_MAX_INPUT_NUM];
    FILE* apLabelList[SVP_SAMPLE_MAX_OUTPUT_NUM]; /* not used */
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
} hiSVP_NNIE_MULTI_SEG_S;
typedef hiSVP_NNIE_MULTI_SEG_S SVP_NNIE_MULTI_SEG_S;

/* One detected box as the sample layer hands it on: whole pixel values of
 * the detector's input image, score 0 to 1. */
typedef struct hiSVP_SAMPLE_BOX_S {
    HI_FLOAT xmin;
    HI_FLOAT xmax;
    HI_FLOAT ymin;
    HI_FLOAT ymax;
    HI_FLOAT score;
    HI_U32 class_index;
} hiSVP_SAMPLE_BOX_S;
typedef hiSVP_SAMPLE_BOX_S SVP_SAMPLE_BOX_S;

/* Room the result record's box array must have. */
#define SVP_SAMPLE_MAX_RESULT_BOXES 1024

/* Result record of a detector run: the detector input's size and the box
 * array (room for SVP_SAMPLE_MAX_RESULT_BOXES boxes; null for none). */
typedef struct hiSVP_SAMPLE_BOX_RESULT_INFO_S {
    HI_U32 u32OriImHeight;
    HI_U32 u32OriImWidth;
    hiSVP_SAMPLE_BOX_S* pstBbox;
} hiSVP_SAMPLE_BOX_RESULT_INFO_S;
typedef hiSVP_SAMPLE_BOX_RESULT_INFO_S SVP_SAMPLE_BOX_RESULT_INFO_S;

#endif

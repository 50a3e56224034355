/*
 * Sample NNIE layer, model and net part: reading a .wk file into MMZ and
 * loading it, and setting net records up on a loaded model and tearing
 * them down again.
 */
#ifndef CONCAT_SVP_SAMPLE_NET_COM_H
#define CONCAT_SVP_SAMPLE_NET_COM_H

#include <string>

#include "concat_SvpSampleCom.h"

/* Status of a one-segment set-up given a model whose segment count is not 1. */
#define SVP_SAMPLE_ERR_SEG_NUM ERR_SVP_BAD_ARG

/* ---- model files ---- */

/* Reads the whole file into a new MMZ buffer described by pstModelBuf. On a
 * short read (-1) the buffer stays allocated; the caller frees it. */
HI_S32 SvpSampleReadWK(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf);
/* Reads and loads a model; on failure nothing of it stays allocated. The last
 * argument is not used. */
HI_S32 vexo_load_NNIE_MODEL_LPR(const HI_CHAR* pszModelFile, VEXO_NNIE_MODEL_S* pstNnieModel, HI_S32 s32Unused);

/* ---- net set-up and tear-down ----
 * The owner zeroes a record and copies a loaded model's stModel and
 * stModelImage into it before the set-up. A failed set-up frees its temporary
 * and task buffers and clears their memory records; blobs it made stay in the
 * record. The tear-down frees whatever the record still holds, exactly once,
 * and leaves the record zeroed; the model stays loaded. */

HI_S32 SvpSampleOneSegDetCnnInit_step2(const SVP_NNIE_CFG_S* pstComCfg, SVP_NNIE_ONE_SEG_DET_S* pstComfParam,
                                       SVP_NNIE_ID_E enNnieId, SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType);
/* As SvpSampleOneSegDetCnnInit_step2 on core 0, without its size lines. */
HI_S32 SvpSampleOneSegCnnInitMem(const SVP_NNIE_CFG_S* pstComCfg, SVP_NNIE_ONE_SEG_DET_S* pstComfParam,
                                 SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType);
HI_VOID SvpSampleOneSegDetCnnDeinit(SVP_NNIE_ONE_SEG_DET_S* pstComParam);

/* pu32SrcAlign / pu32DstAlign: per-node alignments or null for 16. pstCtx: the
 * recurrent run-time context, or null when the model has no recurrent segment
 * and no sequence-type node. */
HI_S32 SvpSampleWkInit_Onet(const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam,
                            const HI_U32* pu32SrcAlign, const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx);
/* SvpSampleWkDeinit is the shared one (svp_sample_shared.h). */

/* ---- set-ups and files outside the recognition road ---- */

/* Net record of the classification set-up: the one-segment record's fields
 * up to the forward control, then the class-result buffers. */
typedef struct hiSVP_NNIE_ONE_SEG_CLF_S {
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
    HI_VOID* pstMaxclfIdScore;                       /* 8 bytes per class of the largest output */
    HI_VOID* pastClfRes[SVP_SAMPLE_MAX_OUTPUT_NUM];  /* 8 bytes per class of each output */
    HI_U32 au32ClfNum[SVP_SAMPLE_MAX_OUTPUT_NUM];    /* class count of each output */
} hiSVP_NNIE_ONE_SEG_CLF_S;
typedef hiSVP_NNIE_ONE_SEG_CLF_S SVP_NNIE_ONE_SEG_CLF_S;

/* Status of the list and segment checks that print no code (a further list
 * missing or of another length, a multi-frame list, a wrong segment count). */
#define SVP_SAMPLE_ERR_LIST ERR_SVP_BAD_ARG
/* Status of a refused heap block for the class results. */
#define SVP_SAMPLE_ERR_NOMEM HI_ERR_SVP_NNIE_NOMEM

/* Reads and loads the model itself, opens the image lists (and the label
 * lists with bReadLabels), counts their lines, and sets the record up for
 * the smaller of that count and u32MaxInputNum images. A failure gives back
 * everything, unloads the model and leaves the record's buffers cleared. */
HI_S32 SvpSampleClfInitAll(const SVP_NNIE_CFG_S* pstClfCfg, SVP_NNIE_ONE_SEG_CLF_S* pstComParam,
                           _LSTMRunTimeCtx* pstCtx);
HI_S32 SvpSampleClfInit(const SVP_NNIE_CFG_S* pstClfCfg, SVP_NNIE_ONE_SEG_CLF_S* pstComParam);
HI_S32 SvpSampleClfInitWithResult(const SVP_NNIE_CFG_S* pstClfCfg, SVP_NNIE_ONE_SEG_CLF_S* pstComParam,
                                  _LSTMRunTimeCtx* pstCtx);
/* Frees, closes and unloads everything the set-up took; zeroes the record. */
HI_VOID SvpSampleClfDeinitAll(SVP_NNIE_ONE_SEG_CLF_S* pstComParam);
HI_VOID SvpSampleClfDeinit(SVP_NNIE_ONE_SEG_CLF_S* pstComParam);
HI_S32 SvpSampleClfDeinitRet(SVP_NNIE_ONE_SEG_CLF_S* pstComParam);

/* Reads and loads a model of two or more segments and sets it up for one
 * frame named by a one-line image list. A failure gives back everything. */
HI_S32 SvpSampleMultiSegInitAll(const SVP_NNIE_CFG_S* pstComCfg, SVP_NNIE_MULTI_SEG_S* pstComParam,
                                const HI_U32* pu32SrcAlign, const HI_U32* pu32DstAlign);
HI_VOID SvpSampleMultiSegDeinitAll(SVP_NNIE_MULTI_SEG_S* pstComParam);

/* Writes the input size and the first u32BoxNum boxes (at most
 * SVP_SAMPLE_MAX_RESULT_BOXES, the array's room) to <dir><name>_detResult.txt
 * and to standard output. */
HI_VOID SvpSampleWriteDetResult(const SVP_SAMPLE_BOX_RESULT_INFO_S* pstResult, HI_U32 u32BoxNum,
                                const std::string& strResultDir, const std::string& strName);

/* Plain model reader: the read's count is not checked, the buffer is the
 * caller's to free once allocated. */
HI_S32 SvpReadWK(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf);
/* The run-once set-up for batches of 16 images on the model copied into the
 * record, every forward control on enNnieId. */
HI_S32 SvpSampleWkInit(const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam, const HI_U32* pu32SrcAlign,
                       const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx, SVP_NNIE_ID_E enNnieId);

#endif

/*
 * Sample NNIE layer, model and net part: reading a .wk file into MMZ and
 * loading it, and setting net records up on a loaded model and tearing
 * them down again.
 */
#ifndef CONCAT_SVP_SAMPLE_NET_COM_H
#define CONCAT_SVP_SAMPLE_NET_COM_H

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
HI_VOID SvpSampleWkDeinit(SVP_WK_PARAM_RUNONCE_S* pstParam);

#endif

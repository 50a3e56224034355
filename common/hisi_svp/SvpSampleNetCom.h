/*
 * The person library's revision of the sample layer, model and net part:
 * reading a .wk file into MMZ (plain, or into a larger buffer that a patch
 * file is laid over), loading it, and setting the recogniser's one-segment
 * net record up on the loaded model and tearing it down again.
 */
#ifndef HISI_SVP_SAMPLE_NET_COM_H
#define HISI_SVP_SAMPLE_NET_COM_H

#include <cstdint>

#include "SvpSampleCom.h"

/* Status of a one-segment set-up given a model whose segment count is not 1,
 * or whose nodes the record cannot hold. */
#define SVP_SAMPLE_ERR_SEG_NUM ERR_SVP_BAD_ARG
/* Status of a patch file or model that breaks the patch limits: header,
 * records or data not all in the file, lengths that are not positive, a
 * model file longer than its buffer, a record outside the buffer, records
 * wanting more data than the file holds. Nothing is copied then. */
#define SVP_SAMPLE_ERR_PATCH ERR_SVP_BAD_ARG

/* Longest patch file name, terminator included: longer names are cut. */
#define SVP_SAMPLE_DELTA_NAME_LEN 100

/* Header of a model patch file, 152 raw little-endian bytes. */
struct ModelDeltaHeader {
    char SrcfileName[64];     /* zero-terminated within the 64 bytes; only printed */
    int32_t SrcfileLen;       /* length of the unpatched model file */
    int32_t DstfileLen;       /* length of the patched image */
    uint8_t au8Reserved0[68];
    int32_t PatchNum;         /* 0 or less: no records */
    uint8_t au8Reserved1[4];
    uint32_t PatchDataSize;   /* data bytes after the records */
};
static_assert(sizeof(ModelDeltaHeader) == 152, "patch header is 152 bytes");

/* One patch record: length bytes of the data go to offset in the image. */
struct ModelDeltaPatch {
    uint32_t offset;
    uint32_t length;
};
static_assert(sizeof(ModelDeltaPatch) == 8, "patch record is 8 bytes");

/* Reads the whole file into a new MMZ buffer named by the path. On a short
 * read (-1) the buffer stays allocated; the caller frees it. */
HI_S32 SvpSampleReadWK(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf);
/* Reads the whole file into a new MMZ buffer of s32BufSize bytes named by
 * the path; u32Size becomes the file's size. A buffer size that is not
 * positive, or a file longer than the buffer, is refused with
 * SVP_SAMPLE_ERR_PATCH before anything is allocated. */
HI_S32 SvpSampleReadWK_2(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf, HI_S32 s32BufSize);
/* Reads (hallway mode 0: plainly; otherwise with the path's ".delta" patch
 * file) and loads a model. On failure nothing of it stays allocated. Core
 * and net type are not used. */
HI_S32 vexo_load_NNIE_MODEL(const HI_CHAR* pszModelFile, VEXO_NNIE_MODEL_S* pstNnieModel, SVP_NNIE_ID_E enNnieId,
                            SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, HI_S32 hallway_mode);

/* Sets a one-segment record up on the model copied into it: temporary and
 * task buffers ("ai_mem1"), one blob of one image per node ("ai_mem0"), the
 * forward control on the given core. A failure frees the temporary and task
 * buffers and clears their records; blobs made before it stay for the
 * tear-down. The net type is not used. */
HI_S32 SvpSampleOneSegDetCnnInit_step2(const SVP_NNIE_CFG_S* pstComCfg, SVP_NNIE_ONE_SEG_DET_S* pstComfParam,
                                       SVP_NNIE_ID_E enNnieId, SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType);
/* Frees the record's blobs, temporary and task buffers (clearing the
 * buffers' records); the model and its image are left as they are. */
HI_VOID SvpSampleOneSegDetCnnFreeBuffers(SVP_NNIE_ONE_SEG_DET_S* pstComParam);
/* Frees the record's blobs and buffers, unloads the model it names, frees
 * the model image it names, and zeroes the record. */
HI_VOID SvpSampleOneSegDetCnnDeinit(SVP_NNIE_ONE_SEG_DET_S* pstComParam);

/* ---- functions of the layer outside the recogniser's road ---- */

/* A sequence blob: n sequences of dimension u32Dim, sized by the first n step
 * counts of the context (which must be given). */
HI_S32 SvpSampleMallocSeqBlob(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Dim,
                              _LSTMRunTimeCtx* pstCtx);
/* Plain model reader: the read's count is not checked, the buffer ("ai_mem1")
 * is the caller's to free once allocated. */
HI_S32 SvpReadWK(const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf);
/* Run-once set-up for batches of 16 on a model copied into the record: every
 * forward control names enNnieId. A failure releases what the set-up took. */
HI_S32 SvpSampleWkInit_Onet(const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam,
                            const HI_U32* pu32SrcAlign, const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx,
                            SVP_NNIE_ID_E enNnieId);
/* As SvpSampleWkInit_Onet, on a model it reads from pszModelFile and loads
 * itself; a failure after the load also unloads it and frees its image. */
HI_S32 SvpSampleWkInit(const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam, const HI_U32* pu32SrcAlign,
                       const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx, SVP_NNIE_ID_E enNnieId);
/* SvpSampleWkDeinit, SvpSampleFreeRPNBlob and SvpSampleDetectionPrint are the
 * shared ones (svp_sample_shared.h). */
/* Reads the raw images named in the open list file (one name per image,
 * u32Num images) into the blob, row by row at its stride; 0 or -1. */
HI_S32 SvpSampleImgReadFromImglist(FILE* fpList, SVP_BLOB_S* pstBlob);

#endif

/*
 * The part of the sample NNIE layer that both libraries' revisions of the
 * layer share unchanged: error lines, alignment, freeing, cache flushes,
 * element sizes, closing files, and the blob allocator's rules, which each
 * revision calls with its own MMZ block name and context handling.
 */
#ifndef SVP_SAMPLE_SHARED_H
#define SVP_SAMPLE_SHARED_H

#include <cstdio>

#include "svp_platform.h"
#include "svp_sample_records.h"

/* Writes one error line to standard error: "[File]:<file>, [Line]:<line>, [Error]: "
 * (with bColon) or "[File]:<file>, [Line]:<line>, [Error] " (without), then the
 * formatted message and a line end. */
HI_VOID SvpSampleLogError(const HI_CHAR* pchFile, HI_S32 s32Line, bool bColon, const HI_CHAR* pchFmt, ...)
    __attribute__((format(printf, 4, 5)));

/* Rounds up to a multiple of u32Align; an alignment of 0 leaves the value as it is. */
HI_U32 SvpSampleAlign(HI_U32 u32Value, HI_U32 u32Align);
HI_S32 SvpSampleFlushCache(HI_U64 u64PhyAddr, HI_VOID* pvVirAddr, HI_U32 u32Size);
/* Frees only when both addresses are set. */
HI_VOID SvpSampleFree(HI_U64 u64PhyAddr, HI_VOID* pvVirAddr);
/* Frees the record's buffer when both addresses are set; the record is left as it is. */
HI_VOID SvpSampleMemFree(SVP_MEM_INFO_S* pstMem);
/* Frees the blob's memory when both addresses are set, then zeroes the record. */
HI_VOID SvpSampleFreeBlob(SVP_BLOB_S* pstBlob);
HI_U32 SvpSampleGetInputTypeSize(SVP_BLOB_TYPE_E enType);
HI_VOID SvpSampleCloseFile(FILE* fp);

/* How a revision's blob allocator differs. */
struct SvpSampleBlobRules {
    const HI_CHAR* pchSrcFile; /* source file named in the error lines */
    const HI_CHAR* pchMmb;     /* MMZ block name of every blob, or null for none */
    bool bCtxVariant;          /* serves the sequence type from a context (else refuses it) */
    bool bVecNumFromCtx;       /* a given context sets the vector type's image count */
};

/* The checks, fields, sizes and messages of the blob allocators. The type code
 * is the caller's word, so values outside the enumeration are plain inputs.
 * Strides and sizes are worked out in 64 bits; a shape whose stride or size
 * does not fit 32 bits is refused with ERR_SVP_BAD_ARG before any allocation. */
HI_S32 SvpSampleMallocBlobByRules(const SvpSampleBlobRules* pstRules, SVP_BLOB_S* pstBlob, HI_U32 u32Code,
                                  HI_U32 u32Num, HI_U32 u32Chn, HI_U32 u32Width, HI_U32 u32Height,
                                  HI_U32 u32Align, const _LSTMRunTimeCtx* pstCtx);
/* An S32 blob of u32Num rows of four values, its memory from block pchMmb. */
HI_S32 SvpSampleMallocRPNBlobByRules(const SvpSampleBlobRules* pstRules, SVP_BLOB_S* pstBlob, HI_U32 u32Num,
                                     HI_U32 u32Align);
/* The blob type's word as the caller passed it. */
HI_U32 SvpSampleBlobTypeCode(SVP_BLOB_TYPE_E enType);

/* ---- functions of the layer outside the recognition roads ---- */

/* The same as SvpSampleFreeBlob. */
HI_VOID SvpSampleFreeRPNBlob(SVP_BLOB_S* pstBlob);

/* An MMZ allocator with the platform's argument order. */
typedef HI_S32 (*SvpSampleMmzAllocFn)(HI_U64* pu64PhyAddr, HI_VOID** ppvVirAddr, const HI_CHAR* pchMmb,
                                      const HI_CHAR* pchZone, HI_U32 u32Size);
/* pfnAlloc of u32Size bytes into the record's addresses; u32Size is recorded
 * also when the allocation fails. ERR_SVP_BAD_ARG for a null record. */
HI_S32 SvpSampleMallocMemWith(SvpSampleMmzAllocFn pfnAlloc, const HI_CHAR* pchMmb, const HI_CHAR* pchZone,
                              HI_U32 u32Size, SVP_MEM_INFO_S* pstMem);
/* Flushes u32Len bytes from the start of the record's buffer. */
HI_S32 SvpSampleFlushMemRange(const SVP_MEM_INFO_S* pstMem, HI_U32 u32Len);

/* A sequence blob of u32Num sequences of dimension u32Dim, sized by the first
 * u32Num step counts of the context, from block pstRules->pchMmb. A missing
 * context, or one with fewer step counts than sequences, is refused with
 * ERR_SVP_BAD_ARG, as is a size past 32 bits. */
HI_S32 SvpSampleMallocSeqBlobByRules(const SvpSampleBlobRules* pstRules, SVP_BLOB_S* pstBlob, HI_U32 u32Code,
                                     HI_U32 u32Num, HI_U32 u32Dim, const _LSTMRunTimeCtx* pstCtx);

/* How a revision reads model files and allocates net buffers. */
struct SvpSampleNetRules {
    const HI_CHAR* pchSrcFile;                                   /* source file named in the error lines */
    FILE* (*pfnOpenFile)(const HI_CHAR* pchFileName, const HI_CHAR* pchMode);
    HI_S32 (*pfnMallocMem)(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size,
                           SVP_MEM_INFO_S* pstMem);              /* temporary, task and model buffers */
    const SvpSampleBlobRules* pstBlobRules;                      /* every blob of the set-ups */
};

/* The plain model reader: the whole file into a new buffer (pfnMallocMem with
 * no block name); the read's count is not checked, so once the buffer is
 * allocated the status is 0 and the buffer is the caller's. */
HI_S32 SvpReadWKByRules(const SvpSampleNetRules* pstRules, const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf);

/* How a revision's checked model reader differs. */
struct SvpSampleModelReadRules {
    bool bBlockByPath; /* the buffer's MMZ block is named by the file's path, else it has no name */
    /* Reports a failed open, given errno; null for the error line
     * "Error(0x...): open model file(<path>) failed". */
    HI_VOID (*pfnOpenFailed)(const HI_CHAR* pszPath, int err);
};

/* The checked model reader: the whole file into a new buffer (pfnMallocMem),
 * whose record's size is the file's; a short read is HI_FAILURE and leaves
 * the buffer allocated for the caller to free. With ps32FitSize the buffer is
 * *ps32FitSize bytes, and a size of 0 or less, or one the file does not fit,
 * is refused with ERR_SVP_BAD_ARG before anything is allocated. A size the
 * position cannot give, or one past 32 bits, is HI_FAILURE. */
HI_S32 SvpSampleReadWKChecked(const SvpSampleNetRules* pstRules, const SvpSampleModelReadRules* pstReadRules,
                              const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf, const HI_S32* ps32FitSize);

/* A loader's failed read: prints "Error(0x...): read model file(<pszShown>) failed"
 * (no line end), frees the image and, with bClearImage, zeroes its record;
 * returns s32Ret. A null image is only printed. */
HI_S32 SvpSampleModelReadFailed(HI_S32 s32Ret, const HI_CHAR* pszShown, SVP_MEM_INFO_S* pstImage, bool bClearImage);
/* Loads the image read into the record. On failure prints "Error(0x...):
 * LoadModel from <pszShown> failed!" (no line end), unloads, frees the image
 * and, with bClearImage, zeroes its record. */
HI_S32 SvpSampleLoadReadModel(const HI_CHAR* pszShown, VEXO_NNIE_MODEL_S* pstNnieModel, bool bClearImage);

/* Lines a revision prints while a run-once set-up sizes its task buffer. */
struct SvpSampleRunOnceHooks {
    /* After the task sizes are known, before the task buffer is allocated. */
    HI_VOID (*pfnTaskSizes)(const SVP_NNIE_MODEL_S* pstModel, const HI_U32* pau32TaskBufSize,
                            HI_U32 u32MaxTaskSize);
    /* After the task buffer is allocated. */
    HI_VOID (*pfnTaskBuf)(const SVP_MEM_INFO_S* pstTaskMem);
};

/* The run-once set-up on the model copied into the record: u32Batch images per
 * source blob, u32Batch (x u32MaxRoiNum for segments that pool regions when it
 * is not 0) per destination blob, every forward control on enNnieId. Models
 * the record cannot hold are refused with ERR_SVP_BAD_ARG before anything is
 * allocated; a failure gives back what the set-up took and clears the buffer
 * records. pstHooks may be null. */
HI_S32 SvpSampleRunOnceInit(const SvpSampleNetRules* pstRules, const SvpSampleRunOnceHooks* pstHooks,
                            const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam,
                            const HI_U32* pu32SrcAlign, const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx,
                            SVP_NNIE_ID_E enNnieId, HI_U32 u32Batch);
/* Frees a run-once record's blobs, task and temporary buffers and zeroes it;
 * the model stays loaded. Null does nothing. */
HI_VOID SvpSampleWkDeinit(SVP_WK_PARAM_RUNONCE_S* pstParam);

/* The same set-up and release on a multi-segment record: blobs of u32Batch
 * images, core 0, no context (a recurrent segment is refused). The release
 * frees blobs, task and temporary buffers and leaves the record otherwise as it is. */
HI_S32 SvpSampleMultiSegBuffersInit(const SvpSampleNetRules* pstRules, const SVP_NNIE_CFG_S* pstCfg,
                                    SVP_NNIE_MULTI_SEG_S* pstNet, const HI_U32* pu32SrcAlign,
                                    const HI_U32* pu32DstAlign, HI_U32 u32Batch);
HI_VOID SvpSampleMultiSegBuffersFree(SVP_NNIE_MULTI_SEG_S* pstNet);

/* How a revision's one-segment set-up differs. */
struct SvpSampleOneSegRules {
    bool bTmpColon;            /* "[Error]: " (else "[Error] ") in the temporary-buffer failure line */
    /* Line after the temporary size is known, before it is allocated; may be null. */
    HI_VOID (*pfnTmpSize)(const SVP_NNIE_ONE_SEG_DET_S* pstNet);
    /* Line after the task size is known, before it is allocated; may be null. */
    HI_VOID (*pfnTaskSize)(const SVP_NNIE_ONE_SEG_DET_S* pstNet);
};

/* The one-segment set-up on the model copied into the record: temporary
 * buffer, segment check (a count other than 1, or more nodes than the record
 * has blobs for, is ERR_SVP_BAD_ARG), task buffer, one image per blob (pstRules' blob rules,
 * no context, alignment 16) and the forward control on enNnieId. A failure
 * frees the temporary and task buffers and clears their records; blobs made
 * stay in the record. ERR_SVP_BAD_ARG for a null configuration or record. */
HI_S32 SvpSampleOneSegInitByRules(const SvpSampleNetRules* pstRules, const SvpSampleOneSegRules* pstSegRules,
                                  const SVP_NNIE_CFG_S* pstCfg, SVP_NNIE_ONE_SEG_DET_S* pstNet,
                                  SVP_NNIE_ID_E enNnieId);

/* Size of an open file from its position; -1 when it cannot be had or does
 * not fit the platform's 32-bit sizes. The position goes back to the start. */
long SvpSampleOpenFileSize(FILE* fp);

/* Frees the record's buffer (as SvpSampleMemFree) and zeroes the record. */
HI_VOID SvpSampleMemFreeAndClear(SVP_MEM_INFO_S* pstMem);

/* Prints centre, size and score of each box on standard output; null prints nothing. */
HI_VOID SvpSampleDetectionPrint(const SVP_SAMPLE_BOX_S* pstBoxes, HI_U32 u32Count);

#endif

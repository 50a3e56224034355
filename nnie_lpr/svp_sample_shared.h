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

#endif

/*
 * The sample NNIE layer of the plate library: its records and the memory,
 * blob and file functions every other piece of the library stands on.
 */
#ifndef CONCAT_SVP_SAMPLE_COM_H
#define CONCAT_SVP_SAMPLE_COM_H

#include <cstdio>

#include "svp_platform.h"

#include "svp_sample_records.h"
#include "svp_sample_shared.h"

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
                           HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Align, _LSTMRunTimeCtx* pstCtx);
HI_S32 SvpSampleMallocRPNBlob(SVP_BLOB_S* pstBlob, HI_U32 u32Num, HI_U32 u32Align);
HI_VOID SvpSampleFreeBlob(SVP_BLOB_S* pstBlob);
HI_U32 SvpSampleGetInputTypeSize(SVP_BLOB_TYPE_E enType);
FILE* SvpSampleOpenFile(const HI_CHAR* pchFileName, const HI_CHAR* pchMode);
HI_VOID SvpSampleCloseFile(FILE* fp);

/* ---- memory and blobs outside the recognition road ---- */

/* Cached MMZ: the platform's cached allocation with the names given. */
HI_S32 SvpSampleMalloc_Cached(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U64* pu64PhyAddr,
                              HI_VOID** ppvVirAddr, HI_U32 u32Size);
/* Into a memory record; u32Size is set also when the allocation fails. */
HI_S32 SvpSampleMallocMemCached(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size,
                                SVP_MEM_INFO_S* pstMem);
/* Flushes the record's whole buffer (u32Size bytes). */
HI_S32 SvpSampleFlushMemCache(SVP_MEM_INFO_S* pstMem);
/* u32Num sequences of dimension u32Dim, sized by the context's first u32Num
 * step counts; the context must be given and hold that many. */
HI_S32 SvpSampleMallocSeqBlob(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Dim,
                              _LSTMRunTimeCtx* pstCtx);
/* SvpSampleFreeRPNBlob is the shared one (svp_sample_shared.h). */

/* The rules of this layer's two blob allocators, for the set-ups. */
extern const SvpSampleBlobRules g_stLprBlobRulesNoCtx;
extern const SvpSampleBlobRules g_stLprBlobRulesCtx;

#endif

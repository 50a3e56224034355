/*
 * The person library's revision of the sample NNIE layer, memory, blob and
 * file part. It shares the records and the unchanged functions with the
 * plate library's layer (svp_sample_records.h, svp_sample_shared.h) and
 * differs in naming every MMZ block and in opening files only once they
 * are known to exist.
 */
#ifndef HISI_SVP_SAMPLE_COM_H
#define HISI_SVP_SAMPLE_COM_H

#include <cstdio>

#include "svp_platform.h"
#include "svp_sample_records.h"
#include "svp_sample_shared.h"

/* MMZ block names of this revision. */
#define SVP_SAMPLE_MMB_BLOB "ai_mem0"
#define SVP_SAMPLE_MMB_MEM "ai_mem1"
#define SVP_SAMPLE_MMB_CACHED "ai_mem_cached"

/* MMZ allocation; a null block name becomes "ai_mem0". */
HI_S32 SvpSampleMalloc(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U64* pu64PhyAddr, HI_VOID** ppvVirAddr,
                       HI_U32 u32Size);
/* Into a memory record (u32Size set also on failure); a null block name becomes "ai_mem1". */
HI_S32 SvpSampleMallocMem(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size, SVP_MEM_INFO_S* pstMem);
/* Cached variants; a null block name becomes "ai_mem_cached". */
HI_S32 SvpSampleMalloc_Cached(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U64* pu64PhyAddr,
                              HI_VOID** ppvVirAddr, HI_U32 u32Size);
HI_S32 SvpSampleMallocMemCached(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size,
                                SVP_MEM_INFO_S* pstMem);
/* Flushes u32Len bytes from the start of the record's buffer. */
HI_S32 SvpSampleFlushMemCache(SVP_MEM_INFO_S* pstMem, HI_U32 u32Len);

/* The only blob allocator of this revision: block "ai_mem0"; the vector type
 * keeps the given count whether or not a context is given; the sequence type
 * needs the context and is refused (ERR_SVP_BAD_ARG) without one. */
HI_S32 SvpSampleMallocBlob(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Chn,
                           HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Align, _LSTMRunTimeCtx* pstCtx);
HI_S32 SvpSampleMallocRPNBlob(SVP_BLOB_S* pstBlob, HI_U32 u32Num, HI_U32 u32Align);
/* SvpSampleFreeRPNBlob is the shared one (svp_sample_shared.h). */

/* The rules of this revision's blob allocators, for the shared set-ups. */
extern const SvpSampleBlobRules g_stSvpSampleBlobRules;

/* Opens an existing file; a missing or unopenable one is reported on
 * standard output and gives null. */
FILE* SvpSampleOpenFile(const HI_CHAR* pchFileName, const HI_CHAR* pchMode);

#endif

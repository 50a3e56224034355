/*
 * The person library's revision of the sample layer's memory, blob and file
 * functions: every MMZ block is named, files are checked for existence
 * before they are opened.
 */
#include "SvpSampleCom.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

// Forwards allocation, cache flushing and blob creation to the platform or to the shared sample
// layer, adding only default block names and the blob rules defined here. Each wrapper returns the
// result of the call it makes unchanged, so error codes come from below. The two blob allocators
// pass the same rules record, which keeps their block naming alike. Opening a file is the one
// operation with steps of its own.
const SvpSampleBlobRules g_stSvpSampleBlobRules = {"common/hisi_svp/SvpSampleCom", SVP_SAMPLE_MMB_BLOB, true,
                                                   false};

HI_S32 SvpSampleMalloc(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U64* pu64PhyAddr, HI_VOID** ppvVirAddr,
                       HI_U32 u32Size)
{
    return HI_MPI_SYS_MmzAlloc(pu64PhyAddr, ppvVirAddr, pchMmb != nullptr ? pchMmb : SVP_SAMPLE_MMB_BLOB, pchZone,
                               u32Size);
}

HI_S32 SvpSampleMallocMem(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size, SVP_MEM_INFO_S* pstMem)
{
    // The platform allocator goes in as a function pointer, so this and the cached variant share
    // one body and differ in allocator and default name.
    return SvpSampleMallocMemWith(HI_MPI_SYS_MmzAlloc, pchMmb != nullptr ? pchMmb : SVP_SAMPLE_MMB_MEM, pchZone,
                                  u32Size, pstMem);
}

HI_S32 SvpSampleMalloc_Cached(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U64* pu64PhyAddr,
                              HI_VOID** ppvVirAddr, HI_U32 u32Size)
{
    return HI_MPI_SYS_MmzAlloc_Cached(pu64PhyAddr, ppvVirAddr, pchMmb != nullptr ? pchMmb : SVP_SAMPLE_MMB_CACHED,
                                      pchZone, u32Size);
}

HI_S32 SvpSampleMallocMemCached(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size,
                                SVP_MEM_INFO_S* pstMem)
{
    return SvpSampleMallocMemWith(HI_MPI_SYS_MmzAlloc_Cached, pchMmb != nullptr ? pchMmb : SVP_SAMPLE_MMB_CACHED, pchZone,
                     u32Size, pstMem);
}

HI_S32 SvpSampleFlushMemCache(SVP_MEM_INFO_S* pstMem, HI_U32 u32Len)
{
    return SvpSampleFlushMemRange(pstMem, u32Len);
}

HI_S32 SvpSampleMallocBlob(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Chn,
                           HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Align, _LSTMRunTimeCtx* pstCtx)
{
    return SvpSampleMallocBlobByRules(&g_stSvpSampleBlobRules, pstBlob, SvpSampleBlobTypeCode(enType), u32Num,
                                      u32Chn, u32Width, u32Height, u32Align, pstCtx);
}

HI_S32 SvpSampleMallocRPNBlob(SVP_BLOB_S* pstBlob, HI_U32 u32Num, HI_U32 u32Align)
{
    return SvpSampleMallocRPNBlobByRules(&g_stSvpSampleBlobRules, pstBlob, u32Num, u32Align);
}

FILE* SvpSampleOpenFile(const HI_CHAR* pchFileName, const HI_CHAR* pchMode)
{
    if (pchFileName == nullptr || pchMode == nullptr) {
        return nullptr;
    }
    // This test runs whatever the mode, so a writing mode cannot create a new file through this
    // function.
    if (access(pchFileName, F_OK) != 0) {
        printf("---file,%s, not exist.", pchFileName);
        return nullptr;
    }
    FILE* fp = fopen(pchFileName, pchMode);
    if (fp == nullptr) {
        // errno is saved first because the printf calls below may change it before strerror reads
        // it.
        const int err = errno;
        printf("---read file:%s. at line:%d\n", pchFileName, __LINE__);
        printf("---error mesg:%s", strerror(err));
        return nullptr;
    }
    // The caller owns the open stream and has to close it.
    return fp;
}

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

namespace {

const char kSrcFile[] = "common/hisi_svp/SvpSampleCom";

const SvpSampleBlobRules kBlobRules = {kSrcFile, SVP_SAMPLE_MMB_BLOB, true, false};

HI_VOID* ToPtr(HI_U64 u64Addr)
{
    return reinterpret_cast<HI_VOID*>(static_cast<uintptr_t>(u64Addr));
}

HI_U64 ToAddr(const HI_VOID* pv)
{
    return static_cast<HI_U64>(reinterpret_cast<uintptr_t>(pv));
}

typedef HI_S32 (*AllocFn)(HI_U64*, HI_VOID**, const HI_CHAR*, const HI_CHAR*, HI_U32);

HI_S32 AllocInto(AllocFn pfnAlloc, const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size,
                 SVP_MEM_INFO_S* pstMem)
{
    if (pstMem == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    HI_U64 u64Phy = pstMem->u64PhyAddr;
    HI_VOID* pvVir = ToPtr(pstMem->u64VirAddr);
    HI_S32 s32Ret = pfnAlloc(&u64Phy, &pvVir, pchMmb, pchZone, u32Size);
    pstMem->u64PhyAddr = u64Phy;
    pstMem->u64VirAddr = ToAddr(pvVir);
    pstMem->u32Size = u32Size;
    return s32Ret;
}

} // namespace

HI_S32 SvpSampleMalloc(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U64* pu64PhyAddr, HI_VOID** ppvVirAddr,
                       HI_U32 u32Size)
{
    return HI_MPI_SYS_MmzAlloc(pu64PhyAddr, ppvVirAddr, pchMmb != nullptr ? pchMmb : SVP_SAMPLE_MMB_BLOB, pchZone,
                               u32Size);
}

HI_S32 SvpSampleMallocMem(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size, SVP_MEM_INFO_S* pstMem)
{
    return AllocInto(HI_MPI_SYS_MmzAlloc, pchMmb != nullptr ? pchMmb : SVP_SAMPLE_MMB_MEM, pchZone, u32Size, pstMem);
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
    return AllocInto(HI_MPI_SYS_MmzAlloc_Cached, pchMmb != nullptr ? pchMmb : SVP_SAMPLE_MMB_CACHED, pchZone,
                     u32Size, pstMem);
}

HI_S32 SvpSampleFlushMemCache(SVP_MEM_INFO_S* pstMem, HI_U32 u32Len)
{
    if (pstMem == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    return SvpSampleFlushCache(pstMem->u64PhyAddr, ToPtr(pstMem->u64VirAddr), u32Len);
}

HI_S32 SvpSampleMallocBlob(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Chn,
                           HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Align, _LSTMRunTimeCtx* pstCtx)
{
    return SvpSampleMallocBlobByRules(&kBlobRules, pstBlob, SvpSampleBlobTypeCode(enType), u32Num, u32Chn, u32Width,
                                      u32Height, u32Align, pstCtx);
}

HI_S32 SvpSampleMallocRPNBlob(SVP_BLOB_S* pstBlob, HI_U32 u32Num, HI_U32 u32Align)
{
    return SvpSampleMallocRPNBlobByRules(&kBlobRules, pstBlob, u32Num, u32Align);
}

HI_VOID SvpSampleFreeRPNBlob(SVP_BLOB_S* pstBlob)
{
    SvpSampleFreeBlob(pstBlob);
}

FILE* SvpSampleOpenFile(const HI_CHAR* pchFileName, const HI_CHAR* pchMode)
{
    if (pchFileName == nullptr || pchMode == nullptr) {
        return nullptr;
    }
    if (access(pchFileName, F_OK) != 0) {
        printf("---file,%s, not exist.", pchFileName);
        return nullptr;
    }
    FILE* fp = fopen(pchFileName, pchMode);
    if (fp == nullptr) {
        const int err = errno;
        printf("---read file:%s. at line:%d\n", pchFileName, __LINE__);
        printf("---error mesg:%s", strerror(err));
        return nullptr;
    }
    return fp;
}

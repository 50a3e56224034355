/*
 * Sample NNIE layer, bottom part: MMZ wrappers, blob allocation and file
 * opening. Every MMZ buffer of the plate library comes from here;
 * allocations name no block and no zone. Alignment, freeing, element sizes
 * and the blob rules are the shared part of the layer (svp_sample_shared).
 */
#include "concat_SvpSampleCom.h"

#include <cstdint>
#include "svp_convert.h"

namespace {

// Both rule records below store this pointer, so it has to outlive every allocation made with
// them; static storage guarantees that.
const char kSrcFile[] = "nnie_lpr/concat_SvpSampleCom";

HI_U64 ToAddr(const HI_VOID* pv)
{
    // Going through uintptr_t keeps the widening to 64 bits unsigned where pointers are 32 bits
    // wide, so a high address gets no sign bits.
    return static_cast<HI_U64>(reinterpret_cast<uintptr_t>(pv));
}

} // namespace

// The header's extern declarations give these two const objects external linkage; without that
// include they would be local to this source and the set-ups could not link to them.
const SvpSampleBlobRules g_stLprBlobRulesNoCtx = {kSrcFile, nullptr, false, false};
const SvpSampleBlobRules g_stLprBlobRulesCtx = {kSrcFile, nullptr, true, true};

HI_S32 SvpSampleMalloc(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U64* pu64PhyAddr, HI_VOID** ppvVirAddr,
                       HI_U32 u32Size)
{
    // The platform call takes the two result addresses first and the names after them, the reverse
    // of this wrapper's order.
    return HI_MPI_SYS_MmzAlloc(pu64PhyAddr, ppvVirAddr, pchMmb, pchZone, u32Size);
}

HI_S32 SvpSampleMallocMem(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size, SVP_MEM_INFO_S* pstMem)
{
    if (pstMem == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    // The record holds the virtual address as a 64-bit integer while the allocator writes a
    // pointer, hence the locals. They start from the record's values, so an output the allocator
    // leaves untouched goes back unchanged.
    HI_U64 u64Phy = pstMem->u64PhyAddr;
    HI_VOID* pvVir = SvpAddrToPtr(pstMem->u64VirAddr);
    HI_S32 s32Ret = SvpSampleMalloc(pchMmb, pchZone, &u64Phy, &pvVir, u32Size);
    pstMem->u64PhyAddr = u64Phy;
    pstMem->u64VirAddr = ToAddr(pvVir);
    // Set whatever the status, so a non-zero size does not prove that a buffer exists; callers
    // must check the return value. A buffer the record described before is not freed here.
    pstMem->u32Size = u32Size;
    return s32Ret;
}

HI_S32 SvpSampleMallocBlobNoCtx(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Chn,
                                HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Align)
{
    return SvpSampleMallocBlobByRules(&g_stLprBlobRulesNoCtx, pstBlob, SvpSampleBlobTypeCode(enType), u32Num, u32Chn, u32Width,
                                      u32Height, u32Align, nullptr);
}

HI_S32 SvpSampleMallocBlob(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Chn,
                           HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Align, _LSTMRunTimeCtx* pstCtx)
{
    return SvpSampleMallocBlobByRules(&g_stLprBlobRulesCtx, pstBlob, SvpSampleBlobTypeCode(enType), u32Num, u32Chn, u32Width,
                                      u32Height, u32Align, pstCtx);
}

HI_S32 SvpSampleMallocRPNBlob(SVP_BLOB_S* pstBlob, HI_U32 u32Num, HI_U32 u32Align)
{
    return SvpSampleMallocRPNBlobByRules(&g_stLprBlobRulesNoCtx, pstBlob, u32Num, u32Align);
}

FILE* SvpSampleOpenFile(const HI_CHAR* pchFileName, const HI_CHAR* pchMode)
{
    // fopen has undefined behaviour on a null name or mode. The caller gets null both for this and
    // for a failed open.
    if (pchFileName == nullptr || pchMode == nullptr) {
        return nullptr;
    }
    return fopen(pchFileName, pchMode);
}

/* ------------------------------------------------------------------ outside the recognition road */

HI_S32 SvpSampleMalloc_Cached(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U64* pu64PhyAddr,
                              HI_VOID** ppvVirAddr, HI_U32 u32Size)
{
    return HI_MPI_SYS_MmzAlloc_Cached(pu64PhyAddr, ppvVirAddr, pchMmb, pchZone, u32Size);
}

HI_S32 SvpSampleMallocMemCached(const HI_CHAR* pchMmb, const HI_CHAR* pchZone, HI_U32 u32Size,
                                SVP_MEM_INFO_S* pstMem)
{
    return SvpSampleMallocMemWith(HI_MPI_SYS_MmzAlloc_Cached, pchMmb, pchZone, u32Size, pstMem);
}

HI_S32 SvpSampleFlushMemCache(SVP_MEM_INFO_S* pstMem)
{
    // Tested here because the size is read from the record before the shared flush is entered.
    if (pstMem == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    return SvpSampleFlushMemRange(pstMem, pstMem->u32Size);
}

HI_S32 SvpSampleMallocSeqBlob(SVP_BLOB_S* pstBlob, SVP_BLOB_TYPE_E enType, HI_U32 u32Num, HI_U32 u32Dim,
                              _LSTMRunTimeCtx* pstCtx)
{
    // The context still goes through, although the rule record is the one also used for blobs
    // without a context.
    return SvpSampleMallocSeqBlobByRules(&g_stLprBlobRulesNoCtx, pstBlob, SvpSampleBlobTypeCode(enType), u32Num,
                                         u32Dim, pstCtx);
}

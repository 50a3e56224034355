/*
 * Sample NNIE layer, the part both libraries share: error lines, alignment,
 * freeing, flushes, element sizes, closing files and the blob allocator.
 */
#include "svp_sample_shared.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace {

static_assert(sizeof(SVP_BLOB_TYPE_E) == sizeof(HI_U32), "blob type codes are 32-bit words");

/* Round-up of a 64-bit value; alignment 0 leaves it unchanged. */
uint64_t AlignWide(uint64_t u64Value, HI_U32 u32Align)
{
    if (u32Align == 0) {
        return u64Value;
    }
    return u64Value + (u32Align - u64Value % u32Align) % u32Align;
}

HI_VOID* ToPtr(HI_U64 u64Addr)
{
    return reinterpret_cast<HI_VOID*>(static_cast<uintptr_t>(u64Addr));
}

HI_U64 ToAddr(const HI_VOID* pv)
{
    return static_cast<HI_U64>(reinterpret_cast<uintptr_t>(pv));
}

/* Allocates u32Size bytes into the blob's two addresses. The addresses the
 * platform leaves on a refusal are kept, as a pass-through would. */
HI_S32 AllocBlobMem(const HI_CHAR* pchMmb, SVP_BLOB_S* pstBlob, HI_U32 u32Size)
{
    HI_U64 u64Phy = pstBlob->u64PhyAddr;
    HI_VOID* pvVir = ToPtr(pstBlob->u64VirAddr);
    HI_S32 s32Ret = HI_MPI_SYS_MmzAlloc(&u64Phy, &pvVir, pchMmb, nullptr, u32Size);
    pstBlob->u64PhyAddr = u64Phy;
    pstBlob->u64VirAddr = ToAddr(pvVir);
    return s32Ret;
}

} // namespace

HI_VOID SvpSampleLogError(const HI_CHAR* pchFile, HI_S32 s32Line, bool bColon, const HI_CHAR* pchFmt, ...)
{
    fprintf(stderr, bColon ? "[File]:%s, [Line]:%d, [Error]: " : "[File]:%s, [Line]:%d, [Error] ", pchFile, s32Line);
    va_list args;
    va_start(args, pchFmt);
    vfprintf(stderr, pchFmt, args);
    va_end(args);
    fputc('\n', stderr);
}

HI_U32 SvpSampleAlign(HI_U32 u32Value, HI_U32 u32Align)
{
    if (u32Align == 0) {
        return u32Value;
    }
    return u32Value + (u32Align - u32Value % u32Align) % u32Align;
}

HI_S32 SvpSampleFlushCache(HI_U64 u64PhyAddr, HI_VOID* pvVirAddr, HI_U32 u32Size)
{
    return HI_MPI_SYS_MmzFlushCache(u64PhyAddr, pvVirAddr, u32Size);
}

HI_VOID SvpSampleFree(HI_U64 u64PhyAddr, HI_VOID* pvVirAddr)
{
    if (u64PhyAddr != 0 && pvVirAddr != nullptr) {
        (void)HI_MPI_SYS_MmzFree(u64PhyAddr, pvVirAddr);
    }
}

HI_VOID SvpSampleMemFree(SVP_MEM_INFO_S* pstMem)
{
    if (pstMem != nullptr && pstMem->u64PhyAddr != 0 && pstMem->u64VirAddr != 0) {
        (void)HI_MPI_SYS_MmzFree(pstMem->u64PhyAddr, ToPtr(pstMem->u64VirAddr));
    }
}

HI_VOID SvpSampleFreeBlob(SVP_BLOB_S* pstBlob)
{
    if (pstBlob == nullptr) {
        return;
    }
    SvpSampleFree(pstBlob->u64PhyAddr, ToPtr(pstBlob->u64VirAddr));
    memset(pstBlob, 0, sizeof(*pstBlob));
}

HI_U32 SvpSampleBlobTypeCode(SVP_BLOB_TYPE_E enType)
{
    /* The bytes are copied, never read as the enumeration. */
    HI_U32 u32Code;
    memcpy(&u32Code, &enType, sizeof(u32Code));
    return u32Code;
}

HI_U32 SvpSampleGetInputTypeSize(SVP_BLOB_TYPE_E enType)
{
    switch (SvpSampleBlobTypeCode(enType)) {
    case SVP_BLOB_TYPE_S32:
    case SVP_BLOB_TYPE_VEC_S32:
    case SVP_BLOB_TYPE_SEQ_S32:
        return 4;
    default:
        return 1;
    }
}

HI_VOID SvpSampleCloseFile(FILE* fp)
{
    if (fp != nullptr) {
        fclose(fp);
    }
}

HI_S32 SvpSampleMallocBlobByRules(const SvpSampleBlobRules* pstRules, SVP_BLOB_S* pstBlob, HI_U32 u32Code,
                                  HI_U32 u32Num, HI_U32 u32Chn, HI_U32 u32Width, HI_U32 u32Height,
                                  HI_U32 u32Align, const _LSTMRunTimeCtx* pstCtx)
{
    if (pstRules == nullptr || pstBlob == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_CHAR* pchFile = pstRules->pchSrcFile;
    if (u32Num == 0) {
        SvpSampleLogError(pchFile, __LINE__, true, "u32Num(%d) must be greater than 0", u32Num);
        return ERR_SVP_BAD_ARG;
    }
    if (u32Width == 0) {
        SvpSampleLogError(pchFile, __LINE__, true, "u32Width(%d) must be greater than 0", u32Width);
        return ERR_SVP_BAD_ARG;
    }
    if (u32Height == 0) {
        SvpSampleLogError(pchFile, __LINE__, true, "u32Height(%d) must be greater than 0", u32Height);
        return ERR_SVP_BAD_ARG;
    }

    memcpy(&pstBlob->enType, &u32Code, sizeof(u32Code));
    pstBlob->u32Num = u32Num;

    uint64_t u64Stride = 0;
    uint64_t u64Size = 0;
    switch (u32Code) {
    case SVP_BLOB_TYPE_S32:
    case SVP_BLOB_TYPE_U8:
        if (u32Chn == 0) {
            SvpSampleLogError(pchFile, __LINE__, true, "u32Chn(%d) must be greater than 0", u32Chn);
            return ERR_SVP_BAD_ARG;
        }
        pstBlob->u32Chn = u32Chn;
        pstBlob->u32Height = u32Height;
        pstBlob->u32Width = u32Width;
        u64Stride = AlignWide(static_cast<uint64_t>(u32Width) * (u32Code == SVP_BLOB_TYPE_S32 ? 4u : 1u), u32Align);
        u64Size = static_cast<uint64_t>(u32Num) * u32Chn * u64Stride * u32Height;
        break;
    case SVP_BLOB_TYPE_YVU420SP:
    case SVP_BLOB_TYPE_YVU422SP:
        /* The record says three channels; the size multiplies by the channel
         * count the caller gave, as the model's node states it. */
        pstBlob->u32Chn = 3;
        pstBlob->u32Height = u32Height;
        pstBlob->u32Width = u32Width;
        u64Stride = AlignWide(u32Width, u32Align);
        u64Size = static_cast<uint64_t>(u32Num) * u32Chn * u64Stride * u32Height;
        u64Size = (u32Code == SVP_BLOB_TYPE_YVU420SP) ? (u64Size * 3) / 2 : u64Size * 2;
        break;
    case SVP_BLOB_TYPE_VEC_S32: {
        pstBlob->u32Chn = 1;
        pstBlob->u32Height = u32Height;
        pstBlob->u32Width = u32Width;
        u64Stride = AlignWide(static_cast<uint64_t>(u32Width) * 4u, u32Align);
        HI_U32 u32Count = u32Num;
        if (pstRules->bVecNumFromCtx && pstCtx != nullptr) {
            u32Count = pstCtx->u32SeqNr;
            pstBlob->u32Num = u32Count;
        }
        u64Size = static_cast<uint64_t>(u32Count) * u32Chn * u64Stride * u32Height;
        break;
    }
    case SVP_BLOB_TYPE_SEQ_S32:
        if (!pstRules->bCtxVariant) {
            printf("enType SEQ_S32 should invoke SvpSampleMallocSeqBlob!\n");
            return HI_FAILURE;
        }
        if (pstCtx == nullptr) {
            /* Sequence blobs are sized by the context's step counts; none, no blob. */
            return ERR_SVP_BAD_ARG;
        }
        pstBlob->u32Num = pstCtx->u32SeqNr;
        pstBlob->u32Dim = u32Width;
        pstBlob->u64VirAddrStep = ToAddr(pstCtx->pu32Seqs);
        u64Stride = AlignWide(static_cast<uint64_t>(u32Width) * 4u, u32Align);
        u64Size = static_cast<uint64_t>(u32Chn) * u64Stride * u32Height * pstCtx->u32TotalT;
        break;
    default:
        SvpSampleLogError(pchFile, __LINE__, true, "enType(%d) out of range [%d, %d)", u32Code, SVP_BLOB_TYPE_S32,
                          SVP_BLOB_TYPE_BUTT);
        return ERR_SVP_BAD_ARG;
    }

    if (u64Stride > UINT32_MAX || u64Size > UINT32_MAX) {
        return ERR_SVP_BAD_ARG;
    }
    pstBlob->u32Stride = static_cast<HI_U32>(u64Stride);

    HI_S32 s32Ret = AllocBlobMem(pstRules->pchMmb, pstBlob, static_cast<HI_U32>(u64Size));
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pchFile, __LINE__, true, "malloc blob mem failed!");
        return s32Ret;
    }
    return HI_SUCCESS;
}

HI_S32 SvpSampleMallocRPNBlobByRules(const SvpSampleBlobRules* pstRules, SVP_BLOB_S* pstBlob, HI_U32 u32Num,
                                     HI_U32 u32Align)
{
    if (pstRules == nullptr || pstBlob == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const uint64_t u64Stride = AlignWide(16u, u32Align);
    const uint64_t u64Size = static_cast<uint64_t>(u32Num) * 16u;
    if (u64Stride > UINT32_MAX || u64Size > UINT32_MAX) {
        return ERR_SVP_BAD_ARG;
    }
    pstBlob->enType = SVP_BLOB_TYPE_S32;
    pstBlob->u32Num = 1;
    pstBlob->u32Chn = 1;
    pstBlob->u32Height = u32Num;
    pstBlob->u32Width = 4;
    pstBlob->u32Stride = static_cast<HI_U32>(u64Stride);
    HI_S32 s32Ret = AllocBlobMem(pstRules->pchMmb, pstBlob, static_cast<HI_U32>(u64Size));
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pstRules->pchSrcFile, __LINE__, true, "malloc blob mem failed!");
        return s32Ret;
    }
    return HI_SUCCESS;
}

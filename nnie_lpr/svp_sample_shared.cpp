/*
 * Sample NNIE layer, the part both libraries share: error lines, alignment,
 * freeing, flushes, element sizes, closing files and the blob allocator.
 */
#include "svp_sample_shared.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include "svp_convert.h"

namespace {

// Sets up and tears down the memory an NNIE network runs in: the .wk image, the temporary and task
// buffers, and the source, destination and RPN blobs. An image is read into a buffer and loaded;
// the model's segment and node records then size the blobs and fill the forward controls. What
// differs between callers arrives as rules records, flags and optional hooks, so the functions
// keep no state between calls. The model must be in the net record before buffer set-up and still
// be there at release, because release walks the same segment counts to find the blobs.
static_assert(sizeof(SVP_BLOB_TYPE_E) == sizeof(HI_U32), "blob type codes are 32-bit words");

/* Round-up of a 64-bit value; alignment 0 leaves it unchanged. */
uint64_t AlignWide(uint64_t u64Value, HI_U32 u32Align)
{
    // The early return also keeps the modulo below from dividing by zero.
    if (u32Align == 0) {
        return u64Value;
    }
    // The outer modulo turns a full step into 0 for a value already aligned. With alignment 16,
    // 100 gives 100 + 12 = 112, while 96 gives 96 + (16 % 16) = 96. The alignment need not be a
    // power of two.
    return u64Value + (u32Align - u64Value % u32Align) % u32Align;
}

/* False, with the line "<name>(0) must be greater than 0", for a zero count or size. */
bool Positive(const HI_CHAR* pchFile, HI_S32 s32Line, const HI_CHAR* pchName, HI_U32 u32Value)
{
    if (u32Value == 0) {
        SvpSampleLogError(pchFile, s32Line, true, "%s(%d) must be greater than 0", pchName, u32Value);
        return false;
    }
    return true;
}

// Goes through uintptr_t so that a 32-bit pointer widens with zero bits; the inverse is
// SvpAddrToPtr.
HI_U64 ToAddr(const HI_VOID* pv)
{
    return static_cast<HI_U64>(reinterpret_cast<uintptr_t>(pv));
}

/* Allocates u32Size bytes into the blob's two addresses. The addresses the
 * platform leaves on a refusal are kept, as a pass-through would. */
HI_S32 AllocBlobMem(const HI_CHAR* pchMmb, SVP_BLOB_S* pstBlob, HI_U32 u32Size)
{
    // The allocator works on local copies because the record holds the virtual address as a 64-bit
    // number, not as a pointer. Both copies start from the values already in the blob and are
    // written back whatever the result.
    HI_U64 u64Phy = pstBlob->u64PhyAddr;
    HI_VOID* pvVir = SvpAddrToPtr(pstBlob->u64VirAddr);
    HI_S32 s32Ret = HI_MPI_SYS_MmzAlloc(&u64Phy, &pvVir, pchMmb, nullptr, u32Size);
    pstBlob->u64PhyAddr = u64Phy;
    pstBlob->u64VirAddr = ToAddr(pvVir);
    return s32Ret;
}

} // namespace

// Prints one line to stderr with file and line in front. The newline is added here, so formats
// come without one; bColon only picks between two spellings of the prefix. The line is written in
// three calls, so output from several threads can interleave.
HI_VOID SvpSampleLogError(const HI_CHAR* pchFile, HI_S32 s32Line, bool bColon, const HI_CHAR* pchFmt, ...)
{
    fprintf(stderr, bColon ? "[File]:%s, [Line]:%d, [Error]: " : "[File]:%s, [Line]:%d, [Error] ", pchFile, s32Line);
    va_list args;
    va_start(args, pchFmt);
    vfprintf(stderr, pchFmt, args);
    va_end(args);
    fputc('\n', stderr);
}

// The 32-bit counterpart of AlignWide. The sum is 32 bits wide too, so the value must leave room
// for rounding up: 4294967295 aligned to 16 wraps to 0. Blob sizes are computed with AlignWide for
// that reason.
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

// Frees only when both addresses are set, so a zeroed record passes through without a platform
// call.
HI_VOID SvpSampleFree(HI_U64 u64PhyAddr, HI_VOID* pvVirAddr)
{
    if (u64PhyAddr != 0 && pvVirAddr != nullptr) {
        (void)HI_MPI_SYS_MmzFree(u64PhyAddr, pvVirAddr);
    }
}

// Leaves the addresses in the record, so a second call on the same record would free the memory
// again. Use SvpSampleMemFreeAndClear where a later tear-down will see the record.
HI_VOID SvpSampleMemFree(SVP_MEM_INFO_S* pstMem)
{
    if (pstMem != nullptr && pstMem->u64PhyAddr != 0 && pstMem->u64VirAddr != 0) {
        (void)HI_MPI_SYS_MmzFree(pstMem->u64PhyAddr, SvpAddrToPtr(pstMem->u64VirAddr));
    }
}

// Clears the entire blob after freeing, shape and type included, so freeing it twice does nothing
// the second time.
HI_VOID SvpSampleFreeBlob(SVP_BLOB_S* pstBlob)
{
    if (pstBlob == nullptr) {
        return;
    }
    SvpSampleFree(pstBlob->u64PhyAddr, SvpAddrToPtr(pstBlob->u64VirAddr));
    memset(pstBlob, 0, sizeof(*pstBlob));
}

HI_U32 SvpSampleBlobTypeCode(SVP_BLOB_TYPE_E enType)
{
    /* The bytes are copied, never read as the enumeration. */
    HI_U32 u32Code;
    // The static assertion near the top guarantees that the copy covers exactly the whole
    // enumeration.
    memcpy(&u32Code, &enType, sizeof(u32Code));
    return u32Code;
}

// Gives bytes per element: 4 for the three 32-bit kinds, 1 for everything else, including codes it
// does not know.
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

// Fills the blob's shape from the type code, computes stride and size in 64 bits, then allocates.
// The shape fields are written before the size check and the allocation, so after a failure the
// blob may hold a shape without new memory; callers must go by the return code.
HI_S32 SvpSampleMallocBlobByRules(const SvpSampleBlobRules* pstRules, SVP_BLOB_S* pstBlob, HI_U32 u32Code,
                                  HI_U32 u32Num, HI_U32 u32Chn, HI_U32 u32Width, HI_U32 u32Height,
                                  HI_U32 u32Align, const _LSTMRunTimeCtx* pstCtx)
{
    if (pstRules == nullptr || pstBlob == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_CHAR* pchFile = pstRules->pchSrcFile;
    if (!Positive(pchFile, __LINE__, "u32Num", u32Num) || !Positive(pchFile, __LINE__, "u32Width", u32Width) ||
        !Positive(pchFile, __LINE__, "u32Height", u32Height)) {
        return ERR_SVP_BAD_ARG;
    }

    // The code is copied as bytes before it has been checked, so a value outside the enumeration
    // is never converted to it. The switch below refuses unknown codes.
    memcpy(&pstBlob->enType, &u32Code, sizeof(u32Code));
    pstBlob->u32Num = u32Num;

    uint64_t u64Stride = 0;
    uint64_t u64Size = 0;
    switch (u32Code) {
    case SVP_BLOB_TYPE_S32:
    case SVP_BLOB_TYPE_U8:
        if (!Positive(pchFile, __LINE__, "u32Chn", u32Chn)) {
            return ERR_SVP_BAD_ARG;
        }
        pstBlob->u32Chn = u32Chn;
        pstBlob->u32Height = u32Height;
        pstBlob->u32Width = u32Width;
        // The stride is the row length in bytes, rounded up. An S32 blob 10 wide with alignment 16
        // has rows of 40 bytes and a stride of 48; with 1 item, 3 channels and height 5 it takes 1
        // * 3 * 48 * 5 = 720 bytes.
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
        // The chroma samples add half the luma size for 420 and the full luma size for 422. Width
        // 100, alignment 16, height 60 and one channel give 112 * 60 = 6720 bytes of luma, so
        // 10080 bytes in all for 420 and 13440 for 422.
        u64Size = (u32Code == SVP_BLOB_TYPE_YVU420SP) ? (u64Size * 3) / 2 : u64Size * 2;
        break;
    case SVP_BLOB_TYPE_VEC_S32: {
        pstBlob->u32Chn = 1;
        pstBlob->u32Height = u32Height;
        pstBlob->u32Width = u32Width;
        u64Stride = AlignWide(static_cast<uint64_t>(u32Width) * 4u, u32Align);
        HI_U32 u32Count = u32Num;
        // Under this rule the context's sequence count replaces the caller's u32Num in both the
        // record and the size, which keeps the two in step.
        if (pstRules->bVecNumFromCtx && pstCtx != nullptr) {
            u32Count = pstCtx->u32SeqNr;
            pstBlob->u32Num = u32Count;
        }
        u64Size = static_cast<uint64_t>(u32Count) * u32Chn * u64Stride * u32Height;
        break;
    }
    case SVP_BLOB_TYPE_SEQ_S32:
        // Without the context variant, sequence blobs are refused here;
        // SvpSampleMallocSeqBlobByRules is the function that builds them.
        if (!pstRules->bCtxVariant) {
            printf("enType SEQ_S32 should invoke SvpSampleMallocSeqBlob!\n");
            return HI_FAILURE;
        }
        if (pstCtx == nullptr) {
            /* Sequence blobs are sized by the context's step counts; none, no blob. */
            return ERR_SVP_BAD_ARG;
        }
        // Overrides the u32Num stored above, since a sequence blob has one item per sequence of
        // the context.
        pstBlob->u32Num = pstCtx->u32SeqNr;
        pstBlob->u32Dim = u32Width;
        // Only the address of the step array is stored, not its contents, so the context's array
        // must live as long as the blob is in use.
        pstBlob->u64VirAddrStep = ToAddr(pstCtx->pu32Seqs);
        u64Stride = AlignWide(static_cast<uint64_t>(u32Width) * 4u, u32Align);
        // Each step of each sequence takes one row set, so the total step count takes the place of
        // the item count. The total is read from u32TotalT and is not checked against pu32Seqs.
        u64Size = static_cast<uint64_t>(u32Chn) * u64Stride * u32Height * pstCtx->u32TotalT;
        break;
    default:
        SvpSampleLogError(pchFile, __LINE__, true, "enType(%d) out of range [%d, %d)", u32Code, SVP_BLOB_TYPE_S32,
                          SVP_BLOB_TYPE_BUTT);
        return ERR_SVP_BAD_ARG;
    }

    // The stride field and the allocator take 32 bits, so larger values must stop here. A 65536 by
    // 65536 S32 blob needs 2^34 bytes, which a plain cast would turn into a request for 0 bytes.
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

// An RPN blob is a single S32 item with one row per box and four values per row, so u32Num becomes
// the height, not the item count.
HI_S32 SvpSampleMallocRPNBlobByRules(const SvpSampleBlobRules* pstRules, SVP_BLOB_S* pstBlob, HI_U32 u32Num,
                                     HI_U32 u32Align)
{
    if (pstRules == nullptr || pstBlob == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const uint64_t u64Stride = AlignWide(16u, u32Align);
    // Four 32-bit values make 16 bytes per box. With the 16-byte alignment the run-once set-up
    // passes, the stride is also 16, and 300 boxes take 4800 bytes.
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

/* ------------------------------------------------------------------ outside the recognition roads */

HI_VOID SvpSampleFreeRPNBlob(SVP_BLOB_S* pstBlob)
{
    SvpSampleFreeBlob(pstBlob);
}

// Takes the allocating function as a parameter, so one body serves different MMZ allocators. The
// record's present addresses are handed in as starting values.
HI_S32 SvpSampleMallocMemWith(SvpSampleMmzAllocFn pfnAlloc, const HI_CHAR* pchMmb, const HI_CHAR* pchZone,
                              HI_U32 u32Size, SVP_MEM_INFO_S* pstMem)
{
    if (pfnAlloc == nullptr || pstMem == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    HI_U64 u64Phy = pstMem->u64PhyAddr;
    HI_VOID* pvVir = SvpAddrToPtr(pstMem->u64VirAddr);
    HI_S32 s32Ret = pfnAlloc(&u64Phy, &pvVir, pchMmb, pchZone, u32Size);
    pstMem->u64PhyAddr = u64Phy;
    pstMem->u64VirAddr = ToAddr(pvVir);
    // The requested size is stored even when the allocator refuses, so u32Size alone does not show
    // that memory is held; the return code does.
    pstMem->u32Size = u32Size;
    return s32Ret;
}

// Flushes u32Len bytes from the start of the memory rather than the record's u32Size. The length
// is not compared with that size, so the caller must keep it within the allocation.
HI_S32 SvpSampleFlushMemRange(const SVP_MEM_INFO_S* pstMem, HI_U32 u32Len)
{
    if (pstMem == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    return SvpSampleFlushCache(pstMem->u64PhyAddr, SvpAddrToPtr(pstMem->u64VirAddr), u32Len);
}

// Differs from the sequence case of SvpSampleMallocBlobByRules: the steps are summed here from the
// first u32Num sequences instead of taken from u32TotalT, the alignment is fixed at 16, and
// channels and height play no part.
HI_S32 SvpSampleMallocSeqBlobByRules(const SvpSampleBlobRules* pstRules, SVP_BLOB_S* pstBlob, HI_U32 u32Code,
                                     HI_U32 u32Num, HI_U32 u32Dim, const _LSTMRunTimeCtx* pstCtx)
{
    if (pstRules == nullptr || pstBlob == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_CHAR* pchFile = pstRules->pchSrcFile;
    if (!Positive(pchFile, __LINE__, "u32Num", u32Num) || !Positive(pchFile, __LINE__, "u32Dim", u32Dim)) {
        return ERR_SVP_BAD_ARG;
    }
    if (u32Code != SVP_BLOB_TYPE_SEQ_S32) {
        SvpSampleLogError(pchFile, __LINE__, true, "enType(%d) should be SEQ_S32(%d)", u32Code,
                          SVP_BLOB_TYPE_SEQ_S32);
        return ERR_SVP_BAD_ARG;
    }
    /* The step counts size the blob: without them, or with fewer than n, no blob. */
    if (pstCtx == nullptr || pstCtx->pu32Seqs == nullptr || pstCtx->u32SeqNr < u32Num) {
        return ERR_SVP_BAD_ARG;
    }
    const uint64_t u64Stride = AlignWide(static_cast<uint64_t>(u32Dim) * 4u, SVP_SAMPLE_ALIGN16);
    // A 64-bit sum cannot wrap when adding up 32-bit step counts. Dimension 10 gives a stride of
    // 48; sequences of 3 and 5 steps give 8 steps and 384 bytes.
    uint64_t u64Steps = 0;
    for (HI_U32 i = 0; i < u32Num; ++i) {
        u64Steps += pstCtx->pu32Seqs[i];
    }
    const uint64_t u64Size = u64Stride * u64Steps;
    // Dividing the product back by the step count reveals a 64-bit wrap that the last comparison
    // alone could miss. The test for zero steps guards that division.
    if (u64Stride > UINT32_MAX || (u64Steps != 0 && u64Size / u64Steps != u64Stride) || u64Size > UINT32_MAX) {
        return ERR_SVP_BAD_ARG;
    }
    pstBlob->enType = SVP_BLOB_TYPE_SEQ_S32;
    pstBlob->u32Num = u32Num;
    pstBlob->u32Dim = u32Dim;
    pstBlob->u64VirAddrStep = ToAddr(pstCtx->pu32Seqs);
    pstBlob->u32Stride = static_cast<HI_U32>(u64Stride);
    // The addresses go to locals and reach the blob only on success, so a refusal leaves the
    // blob's earlier addresses as they were.
    HI_U64 u64Phy = 0;
    HI_VOID* pvVir = nullptr;
    HI_S32 s32Ret = HI_MPI_SYS_MmzAlloc(&u64Phy, &pvVir, pstRules->pchMmb, nullptr, static_cast<HI_U32>(u64Size));
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pchFile, __LINE__, true, "malloc blob mem failed!");
        return s32Ret;
    }
    pstBlob->u64PhyAddr = u64Phy;
    pstBlob->u64VirAddr = ToAddr(pvVir);
    return HI_SUCCESS;
}

// Measures an open file by seeking to its end and puts the position back at the start, so the
// caller's fread begins with the first byte. An empty file gives 0, not an error; fp must not be
// null.
long SvpSampleOpenFileSize(FILE* fp)
{
    long lSize = -1;
    if (fseek(fp, 0, SEEK_END) == 0) {
        lSize = ftell(fp);
    }
    // The sign is tested first because -1 converted to unsigned would look like a huge size. The
    // rewind runs only for a usable size.
    if (lSize < 0 || static_cast<unsigned long>(lSize) > UINT32_MAX || fseek(fp, 0, SEEK_SET) != 0) {
        return -1;
    }
    return lSize;
}

/* A failed set-up clears what it freed, so that the owner's later tear-down
 * finds nothing left to free. */
HI_VOID SvpSampleMemFreeAndClear(SVP_MEM_INFO_S* pstMem)
{
    SvpSampleMemFree(pstMem);
    if (pstMem != nullptr) {
        memset(pstMem, 0, sizeof(*pstMem));
    }
}

namespace {

/* Frees blobs [u32Begin, u32Begin + u32Count) of an array of u32Cap blobs. */
HI_VOID FreeBlobRange(SVP_BLOB_S* pastBlob, HI_U32 u32Begin, HI_U32 u32Count, HI_U32 u32Cap)
{
    // The cap stops the walk at the end of the array even when the counts, which come from the
    // model record, add up to more.
    for (HI_U32 i = u32Begin; i < u32Begin + u32Count && i < u32Cap; ++i) {
        SvpSampleFreeBlob(&pastBlob[i]);
    }
}

/* Whether a run-once record can hold the blobs and controls the model asks for. */
bool RunOnceFits(const SVP_NNIE_MODEL_S* pstModel, HI_U32 u32MaxRoiNum)
{
    // A model without segments is refused, as is one with more than astSeg and the control arrays
    // can hold.
    if (pstModel->u32NetSegNum == 0 || pstModel->u32NetSegNum > SVP_NNIE_MAX_NET_SEG_NUM) {
        return false;
    }
    HI_U32 u32Src = 0;
    HI_U32 u32Dst = 0;
    HI_U32 u32Rpn = 0;
    for (HI_U32 s = 0; s < pstModel->u32NetSegNum; ++s) {
        u32Src += pstModel->astSeg[s].u16SrcNum;
        u32Dst += pstModel->astSeg[s].u16DstNum;
        u32Rpn += pstModel->astSeg[s].u16RoiPoolNum;
    }
    // RPN blobs are made only when the ROI limit is non-zero, so their count matters only then.
    // The limits apply to the sums: three segments of 6 source nodes need 18 blobs and do not fit
    // in 16.
    return u32Src <= SVP_SAMPLE_MAX_INPUT_NUM && u32Dst <= SVP_SAMPLE_MAX_OUTPUT_NUM &&
           (u32MaxRoiNum == 0 || u32Rpn <= SVP_SAMPLE_MAX_OUTPUT_NUM);
}

} // namespace

// Opens the file, measures it, allocates exactly that many bytes through the rules' allocator and
// reads the image in. The file is closed on every path after a successful open, and the buffer
// then belongs to the caller.
HI_S32 SvpReadWKByRules(const SvpSampleNetRules* pstRules, const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf)
{
    if (pstRules == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_CHAR* pchFile = pstRules->pchSrcFile;
    if (pszModelFile == nullptr || pstModelBuf == nullptr) {
        SvpSampleLogError(pchFile, __LINE__, true, "Error(%#x): model file name is null", ERR_SVP_BAD_ARG);
        return ERR_SVP_BAD_ARG;
    }
    FILE* fp = pstRules->pfnOpenFile(pszModelFile, "rb");
    if (fp == nullptr) {
        SvpSampleLogError(pchFile, __LINE__, true, "Error(%#x): open model file(%s) failed", ERR_SVP_OPEN_FILE,
                          pszModelFile);
        return ERR_SVP_OPEN_FILE;
    }
    /* A size the position cannot give, or one past 32 bits: nothing is allocated. */
    const long lSize = SvpSampleOpenFileSize(fp);
    if (lSize < 0) {
        SvpSampleCloseFile(fp);
        return HI_FAILURE;
    }
    HI_S32 s32Ret = pstRules->pfnMallocMem(nullptr, nullptr, static_cast<HI_U32>(lSize), pstModelBuf);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pchFile, __LINE__, true, "Error(%#x): Malloc model buf failed!", s32Ret);
        SvpSampleCloseFile(fp);
        return s32Ret;
    }
    (void)fread(SvpAddrToPtr(pstModelBuf->u64VirAddr), 1, pstModelBuf->u32Size, fp);
    SvpSampleCloseFile(fp);
    return HI_SUCCESS;
}

// Unlike SvpReadWKByRules, this reports a short read, can hand an open failure to a callback, and
// can allocate a buffer of a fixed size instead of the file's size. A null ps32FitSize means the
// file's size is used.
HI_S32 SvpSampleReadWKChecked(const SvpSampleNetRules* pstRules, const SvpSampleModelReadRules* pstReadRules,
                              const HI_CHAR* pszModelFile, SVP_MEM_INFO_S* pstModelBuf, const HI_S32* ps32FitSize)
{
    if (pstRules == nullptr || pstReadRules == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_CHAR* pchFile = pstRules->pchSrcFile;
    if (pszModelFile == nullptr) {
        SvpSampleLogError(pchFile, __LINE__, true, "Error(%#x): model file name is null", ERR_SVP_BAD_ARG);
        return ERR_SVP_BAD_ARG;
    }
    if (pstModelBuf == nullptr) {
        SvpSampleLogError(pchFile, __LINE__, true, "Error(%#x): model buf is null", ERR_SVP_NULL_PTR);
        return ERR_SVP_BAD_ARG;
    }
    FILE* fp = pstRules->pfnOpenFile(pszModelFile, "rb");
    if (fp == nullptr) {
        if (pstReadRules->pfnOpenFailed != nullptr) {
            // errno is taken right after the failed open, before another library call can change
            // it.
            pstReadRules->pfnOpenFailed(pszModelFile, errno);
        } else {
            SvpSampleLogError(pchFile, __LINE__, true, "Error(%#x): open model file(%s) failed", ERR_SVP_OPEN_FILE,
                              pszModelFile);
        }
        return ERR_SVP_OPEN_FILE;
    }
    /* A size the position cannot give, or one past 32 bits: nothing is allocated. */
    const long lSize = SvpSampleOpenFileSize(fp);
    if (lSize < 0) {
        SvpSampleCloseFile(fp);
        return HI_FAILURE;
    }
    HI_U32 u32BufSize = static_cast<HI_U32>(lSize);
    if (ps32FitSize != nullptr) {
        // The requested size must be positive and at least the file's length. With 1000 asked for,
        // a 900-byte file gets a 1000-byte buffer, while an 1100-byte file is refused before
        // anything is allocated.
        if (*ps32FitSize <= 0 || lSize > *ps32FitSize) {
            /* The file would not fit the buffer asked for. */
            SvpSampleCloseFile(fp);
            return ERR_SVP_BAD_ARG;
        }
        u32BufSize = static_cast<HI_U32>(*ps32FitSize);
    }
    HI_S32 s32Ret = pstRules->pfnMallocMem(pstReadRules->bBlockByPath ? pszModelFile : nullptr, nullptr, u32BufSize,
                                           pstModelBuf);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pchFile, __LINE__, false, "Error(%#x): Malloc model buf failed!", s32Ret);
        SvpSampleCloseFile(fp);
        return s32Ret;
    }
    // Records the image's length, which may be less than the buffer allocated for it, so that
    // later users of the record see only the bytes of the file.
    pstModelBuf->u32Size = static_cast<HI_U32>(lSize);
    // Reading the image as a single item makes any short read return 0. An empty file ends here as
    // a failure as well, since fread returns 0 for a size of 0. The buffer stays in the record,
    // and the caller must free it.
    if (fread(SvpAddrToPtr(pstModelBuf->u64VirAddr), pstModelBuf->u32Size, 1, fp) != 1) {
        s32Ret = HI_FAILURE;
    }
    SvpSampleCloseFile(fp);
    return s32Ret;
}

// Closes a failed read: reports it, frees the image buffer and returns the same code, so a caller
// can return this call's result directly. Without bClearImage the freed addresses stay in the
// record and must not be freed again.
HI_S32 SvpSampleModelReadFailed(HI_S32 s32Ret, const HI_CHAR* pszShown, SVP_MEM_INFO_S* pstImage, bool bClearImage)
{
    printf("Error(%#x): read model file(%s) failed", s32Ret, pszShown);
    SvpSampleMemFree(pstImage);
    if (bClearImage && pstImage != nullptr) {
        memset(pstImage, 0, sizeof(*pstImage));
    }
    return s32Ret;
}

// Expects stModelImage to hold an image already read. On success the image stays allocated beside
// the model; on failure it is freed here, so the caller must not free it again, and bClearImage
// decides whether its record is zeroed too.
HI_S32 SvpSampleLoadReadModel(const HI_CHAR* pszShown, VEXO_NNIE_MODEL_S* pstNnieModel, bool bClearImage)
{
    if (pstNnieModel == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_S32 s32Ret = HI_MPI_SVP_NNIE_LoadModel(&pstNnieModel->stModelImage, &pstNnieModel->stModel);
    if (s32Ret != HI_SUCCESS) {
        printf("Error(%#x): LoadModel from %s failed!", s32Ret, pszShown);
        (void)HI_MPI_SVP_NNIE_UnloadModel(&pstNnieModel->stModel);
        SvpSampleMemFree(&pstNnieModel->stModelImage);
        if (bClearImage) {
            memset(&pstNnieModel->stModelImage, 0, sizeof(pstNnieModel->stModelImage));
        }
        return s32Ret;
    }
    return HI_SUCCESS;
}

namespace {

/* The run-once body over either record that carries the run-once fields
 * (SVP_WK_PARAM_RUNONCE_S, SVP_NNIE_MULTI_SEG_S). */
template <class Rec>
HI_S32 RunOnceInitRec(const SvpSampleNetRules* pstRules, const SvpSampleRunOnceHooks* pstHooks,
                      HI_U32 u32MaxInputNum, HI_U32 u32MaxRoiNum, Rec* pstParam, const HI_U32* pu32SrcAlign,
                      const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx, SVP_NNIE_ID_E enNnieId, HI_U32 u32Batch)
{
    if (pstRules == nullptr || pstParam == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_CHAR* pchFile = pstRules->pchSrcFile;
    SVP_NNIE_MODEL_S* pstModel = &pstParam->stModel;
    // This check comes before the first allocation, so a refused model leaves nothing to give
    // back, and the blob loops below can index the arrays without further tests.
    if (!RunOnceFits(pstModel, u32MaxRoiNum)) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_U32 u32SegNum = pstModel->u32NetSegNum;

    pstParam->u32TmpBufSize = pstModel->u32TmpBufSize;
    HI_S32 s32Ret = pstRules->pfnMallocMem(nullptr, nullptr, pstParam->u32TmpBufSize, &pstParam->stTmpMem);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pchFile, __LINE__, false, "Error(%#x): Malloc tmp buf failed!", s32Ret);
        return s32Ret;
    }
    // Fills one task buffer size per segment, which is why the segment count had to be checked
    // against the array first.
    s32Ret = HI_MPI_SVP_NNIE_GetTskBufSize(u32MaxInputNum, u32MaxRoiNum, pstModel,
                                           pstParam->au32TaskBufSize, u32SegNum);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pchFile, __LINE__, false, "Error(%#x): GetTaskSize failed!", s32Ret);
        SvpSampleMemFreeAndClear(&pstParam->stTmpMem);
        return s32Ret;
    }
    // One task buffer serves all segments, so it gets the largest size asked for: sizes 4096, 1024
    // and 2048 lead to one buffer of 4096 bytes.
    HI_U32 u32MaxTaskSize = 0;
    for (HI_U32 s = 0; s < u32SegNum; ++s) {
        if (pstParam->au32TaskBufSize[s] > u32MaxTaskSize) {
            u32MaxTaskSize = pstParam->au32TaskBufSize[s];
        }
    }
    // Runs after the sizes are known and before the task buffer is allocated; pfnTaskBuf below
    // runs once that buffer exists.
    if (pstHooks != nullptr && pstHooks->pfnTaskSizes != nullptr) {
        pstHooks->pfnTaskSizes(pstModel, pstParam->au32TaskBufSize, u32MaxTaskSize);
    }
    s32Ret = pstRules->pfnMallocMem(nullptr, nullptr, u32MaxTaskSize, &pstParam->stTaskMem);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pchFile, __LINE__, false, "Error(%#x): Malloc task buf failed!", s32Ret);
        SvpSampleMemFreeAndClear(&pstParam->stTmpMem);
        return s32Ret;
    }
    if (pstHooks != nullptr && pstHooks->pfnTaskBuf != nullptr) {
        pstHooks->pfnTaskBuf(&pstParam->stTaskMem);
    }

    /* Blob counts of the finished loops; a failure gives back the blobs of the
     * kinds up to the one that failed (RPN, then destination, then source). */
    HI_U32 u32S = 0;
    HI_U32 u32D = 0;
    HI_U32 u32R = 0;
    HI_U32 u32F = 0;
    HI_U32 u32B = 0;
    // Remembers which kind of blob failed, because the shared exit at the end frees different
    // arrays for each kind.
    enum { FAIL_SRC, FAIL_DST, FAIL_RPN } enFailAt = FAIL_SRC;

    for (HI_U32 s = 0; s < u32SegNum; ++s) {
        const hiSVP_NNIE_SEG_S* pstSeg = &pstModel->astSeg[s];
        // A recurrent segment needs a context whose longest sequence fits the segment's step
        // limit. SvpSampleMultiSegBuffersInit passes no context, so a model with a recurrent
        // segment always fails there.
        if (pstSeg->enNetType == SVP_NNIE_NET_TYPE_RECURRENT &&
            (pstCtx == nullptr || pstCtx->u32MaxStep > pstSeg->u16MaxStep)) {
            SvpSampleLogError(pchFile, __LINE__, false, "Max frame per sentence should be smaller than %d!",
                              pstSeg->u16MaxStep);
            s32Ret = HI_FAILURE;
            enFailAt = FAIL_SRC;
            goto FAIL;
        }
        for (HI_U32 k = 0; k < pstSeg->u16SrcNum; ++k) {
            const hiSVP_NNIE_NODE_S* pstNode = &pstSeg->astSrcNode[k];
            // The blob index runs on across segments, but the alignment index k restarts with each
            // one. A caller's alignment table is therefore read from its beginning for every
            // segment and must cover the largest node count of any segment.
            s32Ret = SvpSampleMallocBlobByRules(pstRules->pstBlobRules, &pstParam->astSrc[u32S + k],
                                                SvpSampleBlobTypeCode(pstNode->enType), u32Batch, pstNode->u32Chn,
                                                pstNode->u32Width, pstNode->u32Height,
                                                pu32SrcAlign != nullptr ? pu32SrcAlign[k] : SVP_SAMPLE_ALIGN16,
                                                pstCtx);
            if (s32Ret != HI_SUCCESS) {
                SvpSampleLogError(pchFile, __LINE__, false, "Error(%#x): Malloc src blob failed!", s32Ret);
                enFailAt = FAIL_SRC;
                goto FAIL;
            }
        }
        // Moved on only after all of the segment's sources exist, so u32S is the start index for
        // the next segment and the number of blobs the failure exit may free.
        u32S += pstSeg->u16SrcNum;
        {
            const bool bRoi = u32MaxRoiNum != 0 && pstSeg->u16RoiPoolNum > 0;
            // A segment with ROI pooling yields one result per box, so its outputs need room for
            // every box of every image: batch 2 with 300 boxes gives 600 items.
            const HI_U32 u32DstNum = bRoi ? u32Batch * u32MaxRoiNum : u32Batch;
            for (HI_U32 k = 0; k < pstSeg->u16DstNum; ++k) {
                const hiSVP_NNIE_NODE_S* pstNode = &pstSeg->astDstNode[k];
                s32Ret = SvpSampleMallocBlobByRules(pstRules->pstBlobRules, &pstParam->astDst[u32D + k],
                                                    SvpSampleBlobTypeCode(pstNode->enType), u32DstNum,
                                                    pstNode->u32Chn, pstNode->u32Width, pstNode->u32Height,
                                                    pu32DstAlign != nullptr ? pu32DstAlign[k] : SVP_SAMPLE_ALIGN16,
                                                    pstCtx);
                if (s32Ret != HI_SUCCESS) {
                    SvpSampleLogError(pchFile, __LINE__, false, "Error(%#x): Malloc dst blob failed!", s32Ret);
                    enFailAt = FAIL_DST;
                    goto FAIL;
                }
            }
        }
        u32D += pstSeg->u16DstNum;
        if (u32MaxRoiNum != 0) {
            for (HI_U32 k = 0; k < pstSeg->u16RoiPoolNum; ++k) {
                s32Ret = SvpSampleMallocRPNBlobByRules(pstRules->pstBlobRules, &pstParam->astRpn[u32R + k],
                                                       u32MaxRoiNum, SVP_SAMPLE_ALIGN16);
                if (s32Ret != HI_SUCCESS) {
                    SvpSampleLogError(pchFile, __LINE__, false, "Error(%#x): Malloc rpn blob failed!", s32Ret);
                    enFailAt = FAIL_RPN;
                    goto FAIL;
                }
            }
            u32R += pstSeg->u16RoiPoolNum;
        }
        if (pstSeg->enNetType == SVP_NNIE_NET_TYPE_ROI) {
            // Controls are packed by kind, not indexed by segment. If segment 0 is an ordinary net
            // and segment 1 an ROI net, both controls sit at index 0 of their own arrays, and
            // u32NetSegId tells which segment each belongs to.
            SVP_NNIE_FORWARD_WITHBBOX_CTRL_S* pstCtrl = &pstParam->astForwardWithBboxCtrl[u32B++];
            pstCtrl->u32SrcNum = pstSeg->u16SrcNum;
            pstCtrl->u32DstNum = pstSeg->u16DstNum;
            pstCtrl->u32ProposalNum = 1;
            pstCtrl->u32NetSegId = s;
            pstCtrl->enNnieId = enNnieId;
            // The control gets a copy of the buffer record, while the memory is still owned by
            // stTmpMem and stTaskMem. All controls point at the same two buffers, so segments must
            // not run at the same time.
            pstCtrl->stTmpBuf = pstParam->stTmpMem;
            pstCtrl->stTskBuf = pstParam->stTaskMem;
        } else {
            SVP_NNIE_FORWARD_CTRL_S* pstCtrl = &pstParam->astForwardCtrl[u32F++];
            pstCtrl->u32SrcNum = pstSeg->u16SrcNum;
            pstCtrl->u32DstNum = pstSeg->u16DstNum;
            pstCtrl->u32NetSegId = s;
            pstCtrl->enNnieId = enNnieId;
            pstCtrl->stTmpBuf = pstParam->stTmpMem;
            pstCtrl->stTskBuf = pstParam->stTaskMem;
        }
    }
    return HI_SUCCESS;

// Shared exit for failures once both buffers exist. s32Ret already holds the code to return and
// nothing below changes it.
FAIL:
    if (enFailAt == FAIL_RPN) {
        FreeBlobRange(pstParam->astRpn, 0, u32R, SVP_SAMPLE_MAX_OUTPUT_NUM);
    }
    // By the time an RPN blob fails, u32D already includes the current segment's destinations;
    // likewise u32S includes its sources when a destination fails.
    if (enFailAt == FAIL_RPN || enFailAt == FAIL_DST) {
        FreeBlobRange(pstParam->astDst, 0, u32D, SVP_SAMPLE_MAX_OUTPUT_NUM);
    }
    FreeBlobRange(pstParam->astSrc, 0, u32S, SVP_SAMPLE_MAX_INPUT_NUM);
    SvpSampleMemFreeAndClear(&pstParam->stTaskMem);
    SvpSampleMemFreeAndClear(&pstParam->stTmpMem);
    return s32Ret;
}

/* Frees the blobs of every segment, then the task and temporary buffers. */
template <class Rec>
HI_VOID RunOnceReleaseRec(Rec* pstParam)
{
    // The counts come from the model record, so release must run before that record is cleared or
    // overwritten.
    const SVP_NNIE_MODEL_S* pstModel = &pstParam->stModel;
    // The segment count is limited because release may be called on a record whose model the
    // set-up refused for having too many segments.
    const HI_U32 u32SegNum =
        pstModel->u32NetSegNum < SVP_NNIE_MAX_NET_SEG_NUM ? pstModel->u32NetSegNum : SVP_NNIE_MAX_NET_SEG_NUM;
    HI_U32 u32S = 0;
    HI_U32 u32D = 0;
    HI_U32 u32R = 0;
    for (HI_U32 s = 0; s < u32SegNum; ++s) {
        const hiSVP_NNIE_SEG_S* pstSeg = &pstModel->astSeg[s];
        // Blobs that were never made, or were already freed, hold zero addresses and pass through,
        // provided the record was zeroed before set-up.
        FreeBlobRange(pstParam->astDst, u32D, pstSeg->u16DstNum, SVP_SAMPLE_MAX_OUTPUT_NUM);
        FreeBlobRange(pstParam->astSrc, u32S, pstSeg->u16SrcNum, SVP_SAMPLE_MAX_INPUT_NUM);
        FreeBlobRange(pstParam->astRpn, u32R, pstSeg->u16RoiPoolNum, SVP_SAMPLE_MAX_OUTPUT_NUM);
        u32D += pstSeg->u16DstNum;
        u32S += pstSeg->u16SrcNum;
        u32R += pstSeg->u16RoiPoolNum;
    }
    SvpSampleMemFree(&pstParam->stTaskMem);
    SvpSampleMemFree(&pstParam->stTmpMem);
}

} // namespace

// Only unpacks the two limits from the configuration; the work and the other argument checks are
// in RunOnceInitRec.
HI_S32 SvpSampleRunOnceInit(const SvpSampleNetRules* pstRules, const SvpSampleRunOnceHooks* pstHooks,
                            const SVP_WK_CFG_S* pstCfg, SVP_WK_PARAM_RUNONCE_S* pstParam,
                            const HI_U32* pu32SrcAlign, const HI_U32* pu32DstAlign, _LSTMRunTimeCtx* pstCtx,
                            SVP_NNIE_ID_E enNnieId, HI_U32 u32Batch)
{
    if (pstCfg == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    return RunOnceInitRec(pstRules, pstHooks, pstCfg->u32MaxInputNum, pstCfg->u32MaxRoiNum, pstParam, pu32SrcAlign,
                          pu32DstAlign, pstCtx, enNnieId, u32Batch);
}

// Runs the same set-up on the multi-segment record, without hooks or a recurrent context and
// always on NNIE core 0. The image and label lists of the record are not touched.
HI_S32 SvpSampleMultiSegBuffersInit(const SvpSampleNetRules* pstRules, const SVP_NNIE_CFG_S* pstCfg,
                                    SVP_NNIE_MULTI_SEG_S* pstNet, const HI_U32* pu32SrcAlign,
                                    const HI_U32* pu32DstAlign, HI_U32 u32Batch)
{
    if (pstCfg == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    return RunOnceInitRec(pstRules, nullptr, pstCfg->u32MaxInputNum, pstCfg->u32MaxRoiNum, pstNet, pu32SrcAlign,
                          pu32DstAlign, nullptr, SVP_NNIE_ID_0, u32Batch);
}

// The final memset also wipes stModel and stModelImage, which are not released here. Unload the
// model and free its image first, or keep their records elsewhere, since their addresses are lost
// afterwards.
HI_VOID SvpSampleWkDeinit(SVP_WK_PARAM_RUNONCE_S* pstParam)
{
    if (pstParam == nullptr) {
        return;
    }
    RunOnceReleaseRec(pstParam);
    memset(pstParam, 0, sizeof(*pstParam));
}

// Leaves the rest of the record as it is, including the addresses of the two freed buffers, so
// call it once for each successful set-up.
HI_VOID SvpSampleMultiSegBuffersFree(SVP_NNIE_MULTI_SEG_S* pstNet)
{
    if (pstNet != nullptr) {
        RunOnceReleaseRec(pstNet);
    }
}

// Sets up a net of exactly one segment whose model is already in pstNet->stModel: temporary
// buffer, task buffer, blobs, then the forward control. The control is filled last, so it is
// complete only when HI_SUCCESS is returned.
HI_S32 SvpSampleOneSegInitByRules(const SvpSampleNetRules* pstRules, const SvpSampleOneSegRules* pstSegRules,
                                  const SVP_NNIE_CFG_S* pstCfg, SVP_NNIE_ONE_SEG_DET_S* pstNet,
                                  SVP_NNIE_ID_E enNnieId)
{
    if (pstRules == nullptr || pstSegRules == nullptr || pstCfg == nullptr || pstNet == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    const HI_CHAR* pchFile = pstRules->pchSrcFile;
    SVP_NNIE_MODEL_S* pstModel = &pstNet->stModel;

    pstNet->u32TmpBufSize = pstModel->u32TmpBufSize;
    // The allocation below reads u32TmpBufSize after this hook, so a hook that writes the field
    // decides the size. The task-size hook further down stands in the same position for
    // u32TaskBufSize.
    if (pstSegRules->pfnTmpSize != nullptr) {
        pstSegRules->pfnTmpSize(pstNet);
    }
    HI_S32 s32Ret = pstRules->pfnMallocMem(nullptr, nullptr, pstNet->u32TmpBufSize, &pstNet->stTmpMem);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pchFile, __LINE__, pstSegRules->bTmpColon, "Error(%#x): Malloc tmp buf failed!", s32Ret);
        return s32Ret;
    }

    // The segment count is tested after the temporary buffer is allocated, so a refusal from here
    // on has to give that buffer back.
    if (pstModel->u32NetSegNum != 1) {
        SvpSampleLogError(pchFile, __LINE__, false, "netSegNum should be 1");
        SvpSampleMemFreeAndClear(&pstNet->stTmpMem);
        return ERR_SVP_BAD_ARG;
    }
    const hiSVP_NNIE_SEG_S* pstSeg = &pstModel->astSeg[0];
    if (pstSeg->u16SrcNum > SVP_SAMPLE_MAX_INPUT_NUM || pstSeg->u16DstNum > SVP_SAMPLE_MAX_OUTPUT_NUM) {
        /* More nodes than the record has blobs for. */
        SvpSampleMemFreeAndClear(&pstNet->stTmpMem);
        return ERR_SVP_BAD_ARG;
    }

    s32Ret = HI_MPI_SVP_NNIE_GetTskBufSize(pstCfg->u32MaxInputNum, pstCfg->u32MaxRoiNum, pstModel,
                                           &pstNet->u32TaskBufSize, 1);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pchFile, __LINE__, false, "Error(%#x): GetTaskSize failed!", s32Ret);
        SvpSampleMemFreeAndClear(&pstNet->stTmpMem);
        return s32Ret;
    }
    if (pstSegRules->pfnTaskSize != nullptr) {
        pstSegRules->pfnTaskSize(pstNet);
    }

    s32Ret = pstRules->pfnMallocMem(nullptr, nullptr, pstNet->u32TaskBufSize, &pstNet->stTaskMem);
    if (s32Ret != HI_SUCCESS) {
        SvpSampleLogError(pchFile, __LINE__, false, "Error(%#x): Malloc task buf failed!", s32Ret);
        SvpSampleMemFreeAndClear(&pstNet->stTmpMem);
        return s32Ret;
    }

    pstNet->u32TotalImgNum = 1;
    // The smaller of one image and the configured limit, so 1 in normal use. A limit of 0 gives 0,
    // and SvpSampleMallocBlobByRules then refuses the first blob because u32Num must be greater
    // than 0.
    const HI_U32 u32Num =
        pstNet->u32TotalImgNum < pstCfg->u32MaxInputNum ? pstNet->u32TotalImgNum : pstCfg->u32MaxInputNum;

    /* Source blobs, then destination blobs: one of each node's shape. A refusal
     * gives back the task and temporary buffers; blobs made before it stay for
     * the tear-down. */
    struct NodeBlobs {
        // The nodes and blobs are borrowed pointers into the model and net records; u16Count
        // applies to both arrays, so node i always describes blob i.
        const hiSVP_NNIE_NODE_S* pstNodes;
        HI_U16 u16Count;
        SVP_BLOB_S* pstBlobs;
        const HI_CHAR* pchMsg;
    };
    const NodeBlobs astSides[2] = {
        {pstSeg->astSrcNode, pstSeg->u16SrcNum, pstNet->astSrc, "Error(%#x): Malloc src blob failed!"},
        {pstSeg->astDstNode, pstSeg->u16DstNum, pstNet->astDst, "Error(%#x): Malloc dst blob failed!"},
    };
    // Sources come first, so if a destination is refused, all source blobs already exist in the
    // record.
    for (const NodeBlobs& stSide : astSides) {
        for (HI_U32 i = 0; i < stSide.u16Count; ++i) {
            const hiSVP_NNIE_NODE_S* pstNode = &stSide.pstNodes[i];
            s32Ret = SvpSampleMallocBlobByRules(pstRules->pstBlobRules, &stSide.pstBlobs[i],
                                                SvpSampleBlobTypeCode(pstNode->enType), u32Num, pstNode->u32Chn,
                                                pstNode->u32Width, pstNode->u32Height, SVP_SAMPLE_ALIGN16, nullptr);
            if (s32Ret != HI_SUCCESS) {
                SvpSampleLogError(pchFile, __LINE__, false, stSide.pchMsg, s32Ret);
                SvpSampleMemFreeAndClear(&pstNet->stTaskMem);
                SvpSampleMemFreeAndClear(&pstNet->stTmpMem);
                return s32Ret;
            }
        }
    }

    // The control takes copies of the two buffer records, so it has to be filled after both
    // allocations and goes stale once the buffers are freed.
    SVP_NNIE_FORWARD_CTRL_S* pstCtrl = &pstNet->stForwardCtrl;
    pstCtrl->u32SrcNum = pstSeg->u16SrcNum;
    pstCtrl->u32DstNum = pstSeg->u16DstNum;
    pstCtrl->u32NetSegId = 0;
    pstCtrl->enNnieId = enNnieId;
    pstCtrl->stTmpBuf = pstNet->stTmpMem;
    pstCtrl->stTskBuf = pstNet->stTaskMem;
    return HI_SUCCESS;
}

// Prints each box as centre, width and height instead of its corners, numbering from 0. The array
// must hold at least u32Count boxes; a null array prints nothing.
HI_VOID SvpSampleDetectionPrint(const SVP_SAMPLE_BOX_S* pstBoxes, HI_U32 u32Count)
{
    if (pstBoxes == nullptr) {
        return;
    }
    for (HI_U32 i = 0; i < u32Count; ++i) {
        const SVP_SAMPLE_BOX_S& b = pstBoxes[i];
        // Half the width is added to the left edge: xmin 100 and xmax 180 give a centre of 140 and
        // a width of 80.
        const HI_FLOAT f32Cx = b.xmin + (b.xmax - b.xmin) * 0.5f;
        const HI_FLOAT f32Cy = b.ymin + (b.ymax - b.ymin) * 0.5f;
        const HI_FLOAT f32W = b.xmax - b.xmin;
        const HI_FLOAT f32H = b.ymax - b.ymin;
        printf("==== The %dth box's info====\n", i);
        printf("centre_x : %0.2f\ncentre_y : %0.2f\nwidth    : %0.2f\nheight   : %0.2f\nprob     : %0.2f\n",
               static_cast<double>(f32Cx), static_cast<double>(f32Cy), static_cast<double>(f32W),
               static_cast<double>(f32H), static_cast<double>(b.score));
    }
}

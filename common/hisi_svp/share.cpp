/*
 * Box, memory, IVE scaler and file functions of the person library's
 * sample layer. Nothing on the recognition road calls them.
 */
#include "share.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "mtcnn_box_shared.h"
#include "vexonnie.h"
#include "svp_convert.h"

namespace {

const char kSrcFile[] = "common/hisi_svp/share";

/* Work memory of the single-pair scaler and of the batch scaler. */
const HI_U32 kResizeWorkBytes = 80;
const HI_U32 kBatchWorkBytes = 1920u * 1080u;
// Length of the two stack arrays of image records in the batch scaler, and so also the largest
// count it accepts.
const HI_U32 kMaxResizePairs = 16;

/* The IVE image of one image of a blob, starting u64Offset bytes in, with
 * u32Chn planes (at most 3). */
hiIVE_IMAGE_S ImageOf(const hiSVP_BLOB_S* blob, HI_U32 u32Chn, HI_U64 u64Offset)
{
    hiIVE_IMAGE_S img;
    memset(&img, 0, sizeof(img));
    // The image record has three plane slots, so further channels are left out; slots past the
    // blob's planes stay zero from the memset.
    const HI_U32 planes = std::min<HI_U32>(u32Chn, 3);
    for (HI_U32 k = 0; k < planes; ++k) {
        // Planes lie one after another, stride times height bytes apart: with stride 32 and height
        // 24, plane 2 starts 1536 bytes after u64Offset. The cast comes first so that the whole
        // product is computed in 64 bits.
        const HI_U64 off = u64Offset + static_cast<HI_U64>(k) * blob->u32Stride * blob->u32Height;
        img.au64PhyAddr[k] = blob->u64PhyAddr + off;
        img.au64VirAddr[k] = blob->u64VirAddr + off;
        img.au32Stride[k] = blob->u32Stride;
    }
    img.u32Width = blob->u32Width;
    img.u32Height = blob->u32Height;
    img.enType = IVE_IMAGE_TYPE_U8C3_PLANAR;
    return img;
}

HI_VOID FreeWork(hiIVE_MEM_INFO_S* mem)
{
    // Frees only a record with both addresses set. Clearing it afterwards makes a second call on
    // the same record do nothing.
    if (mem->u64PhyAddr != 0 && mem->u64VirAddr != 0) {
        (void)HI_MPI_SYS_MmzFree(mem->u64PhyAddr, SvpAddrToPtr(mem->u64VirAddr));
    }
    memset(mem, 0, sizeof(*mem));
}

/* Starts the resize and polls it; the work memory is given back on every path. */
HI_S32 RunResize(const hiIVE_IMAGE_S* src, const hiIVE_IMAGE_S* dst, hiIVE_RESIZE_CTRL_S* ctrl, useconds_t sleepUs,
                 const char* func, bool tagged, bool minusOneOnStart)
{
    IVE_HANDLE handle = 0;
    HI_S32 ret = HI_MPI_IVE_Resize(&handle, src, dst, ctrl, HI_TRUE);
    if (ret != HI_SUCCESS) {
        if (tagged) {
            printf("[%s]-%d: ", func, __LINE__);
        }
        printf("Error(%#x),HI_MPI_IVE_Resize failed!\n", ret);
        // No task was started, so the work memory can go back at once.
        FreeWork(&ctrl->stMem);
        // The flag changes the result of a failed start only; a failed query returns its own code
        // in either case.
        return minusOneOnStart ? HI_FAILURE : ret;
    }
    HI_BOOL finished = HI_FALSE;
    // A busy status means the task is still running: sleep, then ask again. Success or a different
    // error ends the loop.
    while ((ret = HI_MPI_IVE_Query(handle, &finished, HI_TRUE)) == ERR_IVE_BUSY) {
        usleep(sleepUs);
    }
    if (ret != HI_SUCCESS) {
        if (tagged) {
            printf("[%s]-%d: ", func, __LINE__);
        }
        printf("Error(%#x),HI_MPI_IVE_Query failed!\n", ret);
    }
    // This has to stay behind the polling loop, because the engine may use the work memory for as
    // long as the task runs.
    FreeWork(&ctrl->stMem);
    return ret;
}

bool UsableBlob(const hiSVP_BLOB_S* blob)
{
    // Both addresses are required, since ImageOf derives the physical and the virtual plane
    // addresses from them.
    return blob != nullptr && blob->u64VirAddr != 0 && blob->u64PhyAddr != 0;
}

} // namespace

/* ------------------------------------------------------------------ boxes */

bool CompareBBox(const FaceInfo& a, const FaceInfo& b)
{
    // The comparison is strict: equal scores give false both ways round, which sorting algorithms
    // require of their predicate.
    return a.score > b.score;
}

void Bbox2Square(std::vector<FaceInfo>& boxes)
{
    mtcnn_box::Square(boxes);
}

void BoxRegress(std::vector<FaceInfo>& boxes, int stage)
{
    for (FaceInfo& b : boxes) {
        // The four new edges are complete before the first is stored, so none is computed from an
        // edge already overwritten.
        const mtcnn_box::Edges e = mtcnn_box::Regressed(b, stage);
        b.x1 = e.x1;
        b.y1 = e.y1;
        b.x2 = e.x2;
        b.y2 = e.y2;
    }
}

int BoxRegress_Bbox2Square_Padding(std::vector<FaceInfo>& boxes, int stage, int width, int height,
                                   std::vector<FaceInfo>& out)
{
    // out must not be the same vector as boxes, or this would empty the input.
    out.clear();
    for (FaceInfo& b : boxes) {
        const mtcnn_box::Edges e = mtcnn_box::Regressed(b, stage);
        const float w = e.x2 - e.x1;
        const float h = e.y2 - e.y1;
        // The shorter side grows evenly about the centre. A box from (10, 20) to (30, 60) has w
        // 20, h 40 and side 40: sx1 is 10 + (20 - 40) * 0.5 = 0, so x runs from 0 to 40 while y
        // stays 20 to 60.
        const float side = (h > w) ? h : w;
        const double sx1 = e.x1 + (w - side) * 0.5;
        const double sy1 = e.y1 + (h - side) * 0.5;
        b.x1 = static_cast<float>(std::trunc(sx1));
        // The far edge is taken from the untruncated sx1, so the truncated box can differ from
        // side by one pixel. Truncation goes towards zero: -2.5 becomes -2.
        b.x2 = static_cast<float>(std::trunc(sx1 + side));
        b.y1 = static_cast<float>(std::trunc(sy1));
        b.y2 = static_cast<float>(std::trunc(sy1 + side));

        // Clipping works on a copy, so boxes keeps the square that may reach outside the image.
        // With width 100, edges -5 and 120 become 1 and 100 in out.
        FaceInfo c = b;
        if (c.y2 >= static_cast<float>(height)) c.y2 = static_cast<float>(height);
        if (c.x2 >= static_cast<float>(width)) c.x2 = static_cast<float>(width);
        if (c.y1 < 1.0f) c.y1 = 1.0f;
        if (c.x1 < 1.0f) c.x1 = 1.0f;
        out.push_back(c);
    }
    return 0;
}

void NonMaximumSuppression(std::vector<FaceInfo>& boxes, float threshold, char mode, std::vector<FaceInfo>& out)
{
    mtcnn_box::Suppress(boxes, threshold, mode, CompareBBox, out);
}

/* ------------------------------------------------------------------ memory */

HI_S32 IveMallocMem_000000(hiIVE_MEM_INFO_S* mem, HI_U32 size)
{
    if (mem == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    HI_U64 phy = mem->u64PhyAddr;
    HI_VOID* vir = SvpAddrToPtr(mem->u64VirAddr);
    const HI_S32 ret = HI_MPI_SYS_MmzAlloc(&phy, &vir, nullptr, nullptr, size);
    // All three fields are written back whatever the status, so a caller has to judge by the
    // return value and not by u32Size.
    mem->u64PhyAddr = phy;
    mem->u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(vir));
    mem->u32Size = size;
    return ret;
}

HI_S32 ive_mallocMem_000000000000(hiIVE_MEM_INFO_S* mem, HI_U32 size)
{
    if (mem == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    // Locals take the result, so a failed allocation leaves the caller's record untouched.
    HI_U64 phy = 0;
    HI_VOID* vir = nullptr;
    const HI_S32 ret = SvpSampleMalloc(nullptr, nullptr, &phy, &vir, size);
    if (ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, __LINE__, true, "malloc blob mem failed!");
        return ret;
    }
    mem->u64PhyAddr = phy;
    mem->u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(vir));
    mem->u32Size = size;
    memset(vir, 0, size);
    // The flush follows the memset so that the zeros written by the CPU reach the memory the
    // hardware reads. If it fails, the block is still allocated and recorded in mem, and the
    // caller has to free it.
    return SvpSampleFlushCache(phy, vir, size);
}

/* ------------------------------------------------------------------ IVE scalers */

HI_S32 resize_blob10000000000000(hiSVP_BLOB_S* src, hiSVP_BLOB_S* dst)
{
    if (!UsableBlob(src) || !UsableBlob(dst)) {
        return HI_FAILURE;
    }
    hiIVE_RESIZE_CTRL_S ctrl;
    memset(&ctrl, 0, sizeof(ctrl));
    ctrl.enMode = IVE_RESIZE_MODE_LINEAR;
    ctrl.u16Num = 1;
    if (IveMallocMem(&ctrl.stMem, kResizeWorkBytes) != 0) {
        return HI_FAILURE;
    }
    const hiIVE_IMAGE_S s = ImageOf(src, src->u32Chn, 0);
    const hiIVE_IMAGE_S d = ImageOf(dst, dst->u32Chn, 0);
    // Polls every 100 microseconds and reports a failed start as HI_FAILURE, unlike the two
    // scalers below, which return the engine's code.
    return RunResize(&s, &d, &ctrl, 100, __func__, false, true);
}

HI_S32 resize_blob2_0000000000(hiSVP_BLOB_S* src, hiSVP_BLOB_S* dst, int index)
{
    // The sign is tested before the cast, which would otherwise turn a negative index into a large
    // unsigned one.
    if (!UsableBlob(src) || !UsableBlob(dst) || index < 0 || static_cast<HI_U32>(index) >= dst->u32Num) {
        return HI_FAILURE;
    }
    hiIVE_RESIZE_CTRL_S ctrl;
    memset(&ctrl, 0, sizeof(ctrl));
    ctrl.enMode = IVE_RESIZE_MODE_LINEAR;
    ctrl.u16Num = 1;
    // Work memory is one source plane: stride 1920 by height 1080 asks for 2073600 bytes. The
    // 64-bit product lets a size too large for the 32-bit allocation argument be refused instead
    // of wrapping.
    const uint64_t work = static_cast<uint64_t>(src->u32Stride) * src->u32Height;
    if (work > UINT32_MAX || IveMallocMem(&ctrl.stMem, static_cast<HI_U32>(work)) != 0) {
        return HI_FAILURE;
    }
    // Images follow each other with all their planes: index 2 with 3 channels, height 24 and
    // stride 32 starts at byte 4608.
    const HI_U64 off = static_cast<HI_U64>(index) * dst->u32Chn * dst->u32Height * dst->u32Stride;
    const hiIVE_IMAGE_S s = ImageOf(src, src->u32Chn, 0);
    const hiIVE_IMAGE_S d = ImageOf(dst, dst->u32Chn, off);
    return RunResize(&s, &d, &ctrl, 10, __func__, true, false);
}

HI_S32 resize_blob3_00000000(hiSVP_BLOB_S srcs[], hiSVP_BLOB_S* dst, int count)
{
    printf("\n\n---stCtrl.u16Num=%d\n", count);
    // The count is bounded before it indexes the fixed arrays or is narrowed to 16 bits for the
    // control record.
    if (srcs == nullptr || !UsableBlob(dst) || count <= 0 || static_cast<HI_U32>(count) > kMaxResizePairs ||
        static_cast<HI_U32>(count) > dst->u32Num) {
        return HI_FAILURE;
    }
    hiIVE_IMAGE_S s[kMaxResizePairs];
    hiIVE_IMAGE_S d[kMaxResizePairs];
    const HI_U32 chn = srcs[0].u32Chn;
    for (int i = 0; i < count; ++i) {
        /* Every source is read with the first one's planes: one with fewer
         * planes would be read past its memory. */
        if (!UsableBlob(&srcs[i]) || srcs[i].u32Chn < chn) {
            return HI_FAILURE;
        }
        s[i] = ImageOf(&srcs[i], chn, 0);
        // The destination uses its own channel count, both for its planes and for the distance
        // between its images.
        d[i] = ImageOf(dst, dst->u32Chn,
                       static_cast<HI_U64>(i) * dst->u32Height * dst->u32Chn * dst->u32Stride);
    }
    hiIVE_RESIZE_CTRL_S ctrl;
    memset(&ctrl, 0, sizeof(ctrl));
    ctrl.enMode = IVE_RESIZE_MODE_LINEAR;
    ctrl.u16Num = static_cast<HI_U16>(count);
    // Allocated after all pairs have passed their checks, so the early returns above have nothing
    // to release. One block serves the whole batch.
    if (IveMallocMem(&ctrl.stMem, kBatchWorkBytes) != 0) {
        return HI_FAILURE;
    }
    return RunResize(s, d, &ctrl, 10, __func__, true, false);
}

/* ------------------------------------------------------------------ files */

int save_YUV_blobToFile(char* prefix, hiIVE_IMAGE_S* image)
{
    if (prefix == nullptr || image == nullptr || image->au64VirAddr[0] == 0 || image->au64VirAddr[1] == 0) {
        return 0;
    }
    char name[128];
    const int len = snprintf(name, sizeof(name), "%s_%dx%d_%d.yuv", prefix, image->u32Width, image->u32Height, 627);
    // A cut name is refused before fopen, so no file appears under a shortened name.
    if (len < 0 || static_cast<size_t>(len) >= sizeof(name)) {
        return 0;
    }
    FILE* fp = fopen(name, "w+");
    if (fp == nullptr) {
        return 0;
    }
    const uint8_t* y = static_cast<const uint8_t*>(SvpAddrToPtr(image->au64VirAddr[0]));
    const uint8_t* vu = static_cast<const uint8_t*>(SvpAddrToPtr(image->au64VirAddr[1]));
    // The stride of plane 0 steps through both planes, so the two must share it.
    const uint64_t stride = image->au32Stride[0];
    // Only the visible width of a row is written, which drops the stride padding: a 640x360 image
    // gives 640 * 360 + 640 * 180 = 345600 bytes.
    for (HI_U32 r = 0; r < image->u32Height; ++r) {
        (void)fwrite(y + r * stride, 1, image->u32Width, fp);
    }
    // The second plane has half the rows but the same bytes per row, because its two chroma values
    // are interleaved.
    for (HI_U32 r = 0; r < image->u32Height / 2; ++r) {
        (void)fwrite(vu + r * stride, 1, image->u32Width, fp);
    }
    fclose(fp);
    return 0;
}

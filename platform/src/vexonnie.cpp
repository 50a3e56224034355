// libvexonnie: the host frame's colour conversion, rectangle copy and
// scaling of planar 8-bit blobs, the IVE memory helper, box drawing and the
// process-wide mutex.
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <utility>

#pragma GCC visibility push(default)
#include "vexonnie.h"
#pragma GCC visibility pop

#include "bilinear.h"
#include "mpi_emul.h"
#include "raw_field.h"
#include "yvu420sp.h"

namespace {

// A host address taken from a 64-bit field: refused when it is zero, does not fit a
// pointer here, or is one of the platform's physical addresses (a mixed-up pair).
uint8_t* host_ptr(uint64_t v) {
    if (v == 0 || v > static_cast<uint64_t>(UINTPTR_MAX) || mpi_emul::mmz_is_phys_address(v)) return nullptr;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(v));
}

// True when len bytes from p may be touched: memory in MMZ is measured against its
// block; other host memory belongs to the caller and cannot be measured.
bool fits(const uint8_t* p, uint64_t len) {
    uint64_t avail = 0;
    if (mpi_emul::mmz_lookup(p, nullptr, &avail)) return len <= avail;
    return true;
}

// Bytes spanned by `planes` planes of h rows of w bytes with row stride s.
uint64_t extent(uint32_t planes, uint32_t w, uint32_t h, uint32_t s) {
    return static_cast<uint64_t>(s) * (static_cast<uint64_t>(planes) * h - 1) + w;
}

// A U8 planar blob's first image, checked: returns its memory or null.
uint8_t* planar_u8(const hiSVP_BLOB_S* b) {
    if (b == nullptr || emul_raw::raw(b->enType) != SVP_BLOB_TYPE_U8 || b->u32Num < 1 || b->u32Chn < 1 || b->u32Width < 1 ||
        b->u32Height < 1 || b->u32Stride < b->u32Width)
        return nullptr;
    uint8_t* p = host_ptr(b->u64VirAddr);
    if (p == nullptr || !fits(p, extent(b->u32Chn, b->u32Width, b->u32Height, b->u32Stride))) return nullptr;
    return p;
}

} // namespace

extern "C" {

pthread_mutex_t getClass_mutex0 = PTHREAD_MUTEX_INITIALIZER;

int yuv2rgb3(const Img_Frame* frame, hiSVP_BLOB_S* dst) {
    if (frame == nullptr || dst == nullptr) return -1;
    const Img_Frame f = *frame;
    if (f.pixel_format != IMG_FRAME_FMT_YVU420SP || f.width == 0 || f.height == 0) return -1;
    const uint32_t cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;  // chroma samples per row / rows
    if (f.stride < 2 * cw) return -1;
    const uint8_t* yp = host_ptr(f.vir_addr[0]);
    const uint8_t* vu = host_ptr(f.vir_addr[1]);
    if (yp == nullptr || vu == nullptr || !fits(yp, extent(1, f.width, f.height, f.stride)) ||
        !fits(vu, extent(1, 2 * cw, ch, f.stride)))
        return -1;
    if (dst->u32Chn != 3 || dst->u32Width != f.width || dst->u32Height != f.height) return -1;
    uint8_t* out = planar_u8(dst);
    if (out == nullptr) return -1;

    const size_t plane = static_cast<size_t>(dst->u32Stride) * dst->u32Height;
    emul_img::yvu420sp_to_planes(yp, vu, f.width, f.height, f.stride, out, out + plane, out + 2 * plane,
                                 dst->u32Stride);
    return 0;
}

int crop_from_blob(const hiSVP_BLOB_S* src, hiSVP_BLOB_S* dst, const uint32_t rect[4]) {
    if (rect == nullptr) return -1;
    const uint8_t* sp = planar_u8(src);
    uint8_t* dp = planar_u8(dst);
    if (sp == nullptr || dp == nullptr || src->u32Chn != dst->u32Chn) return -1;
    const uint32_t x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    if (w == 0 || h == 0 || static_cast<uint64_t>(x) + w > src->u32Width ||
        static_cast<uint64_t>(y) + h > src->u32Height || w > dst->u32Width || h > dst->u32Height)
        return -1;
    const size_t splane = static_cast<size_t>(src->u32Stride) * src->u32Height;
    const size_t dplane = static_cast<size_t>(dst->u32Stride) * dst->u32Height;
    for (uint32_t c = 0; c < src->u32Chn; ++c) {
        for (uint32_t r = 0; r < h; ++r) {
            std::memmove(dp + c * dplane + static_cast<size_t>(r) * dst->u32Stride,
                         sp + c * splane + static_cast<size_t>(y + r) * src->u32Stride + x, w);
        }
    }
    return 0;
}

int resize_blob(const hiSVP_BLOB_S* src, hiSVP_BLOB_S* dst) {
    const uint8_t* sp = planar_u8(src);
    uint8_t* dp = planar_u8(dst);
    if (sp == nullptr || dp == nullptr || src->u32Chn != dst->u32Chn) return -1;
    const size_t splane = static_cast<size_t>(src->u32Stride) * src->u32Height;
    const size_t dplane = static_cast<size_t>(dst->u32Stride) * dst->u32Height;
    for (uint32_t c = 0; c < src->u32Chn; ++c) {
        if (!emul_img::bilinear_u8(sp + c * splane, src->u32Width, src->u32Height, src->u32Stride, dp + c * dplane,
                                   dst->u32Width, dst->u32Height, dst->u32Stride))
            return -1;
    }
    return 0;
}

int IveMallocMem(hiIVE_MEM_INFO_S* mem, uint32_t size) {
    if (mem == nullptr) return HI_ERR_SYS_ILLEGAL_PARAM;
    HI_U64 phys = 0;
    HI_VOID* virt = nullptr;
    const HI_S32 st = HI_MPI_SYS_MmzAlloc(&phys, &virt, nullptr, nullptr, size);
    if (st != 0) return st;
    mem->u64PhyAddr = phys;
    mem->u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(virt));
    mem->u32Size = size;
    return 0;
}

} // extern "C"

void img_draw_box(IMAGE_* image, int x1, int y1, int x2, int y2, int value, int thickness) {
    if (image == nullptr || image->data == nullptr || thickness <= 0 || image->width == 0 || image->height == 0 ||
        image->channels == 0 || image->stride < image->width)
        return;
    if (!fits(image->data, extent(image->channels, image->width, image->height, image->stride))) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int64_t w = image->width, h = image->height;
    const uint8_t v = static_cast<uint8_t>(value & 0xFF);
    const size_t plane = static_cast<size_t>(image->stride) * image->height;
    // Pixels within `thickness` of the rectangle's border, inward, clipped to the image.
    auto put = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        for (uint32_t c = 0; c < image->channels; ++c)
            image->data[c * plane + static_cast<size_t>(y) * image->stride + static_cast<size_t>(x)] = v;
    };
    const int64_t t = thickness;
    const int64_t xa = std::max<int64_t>(x1, 0), xb = std::min<int64_t>(x2, w - 1);
    const int64_t ya = std::max<int64_t>(y1, 0), yb = std::min<int64_t>(y2, h - 1);
    for (int64_t y = ya; y <= yb; ++y) {
        const bool edge_row = y < static_cast<int64_t>(y1) + t || y > static_cast<int64_t>(y2) - t;
        if (edge_row) {
            for (int64_t x = xa; x <= xb; ++x) put(x, y);
        } else {
            for (int64_t x = x1; x < static_cast<int64_t>(x1) + t && x <= x2; ++x) put(x, y);
            for (int64_t x = std::max<int64_t>(static_cast<int64_t>(x2) - t + 1, static_cast<int64_t>(x1) + t); x <= x2;
                 ++x)
                put(x, y);
        }
    }
}

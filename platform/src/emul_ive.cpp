// Emulated IVE: bilinear resize of image pairs and its completion query.
#pragma GCC visibility push(default)
#include "mpi_emul.h"
#include "svp_platform.h"
#pragma GCC visibility pop

#include "bilinear.h"
#include "emul_internal.h"

namespace mpi_emul {
namespace detail {
namespace {

constexpr uint32_t kMaxPairs = 16;
constexpr uint32_t kMaxDim = 8192;
// Queries are answered for the newest 4096 handles only; an older one is refused like a handle
// that was never issued.
constexpr size_t kKeepTasks = 4096;

// Work memory the resize asks for: a fixed part and a part per image pair.
uint64_t work_bytes(uint32_t pairs) { return 64u + 16u * static_cast<uint64_t>(pairs); }

// busy_left and order hold the same handles: a resize adds to both and, past the limit, drops the
// oldest from both. Neither reset() nor a finished query removes an entry.
struct IveState {
    std::map<int32_t, int> busy_left;  // handle -> busy answers still to give
    std::deque<int32_t> order;
    int32_t last_handle = 0;
};

// The state is never destroyed, so a call from a static destructor still finds it. Callers must
// hold mutex().
IveState& ive() {
    static IveState* s = new IveState();
    return *s;
}

uint32_t planes_of(uint32_t type) {
    if (type == IVE_IMAGE_TYPE_U8C1) return 1;
    if (type == IVE_IMAGE_TYPE_U8C3_PLANAR) return 3;
    return 0;
}

// Checks an image and resolves its planes through their physical addresses.
bool image_ok(const IVE_IMAGE_S& im, uint8_t* planes[3]) {
    const uint32_t n = planes_of(raw(im.enType));
    if (n == 0 || im.u32Width == 0 || im.u32Height == 0 || im.u32Width > kMaxDim || im.u32Height > kMaxDim)
        return false;
    for (uint32_t k = 0; k < n; ++k) {
        if (im.au32Stride[k] < im.u32Width) return false;
        // The last row needs only its pixels, not a full stride: width 100, height 50 and stride
        // 128 need 128 * 49 + 100 = 6372 bytes, not 6400. The product is taken in 64 bits so that
        // a huge stride cannot wrap.
        const uint64_t need = static_cast<uint64_t>(im.au32Stride[k]) * (im.u32Height - 1) + im.u32Width;
        const Block* b = resolve(im.au64PhyAddr[k], im.au64VirAddr[k], need);
        if (b == nullptr) return false;
        planes[k] = b->virt + (im.au64PhyAddr[k] - b->phys);
    }
    return true;
}

// Checks every pair before the first pixel is written, so an illegal argument leaves all
// destinations untouched. The resize then runs to its end inside this call; the handle issued
// afterwards only controls what HI_MPI_IVE_Query answers.
int32_t resize_checked(IVE_HANDLE* ph, const IVE_SRC_IMAGE_S src[], const IVE_DST_IMAGE_S dst[],
                       const IVE_RESIZE_CTRL_S* ctrl) {
    if (ph == nullptr || src == nullptr || dst == nullptr || ctrl == nullptr) return HI_ERR_IVE_NULL_PTR;
    if (raw(ctrl->enMode) != IVE_RESIZE_MODE_LINEAR || ctrl->u16Num < 1 || ctrl->u16Num > kMaxPairs)
        return HI_ERR_IVE_ILLEGAL_PARAM;
    const IVE_MEM_INFO_S& m = ctrl->stMem;
    // Two pairs need 64 + 16 * 2 = 96 bytes. The whole stated size must lie in one live block, not
    // just the part needed.
    if (m.u32Size < work_bytes(ctrl->u16Num) || resolve(m.u64PhyAddr, m.u64VirAddr, m.u32Size) == nullptr)
        return HI_ERR_IVE_ILLEGAL_PARAM;
    uint8_t* sp[kMaxPairs][3] = {};
    uint8_t* dp[kMaxPairs][3] = {};
    for (uint32_t i = 0; i < ctrl->u16Num; ++i) {
        // Equal types mean equal plane counts, so the loop below can use the source's count for
        // both sides.
        if (raw(src[i].enType) != raw(dst[i].enType)) return HI_ERR_IVE_ILLEGAL_PARAM;
        if (!image_ok(src[i], sp[i]) || !image_ok(dst[i], dp[i])) return HI_ERR_IVE_ILLEGAL_PARAM;
    }
    for (uint32_t i = 0; i < ctrl->u16Num; ++i) {
        for (uint32_t k = 0; k < planes_of(raw(src[i].enType)); ++k) {
            if (!emul_img::bilinear_u8(sp[i][k], src[i].u32Width, src[i].u32Height, src[i].au32Stride[k], dp[i][k],
                                       dst[i].u32Width, dst[i].u32Height, dst[i].au32Stride[k]))
                return HI_ERR_SYS_NOMEM;
        }
    }
    IveState& s = ive();
    // Handles start at 1 and wrap from INT32_MAX back to 1, so 0 and negative values are never
    // issued. Handles still remembered are skipped.
    do {
        s.last_handle = s.last_handle == INT32_MAX ? 1 : s.last_handle + 1;
    } while (s.busy_left.count(s.last_handle) != 0);
    // The busy count is fixed here; a later set_busy_answers() affects only later tasks.
    s.busy_left[s.last_handle] = busy_answers();
    s.order.push_back(s.last_handle);
    if (s.order.size() > kKeepTasks) {
        s.busy_left.erase(s.order.front());
        s.order.pop_front();
    }
    *ph = s.last_handle;
    return 0;
}

} // namespace
} // namespace detail
} // namespace mpi_emul

using namespace mpi_emul;
using namespace mpi_emul::detail;

extern "C" {

HI_S32 HI_MPI_IVE_Resize(IVE_HANDLE* pIveHandle, const IVE_SRC_IMAGE_S astSrc[], const IVE_DST_IMAGE_S astDst[],
                         const IVE_RESIZE_CTRL_S* pstResizeCtrl, HI_BOOL /*bInstant*/) {
    Lock lock(mutex());
    const std::string detail = "num=" + std::to_string(pstResizeCtrl != nullptr ? pstResizeCtrl->u16Num : 0);
    int32_t st = 0;
    // The fault is taken before any argument check, so a call with bad arguments also uses up a
    // step of fail_nth().
    if (take_fault(Call::IveResize, &st)) {
        log_call(Call::IveResize, st, detail + " (injected)");
        return st;
    }
    st = resize_checked(pIveHandle, astSrc, astDst, pstResizeCtrl);
    // The handle is read only on success, when resize_checked has already refused a null pointer.
    log_call(Call::IveResize, st, st == 0 ? detail + " handle=" + std::to_string(*pIveHandle) : detail);
    return st;
}

HI_S32 HI_MPI_IVE_Query(IVE_HANDLE IveHandle, HI_BOOL* pbFinish, HI_BOOL bBlock) {
    Lock lock(mutex());
    const std::string detail = "handle=" + std::to_string(IveHandle) + " block=" + std::to_string(raw(bBlock));
    int32_t st = 0;
    if (take_fault(Call::IveQuery, &st)) {
        log_call(Call::IveQuery, st, detail + " (injected)");
        return st;
    }
    if (pbFinish == nullptr) {
        log_call(Call::IveQuery, HI_ERR_IVE_NULL_PTR, detail);
        return HI_ERR_IVE_NULL_PTR;
    }
    auto it = ive().busy_left.find(IveHandle);
    if (it == ive().busy_left.end()) {
        log_call(Call::IveQuery, HI_ERR_IVE_ILLEGAL_PARAM, detail);
        return HI_ERR_IVE_ILLEGAL_PARAM;
    }
    // With a count of 2, two queries time out and the third finishes. The entry then stays at 0,
    // so further queries finish as well.
    if (it->second > 0) {
        --it->second;
        *pbFinish = HI_FALSE;
        log_call(Call::IveQuery, HI_ERR_IVE_SYS_TIMEOUT, detail + " busy");
        return HI_ERR_IVE_SYS_TIMEOUT;
    }
    *pbFinish = HI_TRUE;
    log_call(Call::IveQuery, 0, detail + " finished");
    return 0;
}

} // extern "C"

// Emulated SVP NNIE: model loading, task-buffer sizing, forward and query.
#pragma GCC visibility push(default)
#include "mpi_emul.h"
#include "svp_platform.h"
#include "wk_model.h"
#pragma GCC visibility pop

#include <cstring>

#include "emul_internal.h"

namespace mpi_emul {
namespace detail {
namespace {

constexpr uint32_t kMaxInputNum = 256;   // GetTskBufSize: images per forward
constexpr uint32_t kMaxBboxNum = 5000;   // GetTskBufSize: regions of interest
constexpr size_t kKeepTasks = 4096;      // most recent tasks that still answer Query

// spec is the parsed form that Forward checks against; record is the form the caller sees. Both
// come from one LoadModel call and live until UnloadModel.
struct LoadedModel {
    wk::ModelSpec spec;
    hiSVP_NNIE_MODEL_S record;  // what LoadModel filled in, handed to behaviours
};

// Query must name the same core that the forward ran on. busy_left counts the timeouts still to be
// given before the task reports finished.
struct Task {
    SVP_NNIE_ID_E core;
    int busy_left;
};

// tasks and order hold the same handles, so an entry must be added to or dropped from both
// together. Models and tasks are independent: unloading a model leaves its handles answerable, and
// reset() clears neither.
struct NnieState {
    // MMZ never hands out a physical address twice, so the key of a freed image cannot come to
    // mean a newer block.
    std::map<uint64_t, LoadedModel> models;  // key: physical address of the model image
    std::map<int32_t, Task> tasks;
    std::deque<int32_t> order;               // handles, oldest first
    int32_t last_handle = 0;
};

// Never destroyed, so static destructors can still unload models or query tasks. Callers must hold
// mutex().
NnieState& nnie() {
    static NnieState* s = new NnieState();
    return *s;
}

// Steps to the next handle that no remembered task uses, wrapping from INT32_MAX to 1, so 0 and
// negative values are never issued. The loop ends because at most kKeepTasks handles are
// remembered between forwards.
int32_t next_handle(NnieState& s) {
    do {
        s.last_handle = s.last_handle == INT32_MAX ? 1 : s.last_handle + 1;
    } while (s.tasks.count(s.last_handle) != 0);
    return s.last_handle;
}

// Translates the parsed model into the platform's record. The arrays in the record are fixed, so
// spec must not hold more segments or nodes than they have room for.
void fill_record(const wk::ModelSpec& spec, const SVP_SRC_MEM_INFO_S& image, hiSVP_NNIE_MODEL_S* m) {
    // Clearing comes first so that the unused segment and node slots, and fields not set below,
    // read as zero.
    std::memset(m, 0, sizeof *m);
    m->u32TmpBufSize = spec.tmp_buf_size;
    m->u32NetSegNum = static_cast<HI_U32>(spec.segments.size());
    for (size_t s = 0; s < spec.segments.size(); ++s) {
        const wk::Segment& seg = spec.segments[s];
        hiSVP_NNIE_SEG_S& out = m->astSeg[s];
        out.enNetType = seg.net_type;
        out.u16SrcNum = static_cast<HI_U16>(seg.src.size());
        out.u16DstNum = static_cast<HI_U16>(seg.dst.size());
        out.u16RoiPoolNum = seg.roi_pool_num;
        out.u16MaxStep = seg.max_step;
        for (size_t i = 0; i < seg.src.size(); ++i)
            out.astSrcNode[i] = hiSVP_NNIE_NODE_S{seg.src[i].type, seg.src[i].width, seg.src[i].height, seg.src[i].chn};
        for (size_t i = 0; i < seg.dst.size(); ++i)
            out.astDstNode[i] = hiSVP_NNIE_NODE_S{seg.dst[i].type, seg.dst[i].width, seg.dst[i].height, seg.dst[i].chn};
    }
    // This is the model's identity: find_model compares these addresses, and Forward uses them to
    // check that the image is still in a live block.
    m->stBase = image;
}

// Matches on the image's physical and host address only, so a caller may pass any copy of the
// record; its other fields are not looked at. Callers must have refused a null m. The pointer
// stays valid until that model is unloaded, since map entries do not move.
LoadedModel* find_model(const hiSVP_NNIE_MODEL_S* m) {
    auto it = nnie().models.find(m->stBase.u64PhyAddr);
    if (it == nnie().models.end()) return nullptr;
    if (it->second.record.stBase.u64VirAddr != m->stBase.u64VirAddr) return nullptr;
    return &it->second;
}

// Step-count array of a sequence blob: a host array of u32Num counts that must lie in MMZ
// (the only memory whose extent the platform knows).
const uint32_t* seq_steps(const hiSVP_BLOB_S& b) {
    const uintptr_t p = static_cast<uintptr_t>(b.u64VirAddrStep);
    // On a host with 32-bit pointers the cast can drop high bits; comparing back refuses such an
    // address instead of using a different one.
    if (b.u64VirAddrStep == 0 || static_cast<uint64_t>(p) != b.u64VirAddrStep) return nullptr;
    if (p % alignof(uint32_t) != 0) return nullptr;
    const Block* blk = block_at_virt(reinterpret_cast<const void*>(p));
    if (blk == nullptr) return nullptr;
    // Only the bytes from p to the block's end count: with p 16 bytes into a 64-byte block, 48
    // remain, enough for 12 steps. The product below is taken in 64 bits so that a large u32Num
    // cannot wrap past the check.
    const uint64_t avail = blk->size - (p - reinterpret_cast<uintptr_t>(blk->virt));
    if (static_cast<uint64_t>(b.u32Num) * 4 > avail) return nullptr;
    return reinterpret_cast<const uint32_t*>(p);
}

// Checks one blob against its node and resolves its memory.
int32_t check_blob(const hiSVP_BLOB_S& b, const wk::Node& node, Tensor* t) {
    if (raw(b.enType) != static_cast<uint32_t>(node.type)) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    if (b.u32Num < 1) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    const uint32_t* steps = nullptr;
    // A sequence blob is described by its dimension and its step counts, so width, height and
    // channels are compared only for the other types.
    if (raw(b.enType) == SVP_BLOB_TYPE_SEQ_S32) {
        if (b.u32Dim != node.width) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
        steps = seq_steps(b);
        if (steps == nullptr) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    } else if (b.u32Width != node.width || b.u32Height != node.height || b.u32Chn != node.chn) {
        return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    }
    // A stride is in bytes, not elements: an S32 blob of width 10 needs at least 40.
    if (b.u32Stride < blob_row_bytes(b)) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    const uint64_t need = blob_required_bytes(b, steps);
    // Zero means an unusable shape, such as a zero height or step counts that are all 0;
    // UINT64_MAX means that the size product saturated. Both must be stopped here, as resolve
    // accepts a length of 0.
    if (need == 0 || need == UINT64_MAX) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    const Block* blk = resolve(b.u64PhyAddr, b.u64VirAddr, need);
    if (blk == nullptr) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    const uint64_t off = b.u64PhyAddr - blk->phys;
    t->blob = &b;
    t->data = blk->virt + off;
    // Counts all bytes up to the end of the block, which can be more than the blob needs.
    t->bytes = static_cast<uint32_t>(blk->size - off);
    return 0;
}

// A size of 0 is refused even when need is 0, so a model without temporary memory still has to be
// given a real buffer. The whole stated size must lie in one live block.
bool mem_ok(const hiSVP_MEM_INFO_S& m, uint64_t need) {
    return m.u32Size >= need && m.u32Size > 0 && resolve(m.u64PhyAddr, m.u64VirAddr, m.u32Size) != nullptr;
}

// Validates the model, segment, blobs and work buffers in that order, runs the behaviour to its
// end, and only then issues a handle. A failure at any step leaves *ph unwritten and records no
// task. *detail grows along the way, so the log line of a refused call shows how far it got.
int32_t forward_checked(SVP_NNIE_HANDLE* ph, const SVP_SRC_BLOB_S src[], const SVP_NNIE_MODEL_S* pm,
                        const SVP_DST_BLOB_S dst[], const SVP_NNIE_FORWARD_CTRL_S* ctrl, std::string* detail) {
    if (ph == nullptr || pm == nullptr || ctrl == nullptr) return HI_ERR_SVP_NNIE_NULL_PTR;
    *detail = "seg=" + std::to_string(ctrl->u32NetSegId) + " core=" + std::to_string(raw(ctrl->enNnieId)) +
              " src=" + std::to_string(ctrl->u32SrcNum) + " dst=" + std::to_string(ctrl->u32DstNum);
    LoadedModel* lm = find_model(pm);
    if (lm == nullptr) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    const hiSVP_MEM_INFO_S& base = lm->record.stBase;
    // The model image must still be there: the chip reads the weights from it.
    if (resolve(base.u64PhyAddr, base.u64VirAddr, base.u32Size) == nullptr) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    *detail += " behaviour=" + lm->spec.behaviour;
    if (ctrl->u32NetSegId >= lm->spec.segments.size()) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    const wk::Segment& seg = lm->spec.segments[ctrl->u32NetSegId];
    if (raw(ctrl->enNnieId) >= static_cast<uint32_t>(SVP_NNIE_ID_BUTT))
        return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    // The counts must match exactly, because the loops below index the caller's arrays by the
    // segment's node counts.
    if (ctrl->u32SrcNum != seg.src.size() || ctrl->u32DstNum != seg.dst.size()) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    // A null array is accepted when its count is 0.
    if ((ctrl->u32SrcNum > 0 && src == nullptr) || (ctrl->u32DstNum > 0 && dst == nullptr))
        return HI_ERR_SVP_NNIE_NULL_PTR;

    ForwardContext ctx;
    ctx.behaviour = lm->spec.behaviour;
    ctx.model_name = lm->spec.name;
    // Points at the stored record, not a copy, so the model must stay loaded while the behaviour
    // runs. Loading another one meanwhile does not move it.
    ctx.model = &lm->record;
    ctx.segment = ctrl->u32NetSegId;
    ctx.core = ctrl->enNnieId;
    ctx.src.resize(seg.src.size());
    ctx.dst.resize(seg.dst.size());
    // Starts at 1 so that a segment without sources is still sized for one image. With sources of
    // 1 and 4 images the task buffer is checked for 4.
    uint32_t max_num = 1;
    for (size_t i = 0; i < seg.src.size(); ++i) {
        const int32_t st = check_blob(src[i], seg.src[i], &ctx.src[i]);
        if (st != 0) return st;
        if (src[i].u32Num > max_num) max_num = src[i].u32Num;
    }
    for (size_t i = 0; i < seg.dst.size(); ++i) {
        const int32_t st = check_blob(dst[i], seg.dst[i], &ctx.dst[i]);
        if (st != 0) return st;
    }
    if (!mem_ok(ctrl->stTmpBuf, lm->spec.tmp_buf_size)) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    // Sized for the images actually passed and for no regions of interest.
    if (!mem_ok(ctrl->stTskBuf, wk::task_buf_size(seg, max_num, 0))) return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;

    int32_t st = 0;
    // A model whose behaviour is not registered loads normally and is refused only here, with the
    // code for a bad model.
    if (!run_behaviour(ctx, &st)) return HI_ERR_SVP_NNIE_BAD_MODEL;
    // The behaviour's own error goes back to the caller unchanged.
    if (st != 0) return st;

    NnieState& s = nnie();
    const int32_t h = next_handle(s);
    // Busy answers are read after the behaviour has run, so a behaviour that calls
    // set_busy_answers() affects its own task.
    s.tasks[h] = Task{ctrl->enNnieId, busy_answers()};
    s.order.push_back(h);
    // The oldest task goes first, even if it has busy answers left or was never queried.
    if (s.order.size() > kKeepTasks) {
        s.tasks.erase(s.order.front());
        s.order.pop_front();
    }
    *ph = h;
    *detail += " handle=" + std::to_string(h);
    return 0;
}

} // namespace
} // namespace detail

using namespace detail;

// Counts models not yet unloaded. Freeing an image's MMZ block does not remove its model, so this
// can show a missing UnloadModel.
size_t loaded_model_count() {
    Lock lock(mutex());
    return nnie().models.size();
}

} // namespace mpi_emul

using namespace mpi_emul;
using namespace mpi_emul::detail;

extern "C" {

HI_S32 HI_MPI_SVP_NNIE_LoadModel(const SVP_SRC_MEM_INFO_S* pstModelBuf, SVP_NNIE_MODEL_S* pstModel) {
    Lock lock(mutex());
    int32_t st = 0;
    // A fault is consumed before the arguments are looked at, as in the other entry points, so
    // calls with bad arguments count towards fail_nth() too.
    if (take_fault(Call::LoadModel, &st)) {
        log_call(Call::LoadModel, st, "(injected)");
        return st;
    }
    if (pstModelBuf == nullptr || pstModel == nullptr) {
        log_call(Call::LoadModel, HI_ERR_SVP_NNIE_NULL_PTR, "null");
        return HI_ERR_SVP_NNIE_NULL_PTR;
    }
    const SVP_SRC_MEM_INFO_S img = *pstModelBuf;
    std::string detail = "phys=" + hex(img.u64PhyAddr) + " size=" + std::to_string(img.u32Size);
    const Block* blk = img.u32Size == 0 ? nullptr : resolve(img.u64PhyAddr, img.u64VirAddr, img.u32Size);
    // An image can be loaded once at a time; it must be unloaded before the same address is
    // accepted again.
    if (blk == nullptr || nnie().models.count(img.u64PhyAddr) != 0) {
        log_call(Call::LoadModel, HI_ERR_SVP_NNIE_ILLEGAL_PARAM, detail);
        return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    }
    LoadedModel lm;
    // The image is parsed in place through the block's host memory, and parse is given the stated
    // size, not the block's.
    const int rc = wk::parse(blk->virt + (img.u64PhyAddr - blk->phys), img.u32Size, &lm.spec);
    if (rc != wk::kOk) {
        log_call(Call::LoadModel, HI_ERR_SVP_NNIE_BAD_MODEL, detail + " parse=" + std::to_string(rc));
        return HI_ERR_SVP_NNIE_BAD_MODEL;
    }
    // The record and the log text must be completed before lm is moved into the map, since the
    // move may leave the spec's strings and lists empty.
    fill_record(lm.spec, img, &lm.record);
    *pstModel = lm.record;
    detail += " behaviour=" + lm.spec.behaviour;
    nnie().models.emplace(img.u64PhyAddr, std::move(lm));
    log_call(Call::LoadModel, 0, detail);
    return 0;
}

HI_S32 HI_MPI_SVP_NNIE_UnloadModel(SVP_NNIE_MODEL_S* pstModel) {
    Lock lock(mutex());
    int32_t st = 0;
    if (take_fault(Call::UnloadModel, &st)) {
        log_call(Call::UnloadModel, st, "(injected)");
        return st;
    }
    if (pstModel == nullptr) {
        log_call(Call::UnloadModel, HI_ERR_SVP_NNIE_NULL_PTR, "null");
        return HI_ERR_SVP_NNIE_NULL_PTR;
    }
    const std::string detail = "phys=" + hex(pstModel->stBase.u64PhyAddr);
    if (find_model(pstModel) == nullptr) {
        log_call(Call::UnloadModel, HI_ERR_SVP_NNIE_ILLEGAL_PARAM, detail);
        return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    }
    // Only the emulator's entry goes; the image's memory still belongs to the caller, who frees it
    // through MMZ.
    nnie().models.erase(pstModel->stBase.u64PhyAddr);
    log_call(Call::UnloadModel, 0, detail);
    return 0;
}

HI_S32 HI_MPI_SVP_NNIE_GetTskBufSize(HI_U32 u32MaxInputNum, HI_U32 u32MaxBboxNum, const SVP_NNIE_MODEL_S* pstModel,
                                     HI_U32 au32TskBufSize[], HI_U32 u32NetSegNum) {
    Lock lock(mutex());
    int32_t st = 0;
    const std::string detail = "inputs=" + std::to_string(u32MaxInputNum) + " bbox=" + std::to_string(u32MaxBboxNum) +
                               " segs=" + std::to_string(u32NetSegNum);
    if (take_fault(Call::GetTskBufSize, &st)) {
        log_call(Call::GetTskBufSize, st, detail + " (injected)");
        return st;
    }
    if (pstModel == nullptr || au32TskBufSize == nullptr) {
        log_call(Call::GetTskBufSize, HI_ERR_SVP_NNIE_NULL_PTR, detail);
        return HI_ERR_SVP_NNIE_NULL_PTR;
    }
    const LoadedModel* lm = find_model(pstModel);
    // Accepts 1 to 256 images and 0 to 5000 regions. The segment count must equal the model's,
    // since one size is written per segment; on a refusal the array is left untouched.
    if (lm == nullptr || u32NetSegNum != lm->spec.segments.size() || u32MaxInputNum < 1 ||
        u32MaxInputNum > kMaxInputNum || u32MaxBboxNum > kMaxBboxNum) {
        log_call(Call::GetTskBufSize, HI_ERR_SVP_NNIE_ILLEGAL_PARAM, detail);
        return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    }
    for (uint32_t s = 0; s < u32NetSegNum; ++s)
        au32TskBufSize[s] = wk::task_buf_size(lm->spec.segments[s], u32MaxInputNum, u32MaxBboxNum);
    log_call(Call::GetTskBufSize, 0, detail);
    return 0;
}

HI_S32 HI_MPI_SVP_NNIE_Forward(SVP_NNIE_HANDLE* phSvpNnieHandle, const SVP_SRC_BLOB_S astSrc[],
                               const SVP_NNIE_MODEL_S* pstModel, const SVP_DST_BLOB_S astDst[],
                               const SVP_NNIE_FORWARD_CTRL_S* pstForwardCtrl, HI_BOOL /*bInstant*/) {
    Lock lock(mutex());
    int32_t st = 0;
    if (take_fault(Call::Forward, &st)) {
        log_call(Call::Forward, st, "(injected)");
        return st;
    }
    std::string detail;
    // detail stays empty when the handle, model or control pointer is null, as that check comes
    // before any text is built.
    st = forward_checked(phSvpNnieHandle, astSrc, pstModel, astDst, pstForwardCtrl, &detail);
    log_call(Call::Forward, st, detail);
    return st;
}

HI_S32 HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_E enNnieId, SVP_NNIE_HANDLE hSvpNnieHandle, HI_BOOL* pbFinish,
                             HI_BOOL bBlock) {
    Lock lock(mutex());
    const uint32_t core = raw(enNnieId);
    const std::string detail = "core=" + std::to_string(core) + " handle=" + std::to_string(hSvpNnieHandle) +
                               " block=" + std::to_string(raw(bBlock));
    int32_t st = 0;
    if (take_fault(Call::Query, &st)) {
        log_call(Call::Query, st, detail + " (injected)");
        return st;
    }
    if (pbFinish == nullptr) {
        log_call(Call::Query, HI_ERR_SVP_NNIE_NULL_PTR, detail);
        return HI_ERR_SVP_NNIE_NULL_PTR;
    }
    NnieState& s = nnie();
    auto it = s.tasks.find(hSvpNnieHandle);
    // A wrong core gets the same answer as an unknown or dropped handle, and uses up none of the
    // task's busy answers.
    if (it == s.tasks.end() || static_cast<uint32_t>(it->second.core) != core) {
        log_call(Call::Query, HI_ERR_SVP_NNIE_ILLEGAL_PARAM, detail);
        return HI_ERR_SVP_NNIE_ILLEGAL_PARAM;
    }
    // Busy answers come whatever the block flag: a blocking query on the chip can time out too.
    if (it->second.busy_left > 0) {
        // With two busy answers, the first two queries time out and the third finishes. The task
        // is kept afterwards, so asking again finishes again until newer forwards push it out.
        --it->second.busy_left;
        *pbFinish = HI_FALSE;
        log_call(Call::Query, HI_ERR_SVP_NNIE_QUERY_TIMEOUT, detail + " busy");
        return HI_ERR_SVP_NNIE_QUERY_TIMEOUT;
    }
    *pbFinish = HI_TRUE;
    log_call(Call::Query, 0, detail + " finished");
    return 0;
}

} // extern "C"

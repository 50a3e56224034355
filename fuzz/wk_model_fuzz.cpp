// Model images from outside (files, downloads) into the emulated NNIE: the
// image parser on its own, and HI_MPI_SVP_NNIE_LoadModel on the image placed
// in an MMZ block, with the block's bytes around the image made unreadable.
//
// Input: one control byte, then the image.
//   bits 0-3  bytes of the block after the image (poisoned under ASan)
//   bits 4-5  8-byte words of the block before the image (poisoned)
//   bit 6     ask GetTskBufSize with the control byte's inputs and boxes
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "mpi_emul.h"
#include "svp_platform.h"
#include "wk_model.h"

namespace {

void CheckParsedSpec(const wk::ModelSpec& spec, const uint8_t* image, size_t size)
{
    FUZZ_CHECK(!spec.behaviour.empty());
    FUZZ_CHECK(spec.segments.size() >= 1 && spec.segments.size() <= SVP_NNIE_MAX_NET_SEG_NUM);
    for (const wk::Segment& s : spec.segments) {
        FUZZ_CHECK(s.src.size() <= SVP_NNIE_MAX_INPUT_NUM && s.dst.size() <= SVP_NNIE_MAX_OUTPUT_NUM);
        for (const wk::Node& n : s.src) FUZZ_CHECK(n.width > 0 && n.height > 0 && n.chn > 0);
        for (const wk::Node& n : s.dst) FUZZ_CHECK(n.width > 0 && n.height > 0 && n.chn > 0);
    }
    // An accepted image is exactly what the writer makes of what was read.
    const std::vector<uint8_t> again = wk::encode(spec);
    FUZZ_CHECK(again.size() <= size);
    FUZZ_CHECK(std::memcmp(again.data(), image, again.size()) == 0);
}

void CheckRecord(const wk::ModelSpec& spec, const SVP_NNIE_MODEL_S& m)
{
    FUZZ_CHECK(m.u32NetSegNum == spec.segments.size());
    FUZZ_CHECK(m.u32TmpBufSize == spec.tmp_buf_size);
    for (size_t s = 0; s < spec.segments.size(); ++s) {
        const hiSVP_NNIE_SEG_S& seg = m.astSeg[s];
        FUZZ_CHECK(seg.u16SrcNum == spec.segments[s].src.size());
        FUZZ_CHECK(seg.u16DstNum == spec.segments[s].dst.size());
        for (size_t i = 0; i < seg.u16SrcNum; ++i) FUZZ_CHECK(seg.astSrcNode[i].u32Width == spec.segments[s].src[i].width);
        for (size_t i = 0; i < seg.u16DstNum; ++i) FUZZ_CHECK(seg.astDstNode[i].u32Chn == spec.segments[s].dst[i].chn);
    }
}

void LoadFromMmz(uint8_t ctl, const uint8_t* image, size_t size, int parse_rc, const wk::ModelSpec& spec)
{
    mpi_emul::reset();  // also keeps the call log from growing over a long run
    const size_t blocks_before = mpi_emul::mmz_live_count();
    const size_t models_before = mpi_emul::loaded_model_count();
    const size_t tail = ctl & 0x0Fu;
    const size_t head = 8u * ((ctl >> 4) & 0x03u);
    const size_t block = head + size + tail;

    SVP_SRC_MEM_INFO_S mem = {};
    SVP_NNIE_MODEL_S model;
    std::memset(&model, 0xA5, sizeof model);
    if (block == 0 || block > UINT32_MAX) {
        // No block to hold it: an empty image description is refused.
        FUZZ_CHECK(HI_MPI_SVP_NNIE_LoadModel(&mem, &model) != 0);
        return;
    }
    HI_U64 phys = 0;
    HI_VOID* virt = nullptr;
    if (HI_MPI_SYS_MmzAlloc(&phys, &virt, "fuzz_model", nullptr, static_cast<HI_U32>(block)) != 0) return;
    uint8_t* base = static_cast<uint8_t*>(virt);
    if (size > 0) std::memcpy(base + head, image, size);
    FUZZ_POISON(base, head);
    FUZZ_POISON(base + head + size, tail);

    mem.u64PhyAddr = phys + head;
    mem.u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(base + head));
    mem.u32Size = static_cast<HI_U32>(size);
    const HI_S32 st = HI_MPI_SVP_NNIE_LoadModel(&mem, &model);
    // LoadModel answers exactly what the parser does (an empty image included).
    FUZZ_CHECK((st == 0) == (parse_rc == wk::kOk && size > 0));
    if (st == 0) {
        CheckRecord(spec, model);
        FUZZ_CHECK(mpi_emul::loaded_model_count() == models_before + 1);
        // The same image twice is refused while it is loaded.
        SVP_NNIE_MODEL_S twice;
        FUZZ_CHECK(HI_MPI_SVP_NNIE_LoadModel(&mem, &twice) != 0);
        HI_U32 sizes[SVP_NNIE_MAX_NET_SEG_NUM] = {};
        if ((ctl & 0x40u) != 0) {
            const HI_U32 inputs = image[size - 1];
            const HI_U32 boxes = static_cast<HI_U32>(image[size / 2]) * 40u;
            (void)HI_MPI_SVP_NNIE_GetTskBufSize(inputs, boxes, &model, sizes, model.u32NetSegNum);
        } else {
            FUZZ_CHECK(HI_MPI_SVP_NNIE_GetTskBufSize(1, 0, &model, sizes, model.u32NetSegNum) == 0);
            for (HI_U32 s = 0; s < model.u32NetSegNum; ++s) FUZZ_CHECK(sizes[s] > 0 && sizes[s] % 16 == 0);
        }
        FUZZ_CHECK(HI_MPI_SVP_NNIE_UnloadModel(&model) == 0);
    }
    FUZZ_CHECK(mpi_emul::loaded_model_count() == models_before);
    FUZZ_UNPOISON(base, block);
    FUZZ_CHECK(HI_MPI_SYS_MmzFree(phys, virt) == 0);
    FUZZ_CHECK(mpi_emul::mmz_live_count() == blocks_before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t ctl = data[0];
    const uint8_t* image = data + 1;
    const size_t image_size = size - 1;

    wk::ModelSpec spec;
    const int rc = wk::parse(image, image_size, &spec);
    FUZZ_CHECK(rc >= wk::kOk && rc <= wk::kBadString);
    if (rc == wk::kOk) CheckParsedSpec(spec, image, image_size);

    LoadFromMmz(ctl, image, image_size, rc, spec);
    return 0;
}

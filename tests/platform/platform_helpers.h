// Small helpers for the platform tests: MMZ blocks that free themselves,
// blobs over them and models loaded from images written with wk::encode.
#ifndef PLATFORM_HELPERS_H
#define PLATFORM_HELPERS_H

#include <cstring>
#include <vector>

#include "mpi_emul.h"
#include "svp_platform.h"
#include "wk_model.h"

namespace ptest {

inline uint64_t vaddr(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

struct Mmz {
    HI_U64 phys = 0;
    HI_VOID* virt = nullptr;
    uint32_t size = 0;
    explicit Mmz(uint32_t n, const char* name = nullptr) {
        if (HI_MPI_SYS_MmzAlloc(&phys, &virt, name, nullptr, n) == 0) size = n;
    }
    ~Mmz() {
        if (virt != nullptr) HI_MPI_SYS_MmzFree(phys, virt);
    }
    Mmz(const Mmz&) = delete;
    Mmz& operator=(const Mmz&) = delete;
    uint8_t* bytes() const { return static_cast<uint8_t*>(virt); }
    hiSVP_MEM_INFO_S mem() const { return hiSVP_MEM_INFO_S{phys, vaddr(virt), size}; }
    hiIVE_MEM_INFO_S ive_mem() const { return hiIVE_MEM_INFO_S{phys, vaddr(virt), size}; }
};

// Stores any bit pattern in an enumeration field, as a corrupt caller record would.
template <typename E>
inline void set_raw(E& field, uint32_t v) {
    static_assert(sizeof(E) == 4, "32-bit field");
    std::memcpy(&field, &v, 4);
}

inline uint32_t align16(uint32_t v) { return (v + 15u) & ~15u; }

// An image-like blob of n images over m (which must be large enough).
inline hiSVP_BLOB_S blob_over(const Mmz& m, SVP_BLOB_TYPE_E type, uint32_t n, uint32_t c, uint32_t w, uint32_t h) {
    hiSVP_BLOB_S b;
    std::memset(&b, 0, sizeof b);
    b.enType = type;
    const uint32_t es = (type == SVP_BLOB_TYPE_S32 || type == SVP_BLOB_TYPE_VEC_S32) ? 4 : 1;
    b.u32Stride = align16(w * es);
    b.u64PhyAddr = m.phys;
    b.u64VirAddr = vaddr(m.virt);
    b.u32Num = n;
    b.u32Width = w;
    b.u32Height = h;
    b.u32Chn = c;
    return b;
}

inline wk::Node node(SVP_BLOB_TYPE_E t, uint32_t w, uint32_t h, uint32_t c) {
    wk::Node n;
    n.type = t;
    n.width = w;
    n.height = h;
    n.chn = c;
    return n;
}

// One CNN segment: a U8 3 x 6 x 4 input, an S32 2 x 3 x 2 output and a VEC_S32 5 x 1 x 1 output.
inline wk::ModelSpec small_spec(const std::string& behaviour) {
    wk::ModelSpec s;
    s.behaviour = behaviour;
    s.name = "small test net";
    s.tmp_buf_size = 512;
    wk::Segment seg;
    seg.src.push_back(node(SVP_BLOB_TYPE_U8, 6, 4, 3));
    seg.dst.push_back(node(SVP_BLOB_TYPE_S32, 3, 2, 2));
    seg.dst.push_back(node(SVP_BLOB_TYPE_VEC_S32, 5, 1, 1));
    s.segments.push_back(seg);
    return s;
}

// A model image copied into its own MMZ block and loaded from there.
struct LoadedModel {
    std::vector<uint8_t> image;
    Mmz mem;
    hiSVP_NNIE_MODEL_S model{};
    int32_t status = -1;
    explicit LoadedModel(const wk::ModelSpec& spec) : image(wk::encode(spec)), mem(static_cast<uint32_t>(image.size())) {
        std::memcpy(mem.virt, image.data(), image.size());
        const hiSVP_MEM_INFO_S info = mem.mem();
        status = HI_MPI_SVP_NNIE_LoadModel(&info, &model);
    }
    ~LoadedModel() {
        if (status == 0) HI_MPI_SVP_NNIE_UnloadModel(&model);
    }
};

} // namespace ptest

#endif

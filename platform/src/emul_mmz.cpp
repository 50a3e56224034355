// Emulated MMZ: real host memory behind fake physical addresses.
#pragma GCC visibility push(default)
#include "mpi_emul.h"
#include "svp_platform.h"
#pragma GCC visibility pop

#include <cstdlib>
#include <cstring>

#include "emul_internal.h"

namespace mpi_emul {
namespace detail {
namespace {

// Host memory is aligned like a cache line; MMZ blocks on the chip are page-aligned,
// but nothing the libraries do depends on more than this.
constexpr size_t kVirtAlign = 64;
constexpr size_t kMaxNameLen = 4096;
// The zone's capacity: live blocks never exceed it. On the camera MMZ is a fixed
// carve-out of DDR; here it also keeps a wrapped size computation from touching
// gigabytes of host memory (every new block is filled).
constexpr uint64_t kCapacity = 1ull << 30;

struct MmzState {
    std::map<uint64_t, Block> by_phys;       // phys -> block; allocation order, phys only grows
    std::map<uintptr_t, uint64_t> by_virt;   // host address -> phys
    uint64_t next_phys = kPhysBase;
    uint64_t live_bytes = 0;
    uint64_t alloc_calls = 0;
    int refuse_in = 0;  // refuse the allocation when this counts down to 0
};

MmzState& mmz() {
    static MmzState* s = new MmzState();
    return *s;
}

int32_t do_alloc(bool cached, HI_U64* pphys, HI_VOID** pvirt, const HI_CHAR* mmb, HI_U32 len) {
    MmzState& s = mmz();
    const Call kind = cached ? Call::MmzAllocCached : Call::MmzAlloc;
    ++s.alloc_calls;
    const bool refuse = s.refuse_in > 0 && --s.refuse_in == 0;
    int32_t st = 0;
    std::string name = mmb != nullptr ? std::string(mmb, strnlen(mmb, kMaxNameLen)) : std::string();
    std::string detail = "size=" + std::to_string(len) + " name=" + name;
    if (take_fault(kind, &st)) {
        log_call(kind, st, detail + " (injected)");
        return st;
    }
    if (refuse) {
        log_call(kind, HI_ERR_SYS_NOMEM, detail + " (refused)");
        return HI_ERR_SYS_NOMEM;
    }
    if (pphys == nullptr || pvirt == nullptr || len == 0) {
        log_call(kind, HI_ERR_SYS_ILLEGAL_PARAM, detail);
        return HI_ERR_SYS_ILLEGAL_PARAM;
    }
    void* mem = nullptr;
    if (len > kCapacity - s.live_bytes) {
        log_call(kind, HI_ERR_SYS_NOMEM, detail + " (zone full)");
        return HI_ERR_SYS_NOMEM;
    }
    if (posix_memalign(&mem, kVirtAlign, len) != 0 || mem == nullptr) {
        log_call(kind, HI_ERR_SYS_NOMEM, detail);
        return HI_ERR_SYS_NOMEM;
    }
    // The platform does not clear new blocks; a fixed fill keeps runs repeatable.
    std::memset(mem, kFreshFill, len);
    const uint64_t phys = s.next_phys;
    const uint64_t span = ((static_cast<uint64_t>(len) + kPage - 1) / kPage) * kPage;
    s.next_phys += span + kPage;  // one page gap: one past a block's end is in no block
    s.by_phys[phys] = Block{phys, static_cast<uint8_t*>(mem), len, std::move(name), cached};
    s.by_virt[reinterpret_cast<uintptr_t>(mem)] = phys;
    s.live_bytes += len;
    *pphys = phys;
    *pvirt = mem;
    log_call(kind, 0, detail + " phys=" + hex(phys));
    return 0;
}

} // namespace

const Block* block_at_phys(uint64_t phys) {
    MmzState& s = mmz();
    auto it = s.by_phys.upper_bound(phys);
    if (it == s.by_phys.begin()) return nullptr;
    --it;
    const Block& b = it->second;
    return phys - b.phys < b.size ? &b : nullptr;
}

const Block* block_at_virt(const void* p) {
    MmzState& s = mmz();
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    auto it = s.by_virt.upper_bound(v);
    if (it == s.by_virt.begin()) return nullptr;
    --it;
    const Block& b = s.by_phys.at(it->second);
    return v - it->first < b.size ? &b : nullptr;
}

const Block* resolve(uint64_t phys, uint64_t virt, uint64_t len) {
    const Block* b = block_at_phys(phys);
    if (b == nullptr) return nullptr;
    const uint64_t off = phys - b->phys;
    if (virt != static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b->virt)) + off) return nullptr;
    if (len > b->size - off) return nullptr;
    return b;
}

bool in_phys_space(uint64_t v) { return v >= kPhysBase && v < mmz().next_phys; }

void reset_mmz_faults() {
    mmz().refuse_in = 0;
    mmz().alloc_calls = 0;
}

} // namespace detail

using namespace detail;

std::vector<MmzBlock> mmz_blocks() {
    Lock lock(mutex());
    std::vector<MmzBlock> out;
    for (const auto& kv : mmz().by_phys) {
        const Block& b = kv.second;
        out.push_back(MmzBlock{b.phys, b.virt, b.size, b.name, b.cached});
    }
    return out;
}

size_t mmz_live_count() {
    Lock lock(mutex());
    return mmz().by_phys.size();
}

uint64_t mmz_live_bytes() {
    Lock lock(mutex());
    return mmz().live_bytes;
}

void mmz_fail_nth_alloc(int n) {
    Lock lock(mutex());
    mmz().refuse_in = n > 0 ? n : 0;
}

uint64_t mmz_alloc_count() {
    Lock lock(mutex());
    return mmz().alloc_calls;
}

bool mmz_lookup(const void* p, MmzBlock* block, uint64_t* avail) {
    Lock lock(mutex());
    const Block* b = block_at_virt(p);
    if (b == nullptr) return false;
    if (block != nullptr) *block = MmzBlock{b->phys, b->virt, b->size, b->name, b->cached};
    if (avail != nullptr) *avail = b->size - (reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(b->virt));
    return true;
}

bool mmz_is_phys_address(uint64_t v) {
    Lock lock(mutex());
    return in_phys_space(v);
}

} // namespace mpi_emul

using namespace mpi_emul;
using namespace mpi_emul::detail;

extern "C" {

HI_S32 HI_MPI_SYS_MmzAlloc(HI_U64* pu64PhyAddr, HI_VOID** ppVirAddr, const HI_CHAR* strMmb,
                           const HI_CHAR* /*strZone*/, HI_U32 u32Len) {
    Lock lock(mutex());
    return do_alloc(false, pu64PhyAddr, ppVirAddr, strMmb, u32Len);
}

HI_S32 HI_MPI_SYS_MmzAlloc_Cached(HI_U64* pu64PhyAddr, HI_VOID** ppVirAddr, const HI_CHAR* strMmb,
                                  const HI_CHAR* /*strZone*/, HI_U32 u32Len) {
    Lock lock(mutex());
    return do_alloc(true, pu64PhyAddr, ppVirAddr, strMmb, u32Len);
}

HI_S32 HI_MPI_SYS_MmzFree(HI_U64 u64PhyAddr, HI_VOID* pVirAddr) {
    Lock lock(mutex());
    MmzState& s = mmz();
    const std::string detail = "phys=" + hex(u64PhyAddr) + " virt=" + hex(reinterpret_cast<uintptr_t>(pVirAddr));
    int32_t st = 0;
    if (take_fault(Call::MmzFree, &st)) {
        log_call(Call::MmzFree, st, detail + " (injected)");
        return st;
    }
    auto it = s.by_phys.find(u64PhyAddr);
    if (it == s.by_phys.end() || it->second.virt != pVirAddr) {
        log_call(Call::MmzFree, HI_ERR_SYS_ILLEGAL_PARAM, detail);
        return HI_ERR_SYS_ILLEGAL_PARAM;
    }
    s.live_bytes -= it->second.size;
    s.by_virt.erase(reinterpret_cast<uintptr_t>(it->second.virt));
    std::free(it->second.virt);
    s.by_phys.erase(it);
    log_call(Call::MmzFree, 0, detail);
    return 0;
}

HI_S32 HI_MPI_SYS_MmzFlushCache(HI_U64 u64PhyAddr, HI_VOID* pVirAddr, HI_U32 u32Size) {
    Lock lock(mutex());
    const std::string detail = "phys=" + hex(u64PhyAddr) + " size=" + std::to_string(u32Size);
    int32_t st = 0;
    if (take_fault(Call::MmzFlushCache, &st)) {
        log_call(Call::MmzFlushCache, st, detail + " (injected)");
        return st;
    }
    // Host memory is coherent: a flush only checks that the range is one block's.
    if (u32Size == 0 || resolve(u64PhyAddr, reinterpret_cast<uintptr_t>(pVirAddr), u32Size) == nullptr) {
        log_call(Call::MmzFlushCache, HI_ERR_SYS_ILLEGAL_PARAM, detail);
        return HI_ERR_SYS_ILLEGAL_PARAM;
    }
    log_call(Call::MmzFlushCache, 0, detail);
    return 0;
}

} // extern "C"

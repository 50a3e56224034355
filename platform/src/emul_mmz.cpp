// Emulated MMZ: real host memory behind fake physical addresses.
#pragma GCC visibility push(default)
#include "mpi_emul.h"
#include "svp_platform.h"
#pragma GCC visibility pop

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emul_internal.h"

// Under AddressSanitizer blocks stay heap blocks of exactly their size, so
// that any overrun, however small, is reported where it happens.
#if defined(__SANITIZE_ADDRESS__)
#define EMUL_MMZ_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EMUL_MMZ_HEAP_BLOCKS 1
#endif
#endif

namespace mpi_emul {
namespace detail {
namespace {

// Host addresses of blocks are aligned like a cache line; nothing the libraries do
// depends on more than this.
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

#ifndef EMUL_MMZ_HEAP_BLOCKS
size_t host_page() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}
#endif

// Host memory of a new block of len bytes, or false. Outside AddressSanitizer
// every block is a mapping of its own, as on the chip, so that freed blocks go
// back to the system and never fragment the heap: a PROT_NONE page on either
// side, the block placed as late as its 64-byte alignment allows, so that its
// end is at most 63 bytes before the guard page; those bytes and the ones
// before the block hold kGuardFill, checked when the block is freed.
bool map_block(uint32_t len, Block* b) {
#ifdef EMUL_MMZ_HEAP_BLOCKS
    void* mem = nullptr;
    if (posix_memalign(&mem, kVirtAlign, len) != 0 || mem == nullptr) return false;
    b->virt = static_cast<uint8_t*>(mem);
    b->map = nullptr;
    b->map_len = 0;
    return true;
#else
    const size_t page = host_page();
    const size_t data = (static_cast<size_t>(len) + page - 1) / page * page;
    const size_t map_len = data + 2 * page;
    void* m = mmap(nullptr, map_len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    uint8_t* base = static_cast<uint8_t*>(m);
    if (mprotect(base + page, data, PROT_READ | PROT_WRITE) != 0) {
        munmap(m, map_len);
        return false;
    }
    const size_t lead = (data - len) & ~(kVirtAlign - 1);
    std::memset(base + page, kGuardFill, lead);
    std::memset(base + page + lead + len, kGuardFill, data - lead - len);
    b->virt = base + page + lead;
    b->map = base;
    b->map_len = map_len;
    return true;
#endif
}

// Gives a block's memory back; a block written outside its bounds is a fault
// of the code under test, reported and ended here.
void unmap_block(const Block& b) {
    if (b.map == nullptr) {
        std::free(b.virt);
        return;
    }
#ifndef EMUL_MMZ_HEAP_BLOCKS
    const uint8_t* first = b.map + host_page();
    const uint8_t* last = b.map + b.map_len - host_page();
    for (const uint8_t* p = first; p < last; ++p) {
        if (p == b.virt) p += b.size;
        if (p < last && *p != kGuardFill) {
            std::fprintf(stderr, "mpi_emul: MMZ block phys=%s size=%u was written at offset %lld, outside it\n",
                         hex(b.phys).c_str(), b.size, static_cast<long long>(p - b.virt));
            std::abort();
        }
    }
    munmap(b.map, b.map_len);
#endif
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
    if (len > kCapacity - s.live_bytes) {
        log_call(kind, HI_ERR_SYS_NOMEM, detail + " (zone full)");
        return HI_ERR_SYS_NOMEM;
    }
    Block b{0, nullptr, len, std::move(name), cached, nullptr, 0};
    if (!map_block(len, &b)) {
        log_call(kind, HI_ERR_SYS_NOMEM, detail);
        return HI_ERR_SYS_NOMEM;
    }
    // The platform does not clear new blocks; a fixed fill keeps runs repeatable.
    std::memset(b.virt, kFreshFill, len);
    const uint64_t phys = s.next_phys;
    const uint64_t span = ((static_cast<uint64_t>(len) + kPage - 1) / kPage) * kPage;
    s.next_phys += span + kPage;  // one page gap: one past a block's end is in no block
    b.phys = phys;
    uint8_t* mem = b.virt;
    s.by_phys[phys] = std::move(b);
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
    unmap_block(it->second);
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

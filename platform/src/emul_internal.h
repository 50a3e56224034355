// Shared state of the emulated MPP. Every entry point takes the one
// process-wide lock (recursive, so that a behaviour run by a forward may
// itself call into the emulator).
#ifndef EMUL_INTERNAL_H
#define EMUL_INTERNAL_H

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mpi_emul.h"
#include "raw_field.h"
#include "wk_model.h"

namespace mpi_emul {
namespace detail {

using Lock = std::lock_guard<std::recursive_mutex>;
std::recursive_mutex& mutex();

// First fake physical address; blocks follow in page steps with one page gap.
constexpr uint64_t kPhysBase = 0xA000000000ull;
constexpr uint64_t kPage = 4096;
// Byte every fresh MMZ block is filled with (the platform does not clear memory).
constexpr uint8_t kFreshFill = 0xA5;

// Byte around a block inside its mapping (MMZ blocks of their own mappings):
// checked when the block is freed.
constexpr uint8_t kGuardFill = 0xDB;

struct Block {
    uint64_t phys;
    uint8_t* virt;
    uint32_t size;
    std::string name;
    bool cached;
    uint8_t* map;    // the block's own mapping (null: a heap block)
    size_t map_len;  // bytes of that mapping, guard pages included
};

// Live block containing physical address phys, or null.
const Block* block_at_phys(uint64_t phys);
// Live block containing the host address p, or null.
const Block* block_at_virt(const void* p);
// True when phys and virt name the same byte of one live block and that block
// holds at least len bytes from there (len 0: just the byte itself).
const Block* resolve(uint64_t phys, uint64_t virt, uint64_t len);
// True when v lies inside any fake physical range handed out so far (live or not).
bool in_phys_space(uint64_t v);

// Fault injection: consumes one call of kind c; true (with *status) when that
// call is the one to fail.
bool take_fault(Call c, int32_t* status);
// Appends a record to the call log and counts it.
void log_call(Call c, int32_t status, const std::string& detail);
int busy_answers();

std::string hex(uint64_t v);

// Saturating products for size checks.
uint64_t mul_sat(uint64_t a, uint64_t b);

// Bytes a blob's memory must hold (0 when the blob's shape is unusable), its row bytes.
uint64_t blob_required_bytes(const hiSVP_BLOB_S& b, const uint32_t* steps);
uint64_t blob_row_bytes(const hiSVP_BLOB_S& b);
uint32_t elem_size(uint32_t blob_type);  // raw enType

using emul_raw::raw;

// Runs the behaviour ctx names; false when no behaviour of that name is registered.
bool run_behaviour(const ForwardContext& ctx, int32_t* status);

// Clears the MMZ refusal and the allocation count (part of reset()).
void reset_mmz_faults();

} // namespace detail
} // namespace mpi_emul

#endif

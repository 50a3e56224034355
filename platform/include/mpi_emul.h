/*
 * Test control of the emulated MPP (libmpi_emul): what tests and the host
 * program use to look into and steer the emulated SYS, NNIE and IVE.
 * Nothing in the two plug-in libraries includes this header.
 */
#ifndef MPI_EMUL_H
#define MPI_EMUL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "svp_platform.h"

namespace mpi_emul {

/* ------------------------------------------------------------ MMZ */

struct MmzBlock {
    uint64_t phys;      // fake physical address: distinct, non-zero, never a host pointer
    void* virt;         // host memory
    uint32_t size;
    std::string name;   // block name given to the allocation ("" for none)
    bool cached;
};

std::vector<MmzBlock> mmz_blocks();   // live blocks, oldest first
size_t mmz_live_count();
uint64_t mmz_live_bytes();
// Refuses the nth MMZ allocation from now (1 = the next one) with HI_ERR_SYS_NOMEM;
// 0 switches the refusal off. The refusal fires once.
void mmz_fail_nth_alloc(int n);
// Counts MMZ allocations made since the last reset (refused ones included).
uint64_t mmz_alloc_count();
// The live block holding host address p, with the bytes from p to the block's end.
// false when p lies in no live block. Either out pointer may be null.
bool mmz_lookup(const void* p, MmzBlock* block, uint64_t* avail);
// True when v is one of the fake physical addresses handed out so far (live or freed):
// such a value is never a host pointer.
bool mmz_is_phys_address(uint64_t v);

/* ------------------------------------------------------------ faults and busy answers */

enum class Call {
    MmzAlloc,
    MmzAllocCached,
    MmzFree,
    MmzFlushCache,
    LoadModel,
    UnloadModel,
    GetTskBufSize,
    Forward,
    Query,
    IveResize,
    IveQuery,
};

const char* call_name(Call c);

// The nth call of kind c from now (1 = the next one) answers status and does nothing else.
void fail_nth(Call c, int n, int32_t status);
// After each forward (and each IVE resize), Query answers busy this many times before it
// answers finished. Default 0.
void set_busy_answers(int n);

/* ------------------------------------------------------------ call log */

struct CallRecord {
    Call call;
    int32_t status;     // what the call answered
    std::string detail; // short human-readable arguments
};

std::vector<CallRecord> call_log();
size_t call_count(Call c);
void clear_call_log();

// Clears fault injections, busy answers and the call log. Live MMZ blocks, loaded
// models and registered behaviours stay.
void reset();

/* ------------------------------------------------------------ behaviours */

// What a behaviour sees of one forward: the segment's nodes and the blobs, with
// host pointers already resolved from their physical addresses.
struct Tensor {
    const hiSVP_BLOB_S* blob;
    uint8_t* data;   // the blob's memory (virtual address)
    uint32_t bytes;  // size of the MMZ block behind it from data on
};

struct ForwardContext {
    std::string behaviour;             // name the model file gives
    std::string model_name;            // free text of the model file
    const hiSVP_NNIE_MODEL_S* model;
    uint32_t segment;
    SVP_NNIE_ID_E core;
    std::vector<Tensor> src;
    std::vector<Tensor> dst;
};

// A behaviour computes the destination blobs from the source blobs; a non-zero
// answer makes the forward fail with that status.
using Behaviour = std::function<int32_t(const ForwardContext&)>;

void register_behaviour(const std::string& name, Behaviour b);
void unregister_behaviour(const std::string& name);
bool has_behaviour(const std::string& name);

// Writes dense values (c, h, w order, no row padding) into a blob, honouring its stride;
// S32/VEC_S32 blobs take int32 values, U8 blobs the low byte. Values beyond what the
// blob holds are ignored; missing ones leave the blob as it was.
void write_dense(const Tensor& t, const std::vector<int32_t>& values);
// Reads a blob back as dense values (c, h, w order).
std::vector<int32_t> read_dense(const Tensor& t);

// The scripted behaviour: a test supplies the output tensors. Each forward of a model
// whose behaviour is `name` takes the next queued output set (one dense vector per
// destination blob); when the queue is empty the last set is used again; with no set
// at all the destination blobs are left unchanged. Registers `name` on first use.
void script_outputs(const std::string& name, const std::vector<std::vector<int32_t>>& outputs);
void clear_script(const std::string& name);
// Dense copies of the source blobs of the last forward that ran behaviour `name`.
std::vector<std::vector<int32_t>> last_inputs(const std::string& name);

/* ------------------------------------------------------------ frame kernels */

// yuv2rgb3, resize_blob and the IVE resize run vector code where the build has it.
// Tests choose which: Widest (the start value: on x86-64 AVX2 where the processor
// has it, else SSE2; NEON on ARM), Base (SSE2 or NEON only) or Portable (the plain
// loops). All give the same bytes. reset() leaves the choice as it is.
enum class Kernels { Widest, Base, Portable };
void use_kernels(Kernels k);
Kernels kernels();

/* ------------------------------------------------------------ loaded models */

size_t loaded_model_count();

} // namespace mpi_emul

#endif

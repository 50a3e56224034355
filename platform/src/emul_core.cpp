// The emulator's common state: the lock, fault injection, busy answers and
// the call log.
#pragma GCC visibility push(default)
#include "mpi_emul.h"
#pragma GCC visibility pop

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "emul_internal.h"

namespace mpi_emul {
namespace detail {
namespace {

struct Fault {
    int remaining = 0;  // 0: none armed
    int32_t status = 0;
};

// The log keeps the most recent records only, so that long runs stay bounded;
// call_count() counts every call regardless.
constexpr size_t kMaxLog = 100000;
constexpr size_t kCallKinds = static_cast<size_t>(Call::IveQuery) + 1;
// A record's detail text is kept up to this many bytes (longer ones end in "...").
constexpr size_t kDetailCap = 240;

struct LogSlot {
    Call call;
    int32_t status;
    uint32_t len;
    char text[kDetailCap];
};

// The log is a ring of fixed records in one mapping of its own, made on the
// first record: logging allocates nothing, so the records never interleave
// with (and fragment) the heap that the code under test uses.
class CallRing {
public:
    void push(Call c, int32_t status, const std::string& detail) {
        if (slots_ == nullptr && !map()) return;
        LogSlot& slot = slots_[(first_ + size_) % kMaxLog];
        if (size_ < kMaxLog) {
            ++size_;
        } else {
            first_ = (first_ + 1) % kMaxLog;
        }
        slot.call = c;
        slot.status = status;
        if (detail.size() <= kDetailCap) {
            slot.len = static_cast<uint32_t>(detail.size());
            std::memcpy(slot.text, detail.data(), detail.size());
        } else {
            slot.len = kDetailCap;
            std::memcpy(slot.text, detail.data(), kDetailCap - 3);
            std::memcpy(slot.text + kDetailCap - 3, "...", 3);
        }
    }
    std::vector<CallRecord> records() const {
        std::vector<CallRecord> out;
        out.reserve(size_);
        for (size_t i = 0; i < size_; ++i) {
            const LogSlot& slot = slots_[(first_ + i) % kMaxLog];
            out.push_back(CallRecord{slot.call, slot.status, std::string(slot.text, slot.len)});
        }
        return out;
    }
    void clear() {
        first_ = 0;
        size_ = 0;
    }

private:
    bool map() {
        void* m = mmap(nullptr, kMaxLog * sizeof(LogSlot), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return false;
        slots_ = static_cast<LogSlot*>(m);
        return true;
    }

    LogSlot* slots_ = nullptr;
    size_t first_ = 0;  // oldest record
    size_t size_ = 0;
};

struct CoreState {
    Fault faults[kCallKinds];
    uint64_t counts[kCallKinds] = {};
    CallRing log;
    int busy = 0;
};

CoreState& core() {
    static CoreState* s = new CoreState();  // never destroyed: usable from static destructors
    return *s;
}

} // namespace

std::recursive_mutex& mutex() {
    static std::recursive_mutex* m = new std::recursive_mutex();
    return *m;
}

bool take_fault(Call c, int32_t* status) {
    Fault& f = core().faults[static_cast<size_t>(c)];
    if (f.remaining <= 0) return false;
    if (--f.remaining > 0) return false;
    *status = f.status;
    return true;
}

void log_call(Call c, int32_t status, const std::string& detail) {
    CoreState& s = core();
    s.counts[static_cast<size_t>(c)]++;
    s.log.push(c, status, detail);
}

int busy_answers() { return core().busy; }

std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

uint64_t mul_sat(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint32_t elem_size(uint32_t t) {
    return (t == SVP_BLOB_TYPE_S32 || t == SVP_BLOB_TYPE_VEC_S32 || t == SVP_BLOB_TYPE_SEQ_S32) ? 4u : 1u;
}

uint64_t blob_row_bytes(const hiSVP_BLOB_S& b) {
    const uint32_t type = raw(b.enType);
    const uint64_t w = (type == SVP_BLOB_TYPE_SEQ_S32) ? b.u32Dim : b.u32Width;
    return w * elem_size(type);
}

uint64_t blob_required_bytes(const hiSVP_BLOB_S& b, const uint32_t* steps) {
    const uint64_t stride = b.u32Stride;
    switch (raw(b.enType)) {
    case SVP_BLOB_TYPE_S32:
    case SVP_BLOB_TYPE_U8:
    case SVP_BLOB_TYPE_VEC_S32:
        return mul_sat(mul_sat(mul_sat(b.u32Num, b.u32Chn), b.u32Height), stride);
    case SVP_BLOB_TYPE_YVU420SP:  // Y rows, then half as many interleaved VU rows
        return mul_sat(mul_sat(b.u32Num, (static_cast<uint64_t>(b.u32Height) * 3) / 2), stride);
    case SVP_BLOB_TYPE_YVU422SP:
        return mul_sat(mul_sat(b.u32Num, static_cast<uint64_t>(b.u32Height) * 2), stride);
    case SVP_BLOB_TYPE_SEQ_S32: {
        if (steps == nullptr) return 0;
        uint64_t rows = 0;
        for (uint32_t i = 0; i < b.u32Num; ++i) rows += steps[i];
        return mul_sat(rows, stride);
    }
    default:
        return 0;
    }
}

} // namespace detail

using namespace detail;

const char* call_name(Call c) {
    switch (c) {
    case Call::MmzAlloc: return "MmzAlloc";
    case Call::MmzAllocCached: return "MmzAllocCached";
    case Call::MmzFree: return "MmzFree";
    case Call::MmzFlushCache: return "MmzFlushCache";
    case Call::LoadModel: return "LoadModel";
    case Call::UnloadModel: return "UnloadModel";
    case Call::GetTskBufSize: return "GetTskBufSize";
    case Call::Forward: return "Forward";
    case Call::Query: return "Query";
    case Call::IveResize: return "IveResize";
    case Call::IveQuery: return "IveQuery";
    }
    return "?";
}

void fail_nth(Call c, int n, int32_t status) {
    Lock lock(mutex());
    const size_t i = static_cast<size_t>(c);
    if (i >= kCallKinds) return;
    // An injected success would skip the call's work and report it done: never armed.
    if (n <= 0 || status == 0) {
        core().faults[i] = Fault{};
        return;
    }
    core().faults[i] = Fault{n, status};
}

void set_busy_answers(int n) {
    Lock lock(mutex());
    core().busy = n < 0 ? 0 : n;
}

std::vector<CallRecord> call_log() {
    Lock lock(mutex());
    return core().log.records();
}

size_t call_count(Call c) {
    Lock lock(mutex());
    const size_t i = static_cast<size_t>(c);
    return i < kCallKinds ? static_cast<size_t>(core().counts[i]) : 0;
}

void clear_call_log() {
    Lock lock(mutex());
    core().log.clear();
    for (uint64_t& n : core().counts) n = 0;
}

void reset() {
    Lock lock(mutex());
    CoreState& s = core();
    for (Fault& f : s.faults) f = Fault{};
    s.busy = 0;
    s.log.clear();
    for (uint64_t& n : s.counts) n = 0;
    reset_mmz_faults();
}

} // namespace mpi_emul

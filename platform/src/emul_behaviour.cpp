// Behaviours: what computes a forward's outputs. The scripted behaviour
// hands out output tensors that a test queued.
#pragma GCC visibility push(default)
#include "mpi_emul.h"
#pragma GCC visibility pop

#include <cstring>
#include <memory>

#include "emul_internal.h"

namespace mpi_emul {
namespace detail {
namespace {

// State behind one scripted name. Each queue entry serves one forward and holds one value list per
// output tensor; last is the entry handed out most recently, and inputs holds the dense source
// values of the latest forward only.
struct Script {
    std::deque<std::vector<std::vector<int32_t>>> queue;
    std::vector<std::vector<int32_t>> last;
    bool has_last = false;
    std::vector<std::vector<int32_t>> inputs;
};

struct BehaviourState {
    std::map<std::string, Behaviour> behaviours;
    std::map<std::string, Script> scripts;
};

// Allocated once and never deleted, so the maps stay usable while other static objects are being
// destroyed. The registration and script functions below hold mutex() around their use of it.
BehaviourState& state() {
    static BehaviourState* s = new BehaviourState();
    return *s;
}

// Rows of one image of the blob (per image, all channels), dense values per row,
// and how many images; 0 rows for a shape that cannot be walked.
struct Layout {
    uint64_t rows_per_image;
    uint64_t values_per_row;
    uint64_t images;
};

// Semi-planar pictures count their chroma rows as further rows of the same width: a 4:2:0 picture
// of height 4 gives 4 * 3 / 2 = 6 rows, 4 luma and 2 chroma. Sequence blobs have no fixed row
// count, so walk_rows handles them before calling this.
Layout layout_of(const hiSVP_BLOB_S& b) {
    switch (raw(b.enType)) {
    case SVP_BLOB_TYPE_S32:
    case SVP_BLOB_TYPE_U8:
    case SVP_BLOB_TYPE_VEC_S32:
        return {static_cast<uint64_t>(b.u32Chn) * b.u32Height, b.u32Width, b.u32Num};
    case SVP_BLOB_TYPE_YVU420SP:
        return {(static_cast<uint64_t>(b.u32Height) * 3) / 2, b.u32Width, b.u32Num};
    case SVP_BLOB_TYPE_YVU422SP:
        return {static_cast<uint64_t>(b.u32Height) * 2, b.u32Width, b.u32Num};
    default:
        return {0, 0, 0};
    }
}

// Calls fn(row pointer, values in row) for each dense row in n, c, h order, stopping
// at the first row that would not fit in t.bytes.
template <typename Fn>
void walk_rows(const Tensor& t, Fn fn) {
    if (t.blob == nullptr || t.data == nullptr) return;
    const hiSVP_BLOB_S& b = *t.blob;
    const uint64_t es = elem_size(raw(b.enType));
    const uint64_t stride = b.u32Stride;
    if (raw(b.enType) == SVP_BLOB_TYPE_SEQ_S32) {
        // Sequences: u32Num sequences of steps[i] rows of u32Dim values, rows back to back.
        MmzBlock blk;
        uint64_t avail = 0;
        const void* sp = reinterpret_cast<const void*>(static_cast<uintptr_t>(b.u64VirAddrStep));
        // The step counts are read directly from memory, so the array must first prove to lie in
        // an MMZ block, be aligned, and have 4 bytes left per sequence.
        if (b.u64VirAddrStep == 0 || !mmz_lookup(sp, &blk, &avail) || avail < static_cast<uint64_t>(b.u32Num) * 4 ||
            reinterpret_cast<uintptr_t>(sp) % alignof(uint32_t) != 0)
            return;
        const uint32_t* steps = static_cast<const uint32_t*>(sp);
        const uint64_t row_bytes = es * b.u32Dim;
        if (stride < row_bytes) return;
        // Runs on across sequences: with steps {2, 3} the second sequence starts at row 2.
        uint64_t row = 0;
        for (uint32_t n = 0; n < b.u32Num; ++n) {
            for (uint32_t s = 0; s < steps[n]; ++s, ++row) {
                if (mul_sat(row, stride) > t.bytes || t.bytes - row * stride < row_bytes) return;
                fn(t.data + row * stride, b.u32Dim);
            }
        }
        return;
    }
    const Layout l = layout_of(b);
    const uint64_t row_bytes = es * l.values_per_row;
    if (l.rows_per_image == 0 || stride < row_bytes) return;
    const uint64_t rows = mul_sat(l.rows_per_image, l.images);
    for (uint64_t r = 0; r < rows; ++r) {
        // The first test keeps the unsigned subtraction from wrapping. A last row needs only its
        // values, not a full stride: with 28 bytes, stride 16 and 12-byte rows, row 1 still fits
        // and row 2 ends the walk.
        if (mul_sat(r, stride) > t.bytes || t.bytes - r * stride < row_bytes) return;
        fn(t.data + r * stride, l.values_per_row);
    }
}

// Records the inputs before writing any output. Queued sets A and B answer three forwards with A,
// B, B, because the last set repeats once the queue is empty. With nothing ever queued, it
// succeeds and leaves the outputs untouched.
int32_t scripted(const std::string& name, const ForwardContext& ctx) {
    Script& sc = state().scripts[name];
    sc.inputs.clear();
    for (const Tensor& t : ctx.src) sc.inputs.push_back(read_dense(t));
    if (!sc.queue.empty()) {
        sc.last = std::move(sc.queue.front());
        sc.queue.pop_front();
        sc.has_last = true;
    }
    if (!sc.has_last) return 0;
    // Outputs without a scripted list keep their contents, and surplus lists are ignored.
    for (size_t i = 0; i < ctx.dst.size() && i < sc.last.size(); ++i) write_dense(ctx.dst[i], sc.last[i]);
    return 0;
}

} // namespace

// Returns false, with status unset, when the name is unknown or its function is empty; the
// behaviour's own result goes to status.
bool run_behaviour(const ForwardContext& ctx, int32_t* status) {
    auto it = state().behaviours.find(ctx.behaviour);
    if (it == state().behaviours.end() || !it->second) return false;
    // A copy, so that a behaviour may unregister itself while it runs.
    Behaviour b = it->second;
    *status = b(ctx);
    return true;
}

} // namespace detail

using namespace detail;

void register_behaviour(const std::string& name, Behaviour b) {
    Lock lock(mutex());
    state().behaviours[name] = std::move(b);
    // Dropping the script lets a later script_outputs see the name as unscripted and install the
    // scripted behaviour again.
    state().scripts.erase(name);
}

void unregister_behaviour(const std::string& name) {
    Lock lock(mutex());
    state().behaviours.erase(name);
    state().scripts.erase(name);
}

bool has_behaviour(const std::string& name) {
    Lock lock(mutex());
    return state().behaviours.count(name) != 0;
}

// Stride padding is skipped. Too few values leave the rest of the tensor unchanged, and surplus
// values are dropped.
void write_dense(const Tensor& t, const std::vector<int32_t>& values) {
    Lock lock(mutex());
    if (t.blob == nullptr) return;
    const bool wide = elem_size(raw(t.blob->enType)) == 4;
    size_t i = 0;
    walk_rows(t, [&](uint8_t* row, uint64_t n) {
        for (uint64_t x = 0; x < n && i < values.size(); ++x, ++i) {
            if (wide) {
                std::memcpy(row + 4 * x, &values[i], 4);
            } else {
                // Keeps the low byte without saturating: 300 becomes 44 and -1 becomes 255.
                row[x] = static_cast<uint8_t>(values[i] & 0xFF);
            }
        }
    });
}

// Byte elements come back as 0 to 255. A tensor whose memory ends early yields only the rows that
// fit.
std::vector<int32_t> read_dense(const Tensor& t) {
    Lock lock(mutex());
    std::vector<int32_t> out;
    if (t.blob == nullptr) return out;
    const bool wide = elem_size(raw(t.blob->enType)) == 4;
    walk_rows(t, [&](uint8_t* row, uint64_t n) {
        for (uint64_t x = 0; x < n; ++x) {
            if (wide) {
                int32_t v;
                std::memcpy(&v, row + 4 * x, 4);
                out.push_back(v);
            } else {
                out.push_back(row[x]);
            }
        }
    });
    return out;
}

void script_outputs(const std::string& name, const std::vector<std::vector<int32_t>>& outputs) {
    Lock lock(mutex());
    BehaviourState& s = state();
    // A scripts entry marks the name as already scripted; without one, any behaviour registered
    // under the name is replaced.
    if (s.scripts.count(name) == 0) {
        s.behaviours[name] = [name](const ForwardContext& ctx) { return scripted(name, ctx); };
        s.scripts[name] = Script{};
    }
    s.scripts[name].queue.push_back(outputs);
}

void clear_script(const std::string& name) {
    Lock lock(mutex());
    auto it = state().scripts.find(name);
    // The emptied entry stays, so the name remains registered and its forwards write nothing until
    // outputs are queued again.
    if (it != state().scripts.end()) it->second = Script{};
}

std::vector<std::vector<int32_t>> last_inputs(const std::string& name) {
    Lock lock(mutex());
    auto it = state().scripts.find(name);
    return it == state().scripts.end() ? std::vector<std::vector<int32_t>>{} : it->second.inputs;
}

} // namespace mpi_emul

// The switch between the vector and the portable frame kernels. It lives in
// libmpi_emul alone, so the IVE resize and libvexonnie's blob functions (which
// share the scaler's source) follow one switch.
#pragma GCC visibility push(default)
#include "mpi_emul.h"
#pragma GCC visibility pop

#include <atomic>

namespace mpi_emul {
namespace {
std::atomic<bool> g_portable{false};
} // namespace

void use_portable_kernels(bool on) { g_portable.store(on, std::memory_order_relaxed); }
bool portable_kernels() { return g_portable.load(std::memory_order_relaxed); }

} // namespace mpi_emul

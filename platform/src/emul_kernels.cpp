// The switch between the vector and the portable frame kernels. It lives in
// libmpi_emul alone, so the IVE resize and libvexonnie's blob functions (which
// share the scaler's source) follow one switch.
#pragma GCC visibility push(default)
#include "mpi_emul.h"
#pragma GCC visibility pop

#include <atomic>

namespace mpi_emul {
namespace {
std::atomic<Kernels> g_kernels{Kernels::Widest};
} // namespace

void use_kernels(Kernels k) { g_kernels.store(k, std::memory_order_relaxed); }
Kernels kernels() { return g_kernels.load(std::memory_order_relaxed); }

} // namespace mpi_emul

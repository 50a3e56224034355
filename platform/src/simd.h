// The vector instruction sets the frame kernels use on this build: SSE2 on
// x86-64 (always there; AVX2 besides where the processor has it, chosen at run
// time), NEON on the camera's ARM. Integer arithmetic only, so every path
// gives the same bytes; any other target runs the portable loops alone.
#ifndef EMUL_SIMD_H
#define EMUL_SIMD_H

#if defined(__SSE2__)
#define EMUL_SIMD 1
#define EMUL_SIMD_SSE2 1
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#define EMUL_SIMD_AVX2 1  // functions compiled for AVX2 with a target attribute
#include <immintrin.h>
#endif
#elif defined(__ARM_NEON)
#define EMUL_SIMD 1
#define EMUL_SIMD_NEON 1
#include <arm_neon.h>
#endif

#include "mpi_emul.h"

namespace emul_img {

// True when the vector kernels run; false on a build without them or while a
// test has asked for the portable loops (mpi_emul::use_kernels).
inline bool vector_kernels() {
#if defined(EMUL_SIMD)
    return mpi_emul::kernels() != mpi_emul::Kernels::Portable;
#else
    return false;
#endif
}

#if defined(EMUL_SIMD_AVX2)
// True when the AVX2 kernels run: the processor has AVX2 and no test asked for less.
inline bool avx2_kernels() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && mpi_emul::kernels() == mpi_emul::Kernels::Widest;
}
#endif

} // namespace emul_img

#endif

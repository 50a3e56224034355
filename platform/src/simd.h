// The vector instruction set the frame kernels use on this build: SSE2 on
// x86-64 (always there), NEON on the camera's ARM. Integer arithmetic only,
// so every path gives the same bytes; any other target runs the portable
// loops alone.
#ifndef EMUL_SIMD_H
#define EMUL_SIMD_H

#if defined(__SSE2__)
#define EMUL_SIMD 1
#define EMUL_SIMD_SSE2 1
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#define EMUL_SIMD 1
#define EMUL_SIMD_NEON 1
#include <arm_neon.h>
#endif

#include "mpi_emul.h"

namespace emul_img {

// True when the vector kernels run; false on a build without them or while a
// test has asked for the portable loops (mpi_emul::use_portable_kernels).
inline bool vector_kernels() {
#if defined(EMUL_SIMD)
    return !mpi_emul::portable_kernels();
#else
    return false;
#endif
}

} // namespace emul_img

#endif

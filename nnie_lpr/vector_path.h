/*
 * Which form the vectorised kernels of both libraries run: the generic
 * form everywhere, SSE2 on x86-64 (its baseline), AVX2 on an x86-64 CPU that
 * has it, NEON on ARM. The build flags stay generic: AVX2 code is compiled
 * per function (target attribute) and chosen at run time, after one question
 * to the CPU.
 *
 * Every form gives the same bytes. Tests make the kernels take each form
 * the build and the CPU offer in turn, and compare them all with the same
 * pinned results.
 */
#ifndef VECTOR_PATH_H
#define VECTOR_PATH_H

namespace vector_path {

enum class Path { generic, sse2, avx2, neon };

/* Asked once; __builtin_cpu_init first, as this may run before the CPU
 * model's own constructor has (from another constructor). */
inline bool cpu_has_avx2() {
#if defined(__x86_64__)
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return have;
#else
    return false;
#endif
}

inline bool available(Path p) {
    switch (p) {
    case Path::generic:
        return true;
    case Path::sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case Path::avx2:
        return cpu_has_avx2();
    case Path::neon:
#if defined(__ARM_NEON)
        return true;
#else
        return false;
#endif
    }
    return false;
}

/* The fastest form here. */
inline Path best() {
    if (available(Path::neon)) {
        return Path::neon;
    }
    if (available(Path::avx2)) {
        return Path::avx2;
    }
    return available(Path::sse2) ? Path::sse2 : Path::generic;
}

namespace detail {
inline bool g_forced = false;
inline Path g_path = Path::generic;
} // namespace detail

/* Tests: every kernel takes form p from now on (false, and nothing changes,
 * when p is not available here); release() goes back to the fastest. */
inline bool force(Path p) {
    if (!available(p)) {
        return false;
    }
    detail::g_forced = true;
    detail::g_path = p;
    return true;
}
inline void release() {
    detail::g_forced = false;
}

/* The form the kernels take now. */
inline Path active() {
    return detail::g_forced ? detail::g_path : best();
}

} // namespace vector_path

#endif /* VECTOR_PATH_H */

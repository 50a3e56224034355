// Runs a check in every form of the vector kernels: first the one the
// kernels choose themselves (the fastest here), then each form that the
// build and the CPU offer (generic, SSE2, AVX2, NEON), forced in turn. The
// check gets the form's name for its messages. The kernels choose for
// themselves again afterwards.
#ifndef TESTS_VECTOR_FORMS_H
#define TESTS_VECTOR_FORMS_H

#include "vector_path.h"

template <typename Check>
void for_each_vector_form(Check check) {
    using vector_path::Path;
    const struct {
        Path path;
        const char* name;
    } forms[] = {{Path::generic, "generic"}, {Path::sse2, "SSE2"}, {Path::avx2, "AVX2"}, {Path::neon, "NEON"}};
    vector_path::release();
    check("chosen");
    for (const auto& f : forms) {
        if (vector_path::force(f.path)) {
            check(f.name);
        }
    }
    vector_path::release();
}

#endif  // TESTS_VECTOR_FORMS_H

// Enumeration fields of caller records are read as plain integers: a record may carry
// any bit pattern there, and loading an out-of-range value as the enum type itself is
// undefined behaviour.
#ifndef EMUL_RAW_FIELD_H
#define EMUL_RAW_FIELD_H

#include <cstdint>
#include <cstring>

namespace emul_raw {

template <typename E>
inline uint32_t raw(const E& e) {
    static_assert(sizeof(E) == sizeof(uint32_t), "32-bit enumeration expected");
    uint32_t v;
    std::memcpy(&v, &e, sizeof v);
    return v;
}

} // namespace emul_raw

#endif

// FNV-1a hash of output values, for tests that pin more outputs than they
// could list: any changed bit of any value changes the hash. Values are
// added one by one at fixed widths, so that neither struct padding nor the
// width of long or size_t (which differ between x86-64 and 32-bit ARM)
// takes part.
#ifndef TESTS_PINNED_HASH_H
#define TESTS_PINNED_HASH_H

#include <cstdint>
#include <cstring>
#include <type_traits>

class PinnedHash {
public:
    void Bytes(const void* data, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h_ ^= p[i];
            h_ *= 0x100000001b3ull;
        }
    }
    // Integers of up to 64 bits as 64-bit values, floats by their bits.
    template <class T>
    void Add(T v) {
        static_assert(std::is_arithmetic<T>::value, "numbers only");
        if constexpr (std::is_floating_point<T>::value) {
            Bytes(&v, sizeof v);
        } else {
            const int64_t wide = static_cast<int64_t>(v);
            Bytes(&wide, sizeof wide);
        }
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0xcbf29ce484222325ull;
};

#endif  // TESTS_PINNED_HASH_H

// Reads typed fields from a fuzz input. Past the end every read answers 0, so
// a short input is still a complete case; the harnesses stay deterministic.
#ifndef FUZZ_FUZZ_INPUT_H
#define FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A broken property is a finding: report it and abort, which both the replay
// runner and libFuzzer treat as a crash.
#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: fuzz property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_HAVE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_HAVE_ASAN 1
#endif
#ifdef FUZZ_HAVE_ASAN
#include <sanitizer/asan_interface.h>
#define FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16()
    {
        const uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (static_cast<uint16_t>(u8()) << 8));
    }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    int16_t s16()
    {
        const uint16_t v = u16();
        int16_t s;
        std::memcpy(&s, &v, sizeof s);
        return s;
    }
    int32_t s32()
    {
        const uint32_t v = u32();
        int32_t s;
        std::memcpy(&s, &v, sizeof s);
        return s;
    }
    // A value in [lo, hi] (lo <= hi).
    uint32_t range(uint32_t lo, uint32_t hi)
    {
        const uint64_t span = static_cast<uint64_t>(hi) - lo + 1u;
        return static_cast<uint32_t>(lo + u32() % span);
    }
    bool flag() { return (u8() & 1u) != 0; }

    const uint8_t* rest() const { return data_ + pos_; }
    size_t remaining() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Endless byte stream over the rest of an input (zeros for an empty rest):
// fills tensors of any size from a short input.
class Cycle {
public:
    Cycle(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8()
    {
        if (size_ == 0) return 0;
        const uint8_t v = data_[pos_];
        pos_ = pos_ + 1 == size_ ? 0 : pos_ + 1;
        return v;
    }
    int32_t s32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(u8()) << (8 * i);
        int32_t s;
        std::memcpy(&s, &v, sizeof s);
        return s;
    }
    int32_t s16()
    {
        const uint16_t v = static_cast<uint16_t>(u8() | (u8() << 8));
        int16_t s;
        std::memcpy(&s, &v, sizeof s);
        return s;
    }
    void skip(size_t n)
    {
        if (size_ != 0) pos_ = (pos_ + n) % size_;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace fuzz

#endif

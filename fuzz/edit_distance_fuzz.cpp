// Plate texts compared as UTF-8: EditDistanceUtf8 on arbitrary bytes (broken
// sequences, lone continuation bytes, lead bytes cut by the end of the text),
// each text in a heap block of exactly its length plus the terminator.
//
// Input: the two texts separated by the first 0 byte (no 0: the second text
// is empty); a leading byte 0xFF 0xFE selects a null first text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "edit_distance.h"
#include "fuzz_input.h"

namespace {

std::unique_ptr<char[]> Text(const uint8_t* p, size_t n)
{
    std::unique_ptr<char[]> t(new char[n + 1]);
    if (n > 0) std::memcpy(t.get(), p, n);
    t[n] = '\0';
    return t;
}

// Characters as the distance counts them: one per lead byte, a lead byte's
// length cut at the end of the text.
int32_t Chars(const char* s)
{
    const size_t n = std::strlen(s);
    int32_t count = 0;
    for (size_t pos = 0; pos < n; pos += static_cast<size_t>(Utf8CharLen(static_cast<uint8_t>(s[pos])))) ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool null_first = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    const uint8_t* body = null_first ? data + 2 : data;
    const size_t body_size = null_first ? size - 2 : size;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(body, 0, body_size));
    const size_t la = zero != nullptr ? static_cast<size_t>(zero - body) : body_size;
    const size_t lb = zero != nullptr ? body_size - la - 1 : 0;
    std::unique_ptr<char[]> a = Text(body, la);
    std::unique_ptr<char[]> b = Text(zero != nullptr ? zero + 1 : body + la, lb);
    const char* pa = null_first ? nullptr : a.get();

    for (size_t i = 0; i < 64; ++i) {
        const int32_t len = Utf8CharLen(static_cast<uint8_t>(i * 4 + 3));
        FUZZ_CHECK(len >= 1 && len <= 4);
    }

    const int32_t d = EditDistanceUtf8(pa, b.get());
    const int32_t na = pa == nullptr ? 0 : Chars(pa);
    const int32_t nb = Chars(b.get());
    // A metric on character strings: bounded by the longer text, at least the
    // difference in length, symmetric, zero against itself.
    FUZZ_CHECK(d >= std::max(na, nb) - std::min(na, nb));
    FUZZ_CHECK(d <= std::max(na, nb));
    FUZZ_CHECK(EditDistanceUtf8(b.get(), pa) == d);
    FUZZ_CHECK(EditDistanceUtf8(pa, pa) == 0);
    FUZZ_CHECK(EditDistanceUtf8(b.get(), "") == nb);
    FUZZ_CHECK(EditDistanceUtf8(nullptr, b.get()) == nb);
    return 0;
}

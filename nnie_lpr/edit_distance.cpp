#include "edit_distance.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

/* Plate texts hold at most 19 characters; up to this many the working row
 * lives on the stack. */
constexpr size_t kStackRow = 20;

size_t CharCount(const char* text, size_t bytes)
{
    size_t count = 0;
    for (size_t pos = 0; pos < bytes; pos += static_cast<size_t>(Utf8CharLen(static_cast<uint8_t>(text[pos])))) {
        ++count;
    }
    return count;
}

/* Byte length of the character at `pos`, cut at the end of the text. */
size_t CharBytes(const char* text, size_t bytes, size_t pos)
{
    const size_t len = static_cast<size_t>(Utf8CharLen(static_cast<uint8_t>(text[pos])));
    return std::min(len, bytes - pos);
}

} // namespace

int32_t Utf8CharLen(uint8_t lead)
{
    if ((lead & 0x80u) == 0) {
        return 1;
    }
    if ((lead & 0xC0u) == 0x80u) {
        return 1;
    }
    if ((lead & 0xE0u) == 0xC0u) {
        return 2;
    }
    if ((lead & 0xF0u) == 0xE0u) {
        return 3;
    }
    return 4;
}

int32_t EditDistanceUtf8(const char* a, const char* b)
{
    if (a == nullptr) {
        a = "";
    }
    if (b == nullptr) {
        b = "";
    }
    const size_t abytes = std::strlen(a);
    const size_t bbytes = std::strlen(b);
    const size_t na = CharCount(a, abytes);
    const size_t nb = CharCount(b, bbytes);
    if (na > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
        nb >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return -1;
    }

    /* One row of the distance table, d[i][0..nb], updated in place: the
     * same values as the full table, for texts of any length. */
    int32_t stack_row[kStackRow] = {};
    std::unique_ptr<int32_t[]> heap_row;
    int32_t* row = stack_row;
    if (nb + 1 > kStackRow) {
        heap_row.reset(new (std::nothrow) int32_t[nb + 1]);
        if (!heap_row) {
            return -1;
        }
        row = heap_row.get();
    }
    for (size_t j = 0; j <= nb; ++j) {
        row[j] = static_cast<int32_t>(j);
    }

    size_t apos = 0;
    for (size_t i = 1; i <= na; ++i) {
        const size_t alen = CharBytes(a, abytes, apos);
        int32_t diag = row[0]; /* d[i-1][j-1] */
        row[0] = static_cast<int32_t>(i);
        size_t bpos = 0;
        for (size_t j = 1; j <= nb; ++j) {
            const size_t blen = CharBytes(b, bbytes, bpos);
            const int32_t up = row[j]; /* d[i-1][j] */
            if (alen == blen && std::memcmp(a + apos, b + bpos, alen) == 0) {
                row[j] = diag;
            } else {
                row[j] = std::min(std::min(up + 1, row[j - 1] + 1), diag + 1);
            }
            diag = up;
            bpos += static_cast<size_t>(Utf8CharLen(static_cast<uint8_t>(b[bpos])));
        }
        apos += static_cast<size_t>(Utf8CharLen(static_cast<uint8_t>(a[apos])));
    }
    return row[nb];
}

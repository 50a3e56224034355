/*
 * Conversions every piece of both libraries shares: float to integer the way
 * the camera CPU converts, and a blob's 64-bit address field to a pointer.
 */
#ifndef SVP_CONVERT_H
#define SVP_CONVERT_H

#include <climits>
#include <cmath>
#include <cstdint>

#include "svp_platform.h"

/*
 * Float to integer by truncation toward zero, saturating values outside the
 * target range and sending NaN to 0, as the camera CPU's conversion does. A
 * plain cast is undefined for such values and answers differently on x86, so
 * every conversion of a computed coordinate or score goes through these.
 */
static inline HI_S32 SvpTruncToS32(double f)
{
    if (std::isnan(f)) {
        return 0;
    }
    if (f >= 2147483648.0) {
        return INT_MAX;
    }
    if (f <= -2147483649.0) {
        return INT_MIN;
    }
    return static_cast<HI_S32>(f);
}

static inline HI_U32 SvpTruncToU32(double f)
{
    if (std::isnan(f) || f <= -1.0) {
        return 0;
    }
    if (f >= 4294967296.0) {
        return UINT_MAX;
    }
    return static_cast<HI_U32>(f);
}

/* The host pointer a blob or memory record's 64-bit address field holds. */
template <typename T = HI_VOID>
static inline T* SvpAddrToPtr(HI_U64 u64Addr)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(u64Addr));
}

#endif

/*
 * Refused heap allocations in the character decoding. The executable is
 * linked with malloc, calloc and free wrapped, so that the Nth allocation
 * of a call can be refused and every block accounted for.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ocr/region_encoder.h"
#include "plate_ocr.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void __real_free(void* p);
}

namespace {

bool g_armed = false;
long g_calls = 0;
long g_failAt = 0;
long g_live = 0;

void* Count(void* p)
{
    if (p != nullptr) {
        ++g_live;
    }
    return p;
}

bool Refuse()
{
    return g_armed && ++g_calls == g_failAt;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    if (Refuse()) {
        return nullptr;
    }
    void* p = __real_malloc(size);
    return g_armed ? Count(p) : p;
}

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    if (Refuse()) {
        return nullptr;
    }
    void* p = __real_calloc(count, size);
    return g_armed ? Count(p) : p;
}

extern "C" void __wrap_free(void* p)
{
    if (g_armed && p != nullptr) {
        --g_live;
    }
    __real_free(p);
}

namespace {

void Arm(long failAt)
{
    g_calls = 0;
    g_live = 0;
    g_failAt = failAt;
    g_armed = true;
}

TEST(OcrAllocFaults, EveryRefusedAllocationGivesAnEmptyReadingAndNoLeak)
{
    ocr_test::RegionEncoder enc(6, 2, 12);
    enc.Put({1, 0.25, 0.5, 0.1, 0.6});
    enc.Put({10, 0.75, 0.5, 0.1, 0.6});
    const ocr_test::EncodedOutput e = enc.Build();

    long failAt = 1;
    for (;; ++failAt) {
        PlateResult r;
        std::memset(&r, 0, sizeof(r));
        Arm(failAt);
        plate_ocr_decode(e.blobs.data(), 4, &e.plate, &r, 4);
        g_armed = false;
        SCOPED_TRACE(failAt);
        EXPECT_EQ(g_live, 0);
        if (g_calls < failAt) {
            /* Nothing was refused: the whole reading. */
            EXPECT_EQ(r.char_count, 2);
            EXPECT_EQ(std::string(r.text), "1\xD7\x9E");
            break;
        }
        PlateResult empty;
        std::memset(&empty, 0, sizeof(empty));
        EXPECT_EQ(std::memcmp(&r, &empty, sizeof(r)), 0);
    }
    /* Layer biases and output, the detection array and 24 probability arrays. */
    EXPECT_EQ(failAt, 28);
}

TEST(OcrAllocFaults, PackedBytesAllocationRefused)
{
    const float planes[3] = {1.0f, 2.0f, 3.0f};
    Arm(1);
    uint8_t* packed = planes_to_packed_bytes(1, 1, 3, planes, false);
    g_armed = false;
    EXPECT_EQ(packed, nullptr);
    EXPECT_EQ(g_live, 0);
}

}  // namespace

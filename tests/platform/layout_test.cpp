// The camera is a 32-bit ARM: there pointers are 4 bytes, and the records
// that cross into the platform and the host keep the layouts both sides
// were built with. The same layouts hold on the 64-bit build.
#include <gtest/gtest.h>

#include <cstddef>

#include "svp_platform.h"
#include "vexonnie.h"

static_assert(sizeof(hiSVP_BLOB_S) == 48, "blob record");
static_assert(offsetof(hiSVP_BLOB_S, u64VirAddr) == 8, "blob virtual address");
static_assert(offsetof(hiSVP_BLOB_S, u64PhyAddr) == 16, "blob physical address");
static_assert(offsetof(hiSVP_BLOB_S, u32Num) == 24, "blob count");
static_assert(offsetof(hiSVP_BLOB_S, u32Width) == 32, "blob shape");
static_assert(sizeof(hiSVP_MEM_INFO_S) == 24, "memory record");
static_assert(offsetof(Img_Frame, frame_stamp) == 80, "frame stamp");

TEST(PlatformLayout, PointerWidthIsTheTargets)
{
#if defined(__arm__)
    EXPECT_EQ(sizeof(void*), 4u);
#else
    EXPECT_EQ(sizeof(void*), 8u);
#endif
}

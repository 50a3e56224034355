// Operations of the SSD family outside the detector path: Q12 softmax and its
// grouped form, L2 normalisation and the plane-to-vector permutation.
#include <gtest/gtest.h>

#include <vector>

#include "ssd_encoder.h"
#include "ssd_software.h"

namespace {

TEST(SsdSoftmaxQ12, Cases)
{
    struct Case {
        std::vector<HI_S32> in, want;
    };
    const Case cases[] = {
        {{0, 0}, {2048, 2048}},
        // exp(0) x 4096 = 4096 and trunc(exp(-1) x 4096) = 1506, sum 5602.
        {{4096, 0}, {2994, 1101}},
        // The maximum starts at 0: exp(-10) and exp(-11) both truncate to 0,
        // and 0 / 0 gives 0 (a maximum taken from the first value would give
        // 2994, 1101).
        {{-40960, -45056}, {0, 0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<HI_S32> out(c.in.size(), -1);
        EXPECT_EQ(ssd_softmax_q12(c.in.data(), out.data(), static_cast<HI_U32>(c.in.size())), 0);
        EXPECT_EQ(out, c.want);
    }
}

TEST(SsdSoftmaxConcat, InputSkipsAGroupAfterEveryThird)
{
    // Layer 0: four groups of two taken from input groups 0, 1, 2 and 4.
    // Layer 1: one group, from its own input.
    const std::vector<HI_S32> layer0 = {0, 4096, 4096, 0, 0, 0, 99999, 0, 8192, 0};
    const std::vector<HI_S32> layer1 = {4096, 0};
    const HI_S32* in[2] = {layer0.data(), layer1.data()};
    const HI_U32 sizes[2] = {8, 3};  // 3 / 2: one group
    std::vector<HI_S32> out(12, -1);
    EXPECT_EQ(ssd_softmax_concat(2, sizes, 2, in, out.data()), 0);
    const size_t from[5] = {0, 2, 4, 8, 0};
    for (size_t g = 0; g < 5; ++g) {
        const std::vector<HI_S32>& src = g < 4 ? layer0 : layer1;
        HI_S32 want[2];
        ssd_softmax_q12(src.data() + from[g], want, 2);
        EXPECT_EQ(out[2 * g], want[0]) << g;
        EXPECT_EQ(out[2 * g + 1], want[1]) << g;
    }
    EXPECT_EQ(out[10], -1);

    // A group size of 0 does nothing.
    std::vector<HI_S32> untouched(2, -1);
    EXPECT_EQ(ssd_softmax_concat(0, sizes, 2, in, untouched.data()), 0);
    EXPECT_EQ(untouched[0], -1);
}

TEST(SsdPermute, PlanesToPaddedPixelVectors)
{
    // 3 planes of 2 rows of 5 values (rows padded to 8), into vectors of
    // 3 values padded to 4.
    std::vector<HI_S32> src(3 * 2 * 8, -7);
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 5; ++x) {
                src[(k * 2 + y) * 8 + x] = 1000 * k + 10 * y + x;
            }
        }
    }
    std::vector<HI_S32> dst(2 * 5 * 4, -1);
    EXPECT_EQ(ssd_permute(3, 2, 5, 5, 3, src.data(), dst.data()), 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(dst[(y * 5 + x) * 4 + k], 1000 * k + 10 * y + x);
            }
            EXPECT_EQ(dst[(y * 5 + x) * 4 + 3], -1);  // padding untouched
        }
    }
    // A narrower output keeps its own width: nothing lands past it.
    ssdenc::Guarded narrow(2 * 3 * 4 * 4);
    EXPECT_EQ(ssd_permute(3, 2, 5, 3, 3, src.data(), narrow.s32()), 0);
    EXPECT_EQ(narrow.s32()[(1 * 3 + 2) * 4 + 2], 2012);
}

TEST(SsdNormalize, L2AcrossChannelsThenPermuted)
{
    // Two channels of one row of three values; per column the norms are
    // sqrt(1e-6 + 1), sqrt(1e-6 + 4) and sqrt(1e-6 + 25).
    const HI_FLOAT scale[2] = {2.0f, 0.5f};
    const std::vector<HI_S32> in16 = {4096, 0, 12288, 0, /* */ 0, 8192, 16384, 0};
    std::vector<HI_S32> out(3 * 4, -1);
    ASSERT_EQ(ssd_normalize(in16.data(), out.data(), scale, 2, 1, 3, 16), 0);
    // 8191, not 8192: the 1e-6 keeps the norm above 1.
    const HI_S32 want[12] = {8191, 0, -1, -1, 0, 2047, -1, -1, 4915, 1638, -1, -1};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(out[i], want[i]) << i;
    }
    // The same values in rows padded to 32 bytes give the same result.
    const std::vector<HI_S32> in32 = {4096, 0, 12288, 0, 0, 0, 0, 0, /* */ 0, 8192, 16384, 0, 0, 0, 0, 0};
    std::vector<HI_S32> out32(3 * 4, -1);
    ASSERT_EQ(ssd_normalize(in32.data(), out32.data(), scale, 2, 1, 3, 32), 0);
    EXPECT_EQ(out32, out);
}

TEST(SsdNormalize, RefusesWhatItCannotHold)
{
    const HI_FLOAT scale[1] = {1.0f};
    std::vector<HI_S32> in(16, 1), out(16, -1);
    EXPECT_EQ(ssd_normalize(in.data(), out.data(), scale, 1, 1, 3, 8), -1);  // alignment 8
    EXPECT_EQ(out[0], -1);
    // 10,000 rows of 1,000 values with their norms exceed the 40 MB working array.
    EXPECT_EQ(ssd_normalize(nullptr, nullptr, scale, 1, 10000, 1000, 16), -1);
}

}  // namespace

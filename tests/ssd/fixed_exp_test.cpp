// Fixed-point exponential of Q12 values, and the float softmax over it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "detectionCom.h"

namespace {

// The table entry for nibble k of nibble position i, built by its rule in this
// test: e^(+-k * 16^i / 4096) written to six significant digits, then read as
// a float; e^4 is written 54.5981; the positive e^96.. entries are held at
// e^80 and the negative ones past e^-96 are 0.
float RuleEntry(bool negative, int i, int k)
{
    if (!negative && i == 3 && k == 4) {
        return 54.5981f;
    }
    if (!negative && i == 4 && k >= 5) {
        return 5.54062e34f;
    }
    if (negative && i == 4 && k == 6) {
        return 2.03048e-42f;
    }
    if (negative && i == 4 && k >= 7) {
        return 0.0f;
    }
    const long double e = std::exp((negative ? -1.0L : 1.0L) * k * std::pow(16.0L, i) / 4096.0L);
    char text[64];
    std::snprintf(text, sizeof text, "%.6Lg", e);
    return std::strtof(text, nullptr);
}

TEST(SsdFixedExpQ12, EverySingleNibbleIsItsTableEntry)
{
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 16; ++k) {
            const HI_S32 x = k << (4 * i);
            EXPECT_EQ(FixedExpQ12(x), RuleEntry(false, i, k)) << "x=" << x;
            EXPECT_EQ(FixedExpQ12(-x), RuleEntry(true, i, k)) << "x=" << -x;
        }
    }
}

TEST(SsdFixedExpQ12, ValuesAndRanges)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        HI_S32 x;
        float want;
    };
    const Case cases[] = {
        {0, 1.0f},
        {1, 1.00024f},
        {4096, 2.71828f},
        {-4096, 0.367879f},
        {2048, 1.64872f},
        {-2048, 0.606531f},
        {327680, 5.54062e34f},          // 80.0
        {363409, inf},                  // about 88.72: first product past the float range
        {1048575, inf},                 // every nibble 15
        {-425869, 0.0f},                // about -103.97: first product that underflows to 0
        {-1048575, 0.0f},
        {1048576, 1.0f},                // bits 20 and above are dropped
        {-1048576, 1.0f},
        {INT_MIN, 1.0f},                // its negation is itself; the low 20 bits are 0
        {(1 << 20) + 4096, 2.71828f},   // only the low 20 bits count
        // Entries 5-15 of the last positive row are held at e^80, so a large
        // argument with small low nibbles stays finite.
        {393216, 5.54062e34f},          // 0x60000, 96.0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedExpQ12(c.x), c.want) << "x=" << c.x;
    }
    EXPECT_TRUE(std::isfinite(FixedExpQ12(363408)));
    EXPECT_GT(FixedExpQ12(-425868), 0.0f);
}

TEST(SsdFixedExpQ12, ProductOrderIsLowNibbleFirstInSinglePrecision)
{
    // 0x12345: the five entries multiplied in nibble order, each product
    // rounded to float.
    const float r0 = RuleEntry(false, 0, 5), r1 = RuleEntry(false, 1, 4), r2 = RuleEntry(false, 2, 3),
                r3 = RuleEntry(false, 3, 2), r4 = RuleEntry(false, 4, 1);
    volatile float p = r0;
    p = p * r1;
    p = p * r2;
    p = p * r3;
    p = p * r4;
    EXPECT_EQ(FixedExpQ12(0x12345), p);
}

TEST(SsdFixedExpQ12, CloseToTheExponentialOverItsRange)
{
    for (HI_S32 x = -300000; x <= 300000; x += 997) {
        const double want = std::exp(x / 4096.0);
        EXPECT_NEAR(FixedExpQ12(x) / want, 1.0, 3e-5) << "x=" << x;
    }
}

TEST(SsdSoftMax, MaximumStartsAtZero)
{
    std::vector<float> v = {-1.0f, -2.0f};
    EXPECT_EQ(SVP_NNIE_SoftMax(v.data(), 2), 0);
    // m stays 0: e^-1 and e^-2 from the negative set.
    const float e1 = 0.367879f, e2 = 0.135335f, sum = e1 + e2;
    EXPECT_EQ(v[0], e1 / sum);
    EXPECT_EQ(v[1], e2 / sum);
    EXPECT_NEAR(v[0], 0.731f, 5e-4);
    EXPECT_NEAR(v[1], 0.269f, 5e-4);
}

TEST(SsdSoftMax, ScaledDifferenceIsTruncatedTowardZero)
{
    // (-0.0001 - 0) x 4096 = -0.41 truncates to 0, so both exponentials are 1.
    std::vector<float> v = {-0.0001f, 0.0f};
    SVP_NNIE_SoftMax(v.data(), 2);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 0.5f);
}

TEST(SsdSoftMax, AllExponentialsZeroGiveNaN)
{
    std::vector<float> v = {-105.0f, -200.0f, -150.0f};
    SVP_NNIE_SoftMax(v.data(), 3);
    for (float f : v) {
        EXPECT_TRUE(std::isnan(f));
    }
}

TEST(SsdSoftMax, ArgumentsBeyondTwentyBitsWrap)
{
    // -300 x 4096 = -1,228,800 keeps only its low 20 bits (0x2C000, e^-44),
    // so it is not 0 and takes the whole mass from -105 (e^-105 is 0).
    std::vector<float> v = {-300.0f, -105.0f};
    SVP_NNIE_SoftMax(v.data(), 2);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 0.0f);
}

TEST(SsdSoftMaxInGroups, GroupsStartTwoValuesApart)
{
    // n = 2: consecutive pairs.
    std::vector<float> pairs = {1.0f, 1.0f, 0.0f, 3.0f};
    EXPECT_EQ(SoftMaxInGroups(pairs.data(), 2, 2), 0);
    EXPECT_EQ(pairs[0], 0.5f);
    EXPECT_EQ(pairs[1], 0.5f);
    EXPECT_NEAR(pairs[2], 0.0474f, 1e-4);
    EXPECT_NEAR(pairs[3], 0.9526f, 1e-4);

    // n = 3: the groups overlap in one value, which is transformed twice.
    std::vector<float> v = {0.5f, 1.0f, 2.0f, -1.0f, 0.25f};
    std::vector<float> want = v;
    SVP_NNIE_SoftMax(want.data(), 3);
    SVP_NNIE_SoftMax(want.data() + 2, 3);
    EXPECT_EQ(SoftMaxInGroups(v.data(), 3, 2), 0);
    EXPECT_EQ(v, want);

    // No groups: nothing changes.
    std::vector<float> none = {5.0f};
    EXPECT_EQ(SoftMaxInGroups(none.data(), 1, 0), 0);
    EXPECT_EQ(none[0], 5.0f);
}

}  // namespace

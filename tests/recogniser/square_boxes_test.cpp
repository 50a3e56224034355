/*
 * Checks that plate boxes are widened in place to even-sided squares that stay inside the frame,
 * and that both version getters of the recogniser agree.
 */
#include <gtest/gtest.h>

#include <list>

#include "nnie_lpr.h"

namespace {

PlateResult Box(int32_t x, int32_t y, int32_t w, int32_t h)
{
    PlateResult r{};
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    return r;
}

} // namespace

TEST(RecogniserSquareBoxes, CentredEvenAndInsideTheFrame)
{
    // The side is the longer edge, centred along the shorter one. For (1900, 1070, 50, 30) the
    // side is 50 and y becomes 1070 - 10 = 1060; the frame then limits x to 1920 - 50 = 1870 and y
    // to 1080 - 50 = 1030.
    const struct {
        PlateResult in;
        int32_t x, y, side_w, side_h;
    } cases[] = {
        {Box(100, 50, 40, 20), 100, 40, 40, 40},
        {Box(101, 51, 31, 20), 100, 44, 30, 30},      /* 51 - 5.5 truncates to 45, then even */
        {Box(1900, 1070, 50, 30), 1870, 1030, 50, 50}, /* pushed back from the right and bottom */
        {Box(-10, 5, 20, 60), 0, 4, 60, 60},           /* negative x becomes 0 */
        {Box(0, 0, 2000, 100), 0, 0, 1920, 1080},      /* larger than the frame: the whole frame */
    };
    std::list<PlateResult> list;
    for (const auto& c : cases) {
        list.push_back(c.in);
    }
    SquareBoxes(list, 1920, 1080);
    // Results are matched by position, so the call has to keep the list's order and length.
    auto it = list.begin();
    for (const auto& c : cases) {
        EXPECT_EQ(it->x, c.x) << c.in.x << "," << c.in.y;
        EXPECT_EQ(it->y, c.y) << c.in.x << "," << c.in.y;
        EXPECT_EQ(it->w, c.side_w) << c.in.x << "," << c.in.y;
        EXPECT_EQ(it->h, c.side_h) << c.in.x << "," << c.in.y;
        ++it;
    }
}

TEST(RecogniserSquareBoxes, VersionTextMatchesAlgVersion)
{
    // The inner scope ends the recogniser's life before the capture does, so output from its
    // destructor is swallowed too.
    testing::internal::CaptureStdout();
    {
        NNIE_LicensePlateRecognition rec;
        EXPECT_STREQ(rec.VersionText(), "1.1.7");
        EXPECT_STREQ(rec.VersionText(), rec.AlgVersion());
    }
    testing::internal::GetCapturedStdout();
}

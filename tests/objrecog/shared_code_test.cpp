// The person library's softmax and box printer, which are the plate
// library's code compiled into it.
#include <gtest/gtest.h>

#include <string>

#include "SvpSampleNetCom.h"
#include "share.h"

namespace {

TEST(ObjRecogSharedCode, SoftMaxUsesTheFixedPointExponential) {
    // The maximum starts at 0, so both exponentials come from the negative table.
    float v[2] = {-1.0f, -2.0f};
    EXPECT_EQ(SVP_NNIE_SoftMax(v, 2), 0);
    const float e1 = 0.367879f;
    const float e2 = 0.135335f;
    EXPECT_EQ(v[0], e1 / (e1 + e2));
    EXPECT_EQ(v[1], e2 / (e1 + e2));
    EXPECT_NEAR(v[0], 0.731f, 1e-3);

    float pairs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(SoftMaxInGroups(pairs, 2, 2), 0);
    for (float p : pairs) EXPECT_EQ(p, 0.5f);
}

TEST(ObjRecogSharedCode, DetectionPrint) {
    SVP_SAMPLE_BOX_S b;
    b.xmin = 0.0f;
    b.xmax = 5.0f;
    b.ymin = 2.0f;
    b.ymax = 3.0f;
    b.score = 1.0f;
    b.class_index = 1;
    testing::internal::CaptureStdout();
    SvpSampleDetectionPrint(&b, 1);
    SvpSampleDetectionPrint(nullptr, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "==== The 0th box's info====\n"
              "centre_x : 2.50\ncentre_y : 2.50\nwidth    : 5.00\nheight   : 1.00\nprob     : 1.00\n");
}

} // namespace

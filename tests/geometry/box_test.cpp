// Box regression, suppression, squaring and the planar scalers and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mtcnn_box.h"

namespace {

FaceInfo box(float x1, float y1, float x2, float y2, float score = 0.0f) {
    FaceInfo f{};
    f.x1 = x1;
    f.y1 = y1;
    f.x2 = x2;
    f.y2 = y2;
    f.score = score;
    return f;
}

// A planar image of `planes` planes with row padding, every padding byte set
// to a sentinel so that writes outside the pixels show.
struct Planar {
    int w, h, stride, planes;
    std::vector<unsigned char> data;
    Planar(int w_, int h_, int stride_, int planes_, unsigned char fill = 0xEE)
        : w(w_), h(h_), stride(stride_), planes(planes_), data(size_t(stride_) * h_ * planes_, fill) {}
    unsigned char& at(int c, int y, int x) { return data[size_t(c) * stride * h + size_t(y) * stride + x]; }
};

} // namespace

TEST(GeometryRound, FloatToShortRoundsHalfAwayAndClamps) {
    struct Case {
        float in;
        short out;
    } cases[] = {
        {2.5f, 3},       {-2.5f, -3},       {40000.0f, 32767}, {-40000.0f, -32768},  {0.49f, 0},
        {-0.49f, 0},     {2047.5f, 2048},   {1e30f, 32767},    {-1e30f, -32768},     {32766.6f, 32767},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_float_to_short(c.in), c.out) << c.in;
    }
}

TEST(GeometryResize, ScaleOneCopiesButRepeatsLastRowAndColumn) {
    Planar src(5, 4, 16, 3);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) src.at(c, y, x) = static_cast<unsigned char>(c * 60 + y * 10 + x * 3 + 1);
    Planar dst(5, 4, 16, 3);
    my_resize_image(5, 4, 3, src.data.data(), 16, 5, 4, 3, dst.data.data(), 16);
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (x >= 5) {
                    EXPECT_EQ(dst.at(c, y, x), 0xEE) << "padding written at " << c << "," << y << "," << x;
                    continue;
                }
                const int sy = y < 3 ? y : 2;
                const int sx = x < 4 ? x : 3;
                EXPECT_EQ(dst.at(c, y, x), src.at(c, sy, sx)) << c << "," << y << "," << x;
            }
        }
    }
}

TEST(GeometryResize, HalvingTruncatesTheAverage) {
    unsigned char src[4] = {1, 2, 3, 4};
    unsigned char dst[1] = {0};
    my_resize_image(2, 2, 1, src, 2, 1, 1, 1, dst, 1);
    EXPECT_EQ(dst[0], 2);  // 2.5 truncated
}

TEST(GeometryResize, DoublingKeepsVerticalFractionButClampsColumns) {
    // Rows: a negative position keeps its fraction (1:3 and 3:1 mixes of rows
    // 0 and 1); columns: left of 0 and at or past the last column use column 0.
    unsigned char src[4] = {0, 64, 128, 255};
    unsigned char dst[16];
    my_resize_image(2, 2, 1, src, 2, 4, 4, 1, dst, 4);
    const unsigned char expected[16] = {96, 123, 179, 96, 32, 51, 91, 32, 96, 123, 179, 96, 32, 51, 91, 32};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dst[i], expected[i]) << "pixel " << i;
}

TEST(GeometryResize, RefusesSourcesBelowTwoByTwo) {
    unsigned char src[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    std::vector<unsigned char> dst(64, 0xEE);
    my_resize_image(1, 8, 1, src, 1, 8, 8, 1, dst.data(), 8);  // one column
    my_resize_image(8, 1, 1, src, 8, 8, 8, 1, dst.data(), 8);  // one row
    my_resize_image(0, 0, 1, src, 0, 8, 8, 1, dst.data(), 8);
    for (unsigned char b : dst) EXPECT_EQ(b, 0xEE);
}

TEST(GeometryBoxRegress, StageThreeUsesInclusiveSizeAndKeepsCorners) {
    FaceInfo b = box(0, 0, 100, 40, 0.7f);
    b.reg[0] = 0.1f;
    b.reg[3] = -0.1f;
    for (int k = 0; k < 4; ++k) {
        b.px[k] = 10.0f + k;
        b.py[k] = 20.0f + k;
    }
    const std::vector<FaceInfo> in{b, box(5, 5, 9, 9)};

    const std::vector<FaceInfo> s3 = BoxRegress(in, 3);
    ASSERT_EQ(s3.size(), 2u);
    EXPECT_FLOAT_EQ(s3[0].x1, 10.1f);
    EXPECT_FLOAT_EQ(s3[0].y1, 0.0f);
    EXPECT_FLOAT_EQ(s3[0].x2, 100.0f);
    EXPECT_FLOAT_EQ(s3[0].y2, 35.9f);
    EXPECT_FLOAT_EQ(s3[0].score, 0.7f);
    EXPECT_FLOAT_EQ(s3[0].reg[0], 0.1f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s3[0].px[k], 10.0f + k);
        EXPECT_EQ(s3[0].py[k], 20.0f + k);
    }
    EXPECT_EQ(s3[1].x1, 5.0f);  // order kept, no regression
    EXPECT_EQ(s3[1].x2, 9.0f);

    const std::vector<FaceInfo> s1 = BoxRegress(in, 1);
    EXPECT_FLOAT_EQ(s1[0].x1, 10.0f);
    EXPECT_FLOAT_EQ(s1[0].y2, 36.0f);
    for (int stage : {1, 2}) {
        const std::vector<FaceInfo> r = BoxRegress(in, stage);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r[0].px[k], 0.0f) << "stage " << stage;
            EXPECT_EQ(r[0].py[k], 0.0f) << "stage " << stage;
        }
    }
    EXPECT_FLOAT_EQ(BoxRegress(in, 2)[0].x1, 10.1f);  // every stage but 1 adds one
}

TEST(GeometryCrop, CopiesRectangleOfEveryPlaneAndNothingElse) {
    hiSVP_BLOB_S sb{};
    Planar src(10, 6, 16, 3, 0);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) src.at(c, y, x) = static_cast<unsigned char>(100 * c + 10 * y + x);
    sb.enType = SVP_BLOB_TYPE_U8;
    sb.u32Num = 1;
    sb.u32Chn = 3;
    sb.u32Width = 10;
    sb.u32Height = 6;
    sb.u32Stride = 16;
    sb.u64VirAddr = reinterpret_cast<uintptr_t>(src.data.data());

    Planar dst(8, 5, 16, 3, 0xEE);
    hiSVP_BLOB_S db = sb;
    db.u32Width = 8;
    db.u32Height = 5;
    db.u64VirAddr = reinterpret_cast<uintptr_t>(dst.data.data());

    // Rows 2..4, columns 3..7 of the source to row 1, column 2 of the destination.
    EXPECT_EQ(getCropImageWithZeroBorder(&sb, 2, 5, 3, 8, 1, 99, 2, 99, &db), 0);
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool inside = y >= 1 && y < 4 && x >= 2 && x < 7;
                const int want = inside ? 100 * c + 10 * (y - 1 + 2) + (x - 2 + 3) : 0xEE;
                EXPECT_EQ(dst.at(c, y, x), want) << c << "," << y << "," << x;
            }
        }
    }

    const std::vector<unsigned char> before = dst.data;
    EXPECT_EQ(getCropImageWithZeroBorder(&sb, 3, 3, 0, 5, 0, 0, 0, 0, &db), 0);  // no rows
    // Rectangles that would read past the source or write past the destination.
    EXPECT_EQ(getCropImageWithZeroBorder(&sb, 0, 7, 0, 5, 0, 0, 0, 0, &db), 0);
    EXPECT_EQ(getCropImageWithZeroBorder(&sb, 0, 2, 5, 11, 0, 0, 0, 0, &db), 0);
    EXPECT_EQ(getCropImageWithZeroBorder(&sb, 0, 2, 0, 5, 4, 0, 0, 0, &db), 0);
    EXPECT_EQ(getCropImageWithZeroBorder(&sb, 0, 2, 0, 5, 0, 0, 4, 0, &db), 0);
    EXPECT_EQ(getCropImageWithZeroBorder(&sb, 0, 2, 6, 5, 0, 0, 0, 0, &db), 0);  // reversed columns
    EXPECT_EQ(dst.data, before);
}

TEST(GeometryNms, UnionAndMinimumModes) {
    // Overlap 100 of areas 100 and 200: 0.5 over the union, 1 over the smaller.
    const std::vector<FaceInfo> two{box(0, 0, 9, 19, 0.6f), box(0, 0, 9, 9, 0.9f)};
    std::vector<FaceInfo> in = two;
    std::vector<FaceInfo> u = NonMaximumSuppression(in, 0.5f, 'u');
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0].score, 0.9f);  // highest first
    EXPECT_EQ(in[0].score, 0.9f); // the caller's list is sorted too

    in = two;
    std::vector<FaceInfo> m = NonMaximumSuppression(in, 0.5f, 'm');
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].score, 0.9f);

    in = two;
    EXPECT_EQ(NonMaximumSuppression(in, 0.0f, 'x').size(), 2u);  // unknown mode suppresses nothing

    // Boxes that only touch (overlap width 0) are never compared.
    in = {box(0, 0, 9, 9, 0.9f), box(10, 0, 19, 9, 0.8f)};
    EXPECT_EQ(NonMaximumSuppression(in, 0.0f, 'm').size(), 2u);
}

TEST(GeometryNms, TracesTheKeptCountAtIndex32) {
    std::vector<FaceInfo> in;
    for (int i = 0; i < 34; ++i) in.push_back(box(20.0f * i, 0, 20.0f * i + 9, 9, 1.0f - 0.01f * i));
    testing::internal::CaptureStdout();
    EXPECT_EQ(NonMaximumSuppression(in, 0.5f, 'u').size(), 34u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bboxes_nms size:32\n");

    // No trace when box 32 was suppressed.
    in.clear();
    for (int i = 0; i < 34; ++i) in.push_back(box(0, 0, 9, 9, 1.0f - 0.01f * i));
    testing::internal::CaptureStdout();
    EXPECT_EQ(NonMaximumSuppression(in, 0.5f, 'u').size(), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(GeometrySquare, GrowsTheShorterSideAroundTheCentreAndTruncates) {
    std::vector<FaceInfo> b{box(-5, 10, 20, 30), box(0, 0, 10, 31), box(1.5f, 2.5f, 11.5f, 12.5f)};
    Bbox2Square(b);
    EXPECT_EQ(b[0].x1, -5.0f);
    EXPECT_EQ(b[0].y1, 7.0f);  // 7.5 truncated
    EXPECT_EQ(b[0].x2, 20.0f);
    EXPECT_EQ(b[0].y2, 32.0f);  // 32.5 truncated
    EXPECT_EQ(b[1].x1, -10.0f);  // -10.5 truncated toward zero
    EXPECT_EQ(b[1].y1, 0.0f);
    EXPECT_EQ(b[1].x2, 20.0f);   // -10.5 + 31
    EXPECT_EQ(b[1].y2, 31.0f);
    EXPECT_EQ(b[2].x1, 1.0f);    // equal sides: only the truncation
    EXPECT_EQ(b[2].x2, 11.0f);
}

TEST(GeometrySquare, TruncatesEveryEdgeAsTheIntRoundTripDoes) {
    // Equal sides: every edge of box(v, v, v, v) is v truncated, bit for bit
    // what (float)(int)v gives, the sign of a zero included.
    const float values[] = {-1.5f,  -1.0f,   -0.999f, -0.5f, -0.0f,        0.0f,          0.25f,
                            0.999f, 1.0f,    7.75f,   -7.75f, 2147483520.0f, -2147483648.0f};
    for (float v : values) {
        std::vector<FaceInfo> b{box(v, v, v, v)};
        Bbox2Square(b);
        const float want = static_cast<float>(static_cast<int>(v));
        for (float edge : {b[0].x1, b[0].y1, b[0].x2, b[0].y2}) {
            EXPECT_EQ(edge, want) << v;
            EXPECT_EQ(std::signbit(edge), std::signbit(want)) << v;
        }
    }
    // A corner moved into (-1, 0) by the squaring: +0.0, not -0.0.
    std::vector<FaceInfo> b{box(-0.75f, 0.0f, 10.0f, 10.0f)};
    Bbox2Square(b);
    EXPECT_EQ(b[0].x1, 0.0f);
    EXPECT_FALSE(std::signbit(b[0].x1));
    EXPECT_EQ(b[0].y1, 0.0f);
    EXPECT_FALSE(std::signbit(b[0].y1));  // -0.375 truncated
    EXPECT_EQ(b[0].x2, 10.0f);
    EXPECT_EQ(b[0].y2, 10.0f);
}

TEST(GeometryResizeImage, CopiesAtEqualSizeAndSamplesCornerAligned) {
    Planar src(4, 4, 8, 2, 0);
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) src.at(c, y, x) = static_cast<unsigned char>(c * 100 + y * 8 + x);
    Planar same(4, 4, 8, 2, 0xEE);
    resize_image(4, 4, 2, src.data.data(), 8, 4, 4, 2, same.data.data(), 8);
    EXPECT_EQ(same.data, src.data);  // whole planes, padding included

    // Halving picks the even pixels: no half-pixel offset.
    Planar half(2, 2, 2, 2, 0xEE);
    resize_image(4, 4, 2, src.data.data(), 8, 2, 2, 2, half.data.data(), 2);
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(half.at(c, y, x), src.at(c, 2 * y, 2 * x));

    // 4 -> 3 across: x = 1 samples 1.333 (between pixels 1 and 2), exact row 0.
    Planar three(3, 4, 3, 1, 0xEE);
    resize_image(4, 4, 1, src.data.data(), 8, 3, 4, 1, three.data.data(), 3);
    EXPECT_EQ(three.at(0, 0, 0), 0);
    EXPECT_EQ(three.at(0, 0, 1), 1);  // 1.333 truncated
    EXPECT_EQ(three.at(0, 0, 2), 2);  // 2.666 truncated

    // More destination planes than the source has: only the source's are
    // scaled (the source buffer is exactly one plane).
    std::vector<unsigned char> one(4 * 4, 50);
    Planar more(2, 2, 2, 3, 0xEE);
    resize_image(4, 4, 1, one.data(), 4, 2, 2, 3, more.data.data(), 2);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(more.at(c, y, x), c == 0 ? 50 : 0xEE);
}

TEST(GeometryCutBorder, CopiesThreeBytePixelsTightly) {
    std::vector<char> src(6 * 4 * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<char>(i);
    std::vector<char> dst(2 * 3 * 3 + 1, 0x55);
    copy_cut_border(src.data(), 6, 4, dst.data(), 3, 1, 2, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(dst[(i * 2 + j) * 3 + k], src[((1 + i) * 6 + 3 + j) * 3 + k]);
    EXPECT_EQ(dst.back(), 0x55);
}

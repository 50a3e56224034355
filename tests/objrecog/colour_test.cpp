// The clothing colour vote: RGB-to-HSV, the class of single pixels, the
// band vote with its shares, ties and threshold, and margins.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nnie_objrecognition.h"

namespace {

// Checks the colour path in three stages: RGB2HSV alone, then the code of one pixel through
// judge_color_son, then whole images through VoteColor and judge_color. Px carries a colour in
// red, green, blue order, and Image writes it into the planes of a blob that the vote reads. Both
// vote tests paint samples on a grid of every fourth row and column inside margins of 56, so the
// expected counts depend on that grid. VoteColor reports the leading code and its share, and
// judge_color puts a code and a confidence into a RecogResult.
struct Px {
    int r, g, b;
};

int32_t classify(Px p) { return judge_color_son(RGB2HSV(RGB{p.r, p.g, p.b}), colour_hsv_table); }

// Hue is in half degrees, 0 to 180, while s and v run to 255: blue at 240 degrees comes out as
// 120. Greys have no spread between channels, so both h and s must be 0.
TEST(ObjRecogColour, RGB2HSVValues) {
    struct Case {
        Px in;
        float h, s, v;
    };
    const Case cases[] = {{{0, 0, 0}, 0, 0, 0},         {{255, 255, 255}, 0, 0, 255}, {{0, 0, 255}, 120, 255, 255},
                          {{255, 255, 0}, 30, 255, 255}, {{128, 128, 128}, 0, 0, 128}, {{0, 255, 0}, 60, 255, 255}};
    for (const Case& c : cases) {
        const HSV hsv = RGB2HSV(RGB{c.in.r, c.in.g, c.in.b});
        EXPECT_FLOAT_EQ(hsv.h, c.h) << c.in.r << "," << c.in.g << "," << c.in.b;
        EXPECT_FLOAT_EQ(hsv.s, c.s);
        EXPECT_FLOAT_EQ(hsv.v, c.v);
    }
    // A red maximum with more blue than green gives a negative angle that has to wrap: 60 * (0 -
    // 50) / 255 = -11.765 degrees, plus 360 is 348.235, and half of that is 174.1176.
    EXPECT_NEAR(RGB2HSV(RGB{255, 0, 50}).h, 174.1176f, 1e-4f);
    // v is the largest channel exactly, for every value.
    for (int m = 0; m < 256; ++m) EXPECT_EQ(RGB2HSV(RGB{m / 3, m, m / 2}).v, static_cast<float>(m)) << m;
}

TEST(ObjRecogColour, ClassOfSinglePixels) {
    struct Case {
        Px in;
        int32_t code;
    };
    // Besides one clear example per code, the greys pin the limits of v: 46 is still 1 and 47 is
    // 2, 220 is still 2 and 221 is 3. Code 0 means that no class takes the pixel. The last two
    // cases are full-saturation colours with hues of about 10.5 and 155.5, which lie in gaps
    // between the coloured classes.
    const Case cases[] = {{{255, 0, 0}, 4},     {{255, 0, 50}, 4},      {{0, 0, 0}, 1},       {{128, 128, 128}, 2},
                          {{255, 255, 255}, 3}, {{255, 128, 0}, 5},     {{255, 255, 0}, 6},   {{0, 255, 0}, 7},
                          {{0, 0, 255}, 8},     {{0, 255, 255}, 9},     {{128, 0, 255}, 10},  {{200, 180, 170}, 0},
                          {{46, 46, 46}, 1},    {{47, 47, 47}, 2},      {{220, 220, 220}, 2}, {{221, 221, 221}, 3},
                          {{255, 89, 0}, 0},    {{255, 0, 208}, 0}};
    for (const Case& c : cases) EXPECT_EQ(classify(c.in), c.code) << c.in.r << "," << c.in.g << "," << c.in.b;
}

// A three-plane U8 image in host memory (planes blue, green, red).
class Image {
public:
    // The stride is the width rounded up to a multiple of 16, so 224 stays 224 and 100 would
    // become 112. data_ is sized from stride_, which works because stride_ is declared before it.
    // The buffer starts at zero, so pixels that are not set are black.
    Image(uint32_t w, uint32_t h) : w_(w), h_(h), stride_((w + 15u) & ~15u), data_(3u * stride_ * h, 0) {
        memset(&blob_, 0, sizeof(blob_));
        blob_.enType = SVP_BLOB_TYPE_U8;
        blob_.u32Num = 1;
        blob_.u32Chn = 3;
        blob_.u32Width = w;
        blob_.u32Height = h;
        blob_.u32Stride = stride_;
        // The blob borrows the vector's buffer, so it is usable only while this Image lives.
        blob_.u64VirAddr = reinterpret_cast<uintptr_t>(data_.data());
    }
    // Needs x < width and y < height, as nothing is checked here. In a 224 x 224 image, pixel (56,
    // 56) has blue at 56 * 224 + 56 = 12600, green one plane of 50176 bytes later at 62776, and
    // red at 112952.
    void set(uint32_t x, uint32_t y, Px p) {
        const size_t at = static_cast<size_t>(y) * stride_ + x;
        const size_t plane = static_cast<size_t>(stride_) * h_;
        data_[at] = static_cast<uint8_t>(p.b);
        data_[plane + at] = static_cast<uint8_t>(p.g);
        data_[2 * plane + at] = static_cast<uint8_t>(p.r);
    }
    void fill(uint32_t y0, uint32_t y1, Px p) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < w_; ++x) set(x, y, p);
    }
    hiSVP_BLOB_S* blob() { return &blob_; }

private:
    uint32_t w_, h_, stride_;
    std::vector<uint8_t> data_;
    hiSVP_BLOB_S blob_;
};

// The share is a whole percentage, rounded down: 200 of 392 is 51.02, giving 51, and 157 is 40.05,
// which just reaches the threshold of 40. With 156 it is 39.79, so the code falls to 0 and the
// confidence is 61, which is 100 - 39.
TEST(ObjRecogColour, BandSharesAgainstTheThreshold) {
    struct Case {
        int votes;
        int32_t code, conf;
    };
    // 392 votes per band; the rest of the band is split so that no other code reaches the count.
    const Case cases[] = {{392, 8, 100}, {200, 8, 51}, {157, 8, 40}, {156, 0, 61}};
    for (const Case& c : cases) {
        Image img(224, 224);
        img.fill(0, 224, Px{255, 255, 0});  // yellow everywhere
        // Split the non-blue votes between yellow, green and red.
        int done = 0;
        // 14 rows times 28 columns make the 392 votes of the upper band. The lower band is not
        // touched and stays yellow, hence code 6 at 100 in every case.
        for (uint32_t y = 56; y < 112; y += 4)
            for (uint32_t x = 56; x < 168; x += 4, ++done) {
                const Px other = done % 3 == 0 ? Px{255, 255, 0} : (done % 3 == 1 ? Px{0, 255, 0} : Px{255, 0, 0});
                img.set(x, y, done < c.votes ? Px{0, 0, 255} : other);
            }
        const ColourVote v = VoteColor(img.blob(), colour_hsv_table, 56, 56);
        EXPECT_EQ(v.lower_code, 6);
        EXPECT_EQ(v.lower_share, 100);

        RecogResult r;
        memset(&r, 0, sizeof(r));
        testing::internal::CaptureStdout();
        {
            // The inner block destroys the recogniser before the captured text is read, because
            // the expected line is printed by its destructor. No Init is needed for judge_color.
            NNIE_ObjRecognition rec(IObjRecognition::RECOG_MODE_80020001);
            rec.judge_color(img.blob(), 56, 56, r);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "~~IObjRecognition\n");
        EXPECT_EQ(r.upper_color.value, c.code) << c.votes;
        EXPECT_EQ(r.upper_color.confidence, c.conf) << c.votes;
        EXPECT_EQ(r.lower_color.value, 6);
    }
}

TEST(ObjRecogColour, TiesGoToTheLowerCodeAndEmptyBandsToZero) {
    Image img(224, 224);
    int done = 0;
    // Blue is the first sample and green the second, so a rule that kept the first colour seen
    // would report 8 instead of 7.
    for (uint32_t y = 56; y < 112; y += 4)
        for (uint32_t x = 56; x < 168; x += 4, ++done) img.set(x, y, done % 2 ? Px{0, 255, 0} : Px{0, 0, 255});
    const ColourVote v = VoteColor(img.blob(), colour_hsv_table, 56, 56);
    EXPECT_EQ(v.upper_code, 7);  // green (7) and blue (8) tie at 196
    EXPECT_EQ(v.upper_share, 50);

    // Margins that leave no pixel, and margins beyond the image, count nothing.
    const int32_t margins[][2] = {{112, 56}, {56, 112}, {300, 10}, {10, 300}, {-1, 10}, {10, -1}};
    // A margin of 112 on both sides of 224 leaves 224 - 2 * 112 = 0 pixels. The image still holds
    // votes from above, so a margin that was wrongly accepted could show up as a code other than
    // 0.
    for (const auto& m : margins) {
        const ColourVote e = VoteColor(img.blob(), colour_hsv_table, m[0], m[1]);
        EXPECT_EQ(e.upper_code, 0) << m[0] << "," << m[1];
        EXPECT_EQ(e.upper_share, 0);
    }
    // The lower band on a 224 x 224 image: rows 112 .. 164, 392 votes.
    img.fill(110, 224, Px{128, 0, 255});
    const ColourVote lower = VoteColor(img.blob(), colour_hsv_table, 56, 56);
    EXPECT_EQ(lower.lower_code, 10);
    EXPECT_EQ(lower.lower_share, 100);
}

} // namespace

// The plate colour vote: pixel classes, the vote with its exclusions, the
// channel modes and the second decision by mode.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "pinned_hash.h"
#include "plate_color.h"

namespace {

struct Px {
    int r, g, b;
};

// A 168 x 56 plate image (planes blue, green, red) in host memory.
class Plate {
public:
    explicit Plate(Px fill, uint32_t w = 168, uint32_t h = 56)
        : w_(w), h_(h), stride_((w + 15u) & ~15u), data_(3u * stride_ * h, 0) {
        memset(&blob_, 0, sizeof(blob_));
        blob_.enType = SVP_BLOB_TYPE_U8;
        blob_.u32Num = 1;
        blob_.u32Chn = 3;
        blob_.u32Width = w;
        blob_.u32Height = h;
        blob_.u32Stride = stride_;
        blob_.u64VirAddr = reinterpret_cast<uintptr_t>(data_.data());
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) set(x, y, fill);
    }
    void set(uint32_t x, uint32_t y, Px p) {
        const size_t at = static_cast<size_t>(y) * stride_ + x;
        const size_t plane = static_cast<size_t>(stride_) * h_;
        data_[at] = static_cast<uint8_t>(p.b);
        data_[plane + at] = static_cast<uint8_t>(p.g);
        data_[2 * plane + at] = static_cast<uint8_t>(p.r);
    }
    const hiSVP_BLOB_S* blob() const { return &blob_; }

private:
    uint32_t w_, h_, stride_;
    std::vector<uint8_t> data_;
    hiSVP_BLOB_S blob_;
};

int cls(Px p) { return judge_color_son(RGB2HSV(RGB{p.r, p.g, p.b}), plate_hsv_table); }

TEST(PlateColour, ClassOfSinglePixels) {
    struct Case {
        Px in;
        int code;
    };
    const Case cases[] = {{{0, 0, 0}, black},     {{255, 255, 255}, white}, {{128, 128, 128}, blue},
                          {{255, 128, 0}, orange}, {{0, 128, 0}, green},     {{255, 0, 50}, red},
                          {{30, 30, 40}, black},   {{255, 255, 0}, yellow},  {{0, 0, 255}, blue}};
    for (const Case& c : cases) EXPECT_EQ(cls(c.in), c.code) << c.in.r << "," << c.in.g << "," << c.in.b;
}

TEST(PlateColour, JudgePlateColourByMode) {
    struct Case {
        Px fill;
        int mode;
        COLOR colour, second;
    };
    const Case cases[] = {
        {{255, 0, 0}, 0, black, white},   // red vote; modes (255, 0, 0): black and yellow tie, black first
        {{0, 0, 255}, 0, blue, white},    {{0, 0, 255}, 4, blue, white},   {{255, 0, 0}, 1, red, white},
        {{255, 255, 0}, 0, yellow, black}, {{255, 255, 255}, 0, white, black}, {{0, 128, 0}, 0, green, white},
        {{255, 128, 0}, 0, orange, black}, {{0, 0, 0}, 4, black, white},    {{1, 2, 3}, 3, unknown, unknown},
    };
    for (const Case& c : cases) {
        Plate plate(c.fill);
        const std::vector<COLOR> got = judge_plate_color(plate.blob(), 4, nullptr, 0, c.mode);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], c.colour) << c.fill.r << "," << c.fill.g << "," << c.fill.b << " mode " << c.mode;
        EXPECT_EQ(got[1], c.second);
    }
    // Mode 4 decides a blue vote again: a grey plate votes blue (no row
    // matches) and its channel modes (128, 128, 128) are nearest to white.
    Plate grey(Px{128, 128, 128});
    EXPECT_EQ(judge_plate_color(grey.blob(), 4, nullptr, 0, 4)[0], white);
    EXPECT_EQ(judge_plate_color(grey.blob(), 4, nullptr, 0, 0)[0], blue);
}

TEST(PlateColour, CharacterBoxesAreLeftOutExceptTheirEdges) {
    // White plate; the character box (10, 10, 140, 30) holds black characters.
    Plate plate(Px{255, 255, 255});
    for (uint32_t y = 10; y <= 40; ++y)
        for (uint32_t x = 10; x <= 150; ++x) plate.set(x, y, Px{0, 0, 0});
    const PlateColorRect rect = {10, 10, 140, 30};
    // Strictly inside is skipped; the black edge rows and columns still count,
    // but the white background outvotes them.
    EXPECT_EQ(VoteColor(plate.blob(), &rect, plate_hsv_table, 4, 1), white);
    EXPECT_EQ(VoteColor(plate.blob(), &rect, plate_hsv_table, 4, 0), black);

    // Only the edge pixels of a box count: a box whose inside covers the whole
    // grid but one sampled edge row.
    Plate edge(Px{0, 0, 255});
    for (uint32_t x = 0; x < 168; ++x) edge.set(x, 4, Px{255, 255, 255});
    const PlateColorRect all = {0, 4, 200, 100};
    EXPECT_EQ(VoteColor(edge.blob(), &all, plate_hsv_table, 4, 1), white);

    // Channel modes skip the same pixels.
    const RGB m = VoteRGBMode(plate.blob(), 4, &rect, 1);
    EXPECT_EQ(m.r, 255);
    EXPECT_EQ(m.g, 255);
    EXPECT_EQ(m.b, 255);
}

TEST(PlateColour, EmptyGridsAndNearestReference) {
    Plate plate(Px{0, 0, 255});
    // A margin that leaves no pixel, or reaches beyond the image, votes 0.
    for (unsigned margin : {28u, 84u, 100u, 0xFFFFFFF0u}) {
        EXPECT_EQ(VoteColor(plate.blob(), nullptr, plate_hsv_table, margin, 0), 0) << margin;
        const RGB m = VoteRGBMode(plate.blob(), margin, nullptr, 0);
        EXPECT_EQ(m.r + m.g + m.b, 0) << margin;
    }
    EXPECT_EQ(NearestRefColor(0, 0, 0), black);
    EXPECT_EQ(NearestRefColor(250, 250, 250), white);
    EXPECT_EQ(NearestRefColor(200, 200, 30), yellow);
    EXPECT_EQ(NearestRefColor(20, 20, 200), blue);
    EXPECT_EQ(NearestRefColor(255, 0, 0), black);  // black and yellow equally near: the first wins
}

TEST(PlateColour, TracingVoteInRectangle) {
    Plate plate(Px{255, 255, 0});
    plate.set(5, 5, Px{0, 0, 0});
    const PlateColorRect rect = {4, 4, 2, 2};
    testing::internal::CaptureStdout();
    const int got = VoteColorInRect(plate.blob(), rect, yellow, plate_hsv_table);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, black);  // yellow is not counted
    EXPECT_EQ(out.substr(0, 8), "4\n4\n4\n0\n");
    EXPECT_NE(out.find("*********count_color[0]:1***********\n"), std::string::npos);
    EXPECT_NE(out.find("*********count_color[4]:0***********\n"), std::string::npos);
    // A rectangle reaching past the image reads only its part inside.
    testing::internal::CaptureStdout();
    EXPECT_EQ(VoteColorInRect(plate.blob(), PlateColorRect{160, 50, 100, 100}, -1, plate_hsv_table), yellow);
    (void)testing::internal::GetCapturedStdout();
}

// Every colour of the 8-bit cube and a few integers outside it: the three
// results of each conversion pinned by hash.
TEST(PlateColour, ConversionOfEveryColourIsPinned) {
    PinnedHash hash;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const HSV p = RGB2HSV(RGB{r, g, b});
                hash.Add(p.h);
                hash.Add(p.s);
                hash.Add(p.v);
            }
        }
    }
    const int outside[] = {-1, 256, 300, -255, 1000, 65535, INT_MAX / 2};
    for (int a : outside) {
        for (int k : {0, 1, 128, 255}) {
            for (const RGB& c : {RGB{a, k, 255 - k}, RGB{k, a, 7}, RGB{200, 13, a}, RGB{a, a, k}}) {
                const HSV p = RGB2HSV(c);
                hash.Add(p.h);
                hash.Add(p.s);
                hash.Add(p.v);
            }
        }
    }
    EXPECT_EQ(hash.value(), 0x693cd546414cf60aull);
}

// The row conversion gives what the pixel conversion gives, for every colour
// of the cube at step 1 (the widest vector code) and at step 3 (the other
// one), with row lengths that leave tails of every size.
TEST(PlateColour, RowConversionEqualsThePixelConversion) {
    const size_t kRow = 256 + 13;
    std::vector<uint8_t> r(3 * kRow), g(3 * kRow), b(3 * kRow);
    std::vector<HSV> got(kRow);
    size_t mismatches = 0;
    for (int rv = 0; rv < 256; ++rv) {
        for (int gv = 0; gv < 256; ++gv) {
            for (size_t x = 0; x < 3 * kRow; ++x) {
                r[x] = static_cast<uint8_t>(rv);
                g[x] = static_cast<uint8_t>(gv);
                b[x] = static_cast<uint8_t>((x + static_cast<size_t>(rv) * 7) % 256);
            }
            for (size_t step : {size_t{1}, size_t{3}}) {
                const size_t n = kRow - static_cast<size_t>(gv % 16);
                RGB2HSVRow(r.data(), g.data(), b.data(), step, n, got.data());
                for (size_t x = 0; x < n; ++x) {
                    const HSV want = RGB2HSV(RGB{r[x * step], g[x * step], b[x * step]});
                    mismatches += std::memcmp(&got[x], &want, sizeof want) != 0;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // The quotient the vector code divides for equals the table's.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(static_cast<float>(c) / 255.0f, static_cast<float>(static_cast<double>(c) / 255)) << c;
}

// Plates of random patches of a few colours with noise, random character
// boxes and every mode: the colour codes and the channel modes pinned by hash.
TEST(PlateColour, VotesOverRandomPlatesArePinned) {
    std::mt19937 rng(77);
    const Px palette[] = {{20, 60, 170}, {230, 220, 40}, {250, 250, 250}, {10, 10, 10}, {200, 30, 40}, {40, 160, 60}};
    PinnedHash hash;
    for (int t = 0; t < 24; ++t) {
        Plate plate(palette[rng() % 6]);
        for (int patch = 0; patch < 6; ++patch) {
            const Px base = palette[rng() % 6];
            const uint32_t x0 = rng() % 168, y0 = rng() % 56, w = 5 + rng() % 60, h = 3 + rng() % 30;
            for (uint32_t y = y0; y < y0 + h && y < 56; ++y)
                for (uint32_t x = x0; x < x0 + w && x < 168; ++x) {
                    const int n = static_cast<int>(rng() % 41) - 20;
                    auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
                    plate.set(x, y, Px{clamp(base.r + n), clamp(base.g - n), clamp(base.b + n / 2)});
                }
        }
        PlateColorRect rects[10];
        const int n = static_cast<int>(rng() % 11);
        for (int k = 0; k < n; ++k)
            rects[k] = PlateColorRect{static_cast<int32_t>(rng() % 160), static_cast<int32_t>(rng() % 50),
                                      static_cast<int32_t>(rng() % 30), static_cast<int32_t>(rng() % 50)};
        const unsigned margin = rng() % 9;
        for (int mode : {0, 1, 3, 4}) {
            for (COLOR c : judge_plate_color(plate.blob(), margin, rects, n, mode)) hash.Add(static_cast<int>(c));
        }
        hash.Add(VoteColor(plate.blob(), rects, plate_hsv_table, margin, n));
        const RGB m = VoteRGBMode(plate.blob(), margin, rects, n);
        hash.Add(m.r);
        hash.Add(m.g);
        hash.Add(m.b);
    }
    EXPECT_EQ(hash.value(), 0x6c44cf07cae3c942ull);
}

} // namespace

// Text-file dumps and the drawing aids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "debug_utils.h"
#include "tools/temp_dir.h"

namespace {

// Compares text dumps byte for byte and reads them back, then checks the drawing calls pixel by
// pixel on small images in memory. The file tests share this fixture, which gives each of them its
// own directory, so no test depends on files left by another. The drawing tests need no directory:
// they fill an image with sentinel bytes, draw on it, and look at which bytes changed. Buffers for
// the readers likewise start with known values, so that a write past the requested count shows up.
class DebugText : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. Without it, an empty path would make
    // file("a.txt") name "/a.txt" in the root directory.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

TEST_F(DebugText, WritersUseTheirFormatsAndEndWithoutSeparator) {
    const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
    const float fl[] = {1.5f, 2.0f};
    write_floats_text(a, fl, 2);
    EXPECT_EQ(slurp(a), "1.500000\n2.000000");

    const float in[] = {1.9f, -1.9f, 3.0f};
    write_ints_text(b, in, 3);
    EXPECT_EQ(slurp(b), "1 -1 3");

    // A value beyond the int range or NaN must not reach an undefined conversion.
    const float wild[] = {3e9f, NAN};
    // The expected text clamps 3e9 to the largest 32-bit int and turns NaN into 0.
    write_ints_text(b, wild, 2);
    EXPECT_EQ(slurp(b), "2147483647 0");
}

TEST_F(DebugText, ArrayWriterTypes) {
    const unsigned char u8[] = {0, 255, 7};
    const int32_t s32[] = {-5, 70000, 1};
    const float f32[] = {0.25f, -1.0f, 3.0f};
    struct Case {
        int type;
        const void* data;
        const char* expected;
    } cases[] = {
        {0, u8, "0\n255\n7"},
        {1, s32, "-5\n70000\n1"},
        {2, f32, "0.250000\n-1.000000\n3.000000"},
        {3, f32, ""},
        {-1, f32, ""},
    };
    for (const Case& c : cases) {
        // Adding 1 keeps type -1 out of the name and gives each case its own file (arr0 to arr4),
        // so the existence check below can only be met by this case's call. The unknown types 3
        // and -1 must still create the file, but leave it empty.
        const std::string p = dir.file("arr" + std::to_string(c.type + 1) + ".txt");
        write_array_text(p, c.data, 3, c.type);
        EXPECT_TRUE(std::filesystem::exists(p)) << c.type;
        EXPECT_EQ(slurp(p), c.expected) << "type " << c.type;
    }
}

TEST_F(DebugText, NothingToWriteLeavesAnEmptyFileAndAMissingFolderIsHarmless) {
    const float v[] = {1.0f};
    const std::string p = dir.file("empty.txt");
    write_floats_text(p, v, 0);
    EXPECT_TRUE(std::filesystem::exists(p));
    EXPECT_EQ(slurp(p), "");
    write_ints_text(p, nullptr, 3);
    EXPECT_EQ(slurp(p), "");

    const std::string nowhere = dir.file("no/such/dir.txt");
    write_floats_text(nowhere, v, 1);
    write_ints_text(nowhere, v, 1);
    write_array_text(nowhere, v, 1, 2);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST_F(DebugText, FloatsRoundTripAndShortOrMissingFilesLeaveTheRest) {
    const std::string p = dir.file("f.txt");
    // These values are exact in binary and within six decimals, so the trip through text loses
    // nothing and exact comparison is valid.
    const float out[] = {0.5f, -2.25f, 1000.0f};
    write_floats_text(p, out, 3);
    // One element more than is read; the last 9 shows that the reader stops at the count.
    float back[4] = {9, 9, 9, 9};
    read_floats_text(p, back, 3);
    EXPECT_EQ(back[0], 0.5f);
    EXPECT_EQ(back[1], -2.25f);
    EXPECT_EQ(back[2], 1000.0f);
    EXPECT_EQ(back[3], 9.0f);

    // The file holds three values; asking for four keeps the fourth.
    float more[5] = {7, 7, 7, 7, 7};
    read_floats_text(p, more, 4);
    EXPECT_EQ(more[2], 1000.0f);
    EXPECT_EQ(more[3], 7.0f);
    EXPECT_EQ(more[4], 7.0f);

    float untouched[2] = {4, 4};
    read_floats_text(dir.file("missing.txt"), untouched, 2);
    read_floats_text(p, untouched, 0);
    EXPECT_EQ(untouched[0], 4.0f);
    EXPECT_EQ(untouched[1], 4.0f);
}

TEST_F(DebugText, StreamReadersStopAtCapacityEndOrNonNumber) {
    const std::string p = dir.file("s.txt");
    spit(p, "1.5  2\n\t-3 4e2\n5\n");
    float v[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(read_floats_stream(p, v, 6), 5u);
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(v[3], 400.0f);
    EXPECT_EQ(v[4], 5.0f);
    EXPECT_EQ(v[5], 0.0f);  // the end of the file writes nothing

    float bounded[4] = {0, 0, 0, -1};
    EXPECT_EQ(read_floats_stream(p, bounded, 3), 3u);
    EXPECT_EQ(bounded[3], -1.0f);

    // Text that is no number ends the read (it would never reach the end).
    spit(p, "1 2 oops 3");
    float stop[4] = {0, 0, 0, 0};
    EXPECT_EQ(read_floats_stream(p, stop, 4), 2u);
    EXPECT_EQ(stop[2], 0.0f);

    EXPECT_EQ(read_floats_stream(dir.file("missing.txt"), stop, 4), 0u);

    spit(p, "a b\ncd\n\tef ");
    // Seven dashes plus the terminator. The reader skips whitespace and stores six characters, so
    // the seventh dash survives only if no terminator is written after them.
    char bytes[8] = "-------";
    EXPECT_EQ(read_bytes_stream(p, bytes, 7), 6u);
    EXPECT_EQ(std::string(bytes, 7), "abcdef-");
    // With a capacity of 2, the terminator at index 2 must stay in place, since the string built
    // from this array below relies on it.
    char two[3] = "--";
    EXPECT_EQ(read_bytes_stream(p, two, 2), 2u);
    EXPECT_EQ(std::string(two), "ab");
}

TEST_F(DebugText, TextLinesAreAppended) {
    const std::string p = dir.file("lines.txt");
    spit(p, "first\n\nthird line\nlast");
    // An entry present beforehand shows that lines are added after it. With the four lines of the
    // file, blank one included, the total is 5, and the missing file and null path must leave it
    // there.
    std::vector<std::string> lines{"kept"};
    read_text_lines(p.c_str(), lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "first", "", "third line", "last"}));
    read_text_lines(dir.file("missing.txt").c_str(), lines);
    read_text_lines(nullptr, lines);
    EXPECT_EQ(lines.size(), 5u);
}

// An interleaved image whose every byte starts as a sentinel.
struct Canvas {
    int w, h, ch;
    std::vector<unsigned char> px;
    Canvas(int w_, int h_, int ch_) : w(w_), h(h_), ch(ch_), px(size_t(w_) * h_ * ch_, 0xEE) {}
    const unsigned char* at(int x, int y) const { return &px[(size_t(y) * w + x) * ch]; }
    // Looks at the first byte of the pixel only, so a test colour whose first stored byte is 0xEE
    // would count as unpainted.
    bool painted(int x, int y) const { return at(x, y)[0] != 0xEE; }
    // Rows of '#' and '.', one per image row.
    std::string mask() const {
        std::string s;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) s += painted(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
};

DebugLine line(int x1, int y1, int x2, int y2, int thickness) {
    DebugLine l{};
    l.x1 = x1;
    l.y1 = y1;
    l.x2 = x2;
    l.y2 = y2;
    l.color[0] = 10;
    l.color[1] = 20;
    l.color[2] = 30;
    l.thickness = thickness;
    return l;
}

TEST(DebugDraw, LineWidthFollowsHalfThickness) {
    struct Case {
        int thickness;
        // Half the thickness, rounded down and at least 1, is painted on both sides of the centre:
        // 7 gives 3 + 1 + 3 = 7 columns, while 0 and -4 still give 1 + 1 + 1 = 3.
        int columns;
    } cases[] = {{1, 3}, {2, 3}, {0, 3}, {-4, 3}, {6, 7}, {7, 7}};
    for (const Case& c : cases) {
        Canvas img(20, 10, 3);
        // Height comes before width here, whereas draw_point takes width before height.
        draw_line(img.px.data(), img.h, img.w, img.ch, line(10, 2, 10, 6, c.thickness));
        int count = 0;
        // Row 4 lies between the ends at rows 2 and 6, so it measures the width alone. The checks
        // below show that thickness does not lengthen the line.
        for (int x = 0; x < img.w; ++x) count += img.painted(x, 4);
        EXPECT_EQ(count, c.columns) << "thickness " << c.thickness;
        EXPECT_FALSE(img.painted(10, 1));
        EXPECT_TRUE(img.painted(10, 6));
        EXPECT_FALSE(img.painted(10, 7));
    }
}

TEST(DebugDraw, LinesClipAndStoreTheColourLastByteFirst) {
    Canvas img(6, 5, 4);
    // Horizontal line along the top edge, reaching past both sides.
    draw_line(img.px.data(), img.h, img.w, img.ch, line(8, 0, -3, 0, 1));
    // Vertical line on the right edge, reaching past the bottom.
    draw_line(img.px.data(), img.h, img.w, img.ch, line(5, 2, 5, 40, 1));
    // A slanted line draws nothing.
    draw_line(img.px.data(), img.h, img.w, img.ch, line(1, 1, 3, 3, 1));
    EXPECT_EQ(img.mask(),
              "######\n"
              "######\n"
              "....##\n"
              "....##\n"
              "....##\n");
    const unsigned char* p = img.at(0, 0);
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(p[3], 0xEE);  // the fourth byte of a pixel stays
}

TEST(DebugDraw, NarrowPixelsGetOnlyTheirOwnBytes) {
    // One byte per pixel: the last pixel's colour must not spill past the image.
    std::vector<unsigned char> grey(4 * 3, 0xEE);
    // With one byte per pixel only the first stored byte fits, which is the last colour component,
    // 30.
    draw_line(grey.data(), 3, 4, 1, line(0, 2, 3, 2, 1));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(grey[2 * 4 + x], 30);
    EXPECT_EQ(grey[0], 0xEE);
    draw_point(grey.data(), 3, 2, 1, 0x00112233u, 4, 3, 1);
    EXPECT_EQ(grey.back(), 0x11);
}

TEST(DebugDraw, RectangleOutline) {
    Canvas img(11, 10, 3);
    const unsigned char colour[3] = {1, 2, 3};
    // Each side is three pixels wide but ends at its own corner point, so the outermost corner
    // pixels, such as (1, 1), stay unpainted.
    draw_rectangle(img.px.data(), img.h, img.w, img.ch, 2, 2, 8, 7, colour, 1);
    EXPECT_EQ(img.mask(),
              "...........\n"
              "..#######..\n"
              ".#########.\n"
              ".#########.\n"
              ".###...###.\n"
              ".###...###.\n"
              ".#########.\n"
              ".#########.\n"
              "..#######..\n"
              "...........\n");
    EXPECT_EQ(img.at(2, 2)[0], 3);
    EXPECT_EQ(img.at(2, 2)[2], 1);
    // A null image must simply return; the test passes by not crashing.
    draw_rectangle(nullptr, img.h, img.w, img.ch, 2, 2, 8, 7, colour, 1);
}

TEST(DebugDraw, PointIsAClippedSquare) {
    Canvas img(6, 6, 3);
    // Size 2 reaches two pixels each way from the centre, a 5 by 5 square of which the corner at
    // (0, 0) keeps 3 by 3.
    draw_point(img.px.data(), 0, 0, 2, 0x00A1B2C3u, img.w, img.h, img.ch);
    EXPECT_EQ(img.mask(),
              "###...\n"
              "###...\n"
              "###...\n"
              "......\n"
              "......\n"
              "......\n");
    const unsigned char* p = img.at(1, 1);
    EXPECT_EQ(p[0], 0xA1);
    EXPECT_EQ(p[1], 0xB2);
    EXPECT_EQ(p[2], 0xC3);

    Canvas far(4, 4, 3);
    draw_point(far.px.data(), 100, -50, 3, 0xFFFFFFu, far.w, far.h, far.ch);
    // The centre is inside the image, so it is the negative size alone that must prevent drawing.
    draw_point(far.px.data(), 2, 2, -1, 0xFFFFFFu, far.w, far.h, far.ch);
    EXPECT_EQ(far.mask(), "....\n....\n....\n....\n");
}

} // namespace

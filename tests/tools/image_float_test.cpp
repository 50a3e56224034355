// Planar float images: access, resize, files, composition, crop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "image_float.h"
#include "tools/temp_dir.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace {

// Owns an image for the length of a test.
struct Held {
    image m;
    explicit Held(image i) : m(i) {}
    // The destructor also runs when a failed ASSERT returns from the test early, so the samples
    // are released on that path too. Copying is deleted below because two holders would release
    // the same samples twice.
    ~Held() { img_release(m); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Unlike img_pixel_get this does no range check, so x, y and k must lie inside the image. In a
    // 3 x 2 x 2 image, (2, 1, 1) reads index 2 + 3 * (1 + 2 * 1) = 11, the last sample.
    float operator()(int x, int y, int k = 0) const { return m.data[x + m.w * (y + m.h * k)]; }
};

// Image whose samples are given plane after plane, row after row.
image make(int w, int h, int c, const std::vector<float>& samples) {
    image m = img_alloc(w, h, c);
    // The list may not hold more than w * h * c samples. A shorter list leaves the remaining
    // samples at the zero that img_alloc gives them.
    for (size_t i = 0; i < samples.size(); ++i) m.data[i] = samples[i];
    return m;
}

// A small image with a different value in every sample.
image ramp(int w, int h, int c) {
    image m = img_alloc(w, h, c);
    // 37 is odd, so 256 samples in a row take 256 different values before the pattern repeats. The
    // values are whole numbers below 256 and therefore exact in a float, which lets the tests
    // compare with ==.
    for (int i = 0; i < w * h * c; ++i) m.data[i] = float((i * 37) % 256);
    return m;
}

bool equal(const image& a, const image& b) {
    // The shapes must agree first, because the loop below takes its count from a and uses it to
    // index b. The samples are compared exactly, so a NaN in either image makes the two unequal.
    if (a.w != b.w || a.h != b.h || a.c != b.c) return false;
    for (int i = 0; i < a.w * a.h * a.c; ++i)
        if (a.data[i] != b.data[i]) return false;
    return true;
}

TEST(ImageAccess, LayoutAndRangeGuards) {
    Held img(img_alloc(3, 2, 2));
    ASSERT_NE(img.m.data, nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(img.m.data[i], 0.0f);

    img_pixel_set(img.m, 2, 1, 1, 7.0f);
    EXPECT_EQ(img.m.data[2 + 3 * (1 + 2 * 1)], 7.0f);
    img_pixel_add(img.m, 2, 1, 1, 0.5f);
    EXPECT_EQ(img_pixel_get(img.m, 2, 1, 1), 7.5f);

    // Each entry breaks one bound, either at the size itself or at -1. A check of the flat index
    // would not be enough: (3, 0, 0) gives index 3, which is inside the buffer and belongs to (0,
    // 1, 0).
    struct Coord {
        int x, y, k;
    } outside[] = {{3, 0, 0}, {0, -1, 0}, {0, 0, 2}, {-1, 0, 0}, {0, 2, 0}, {0, 0, -1}};
    for (const Coord& c : outside) {
        img_pixel_set(img.m, c.x, c.y, c.k, 99.0f);
        img_pixel_add(img.m, c.x, c.y, c.k, 99.0f);
        EXPECT_EQ(img_pixel_get(img.m, c.x, c.y, c.k), 0.0f) << c.x << "," << c.y << "," << c.k;
    }
    // A stray write may land on a valid sample of another row or plane, where the read above would
    // not see it. Any 99 that got in would move the sum away from 7.5.
    float sum = 0;
    for (int i = 0; i < 12; ++i) sum += img.m.data[i];
    EXPECT_EQ(sum, 7.5f);

    // An empty record has no samples to touch.
    const image e = img_empty(4, 4, 3);
    EXPECT_EQ(e.data, nullptr);
    EXPECT_EQ(e.w, 4);
    img_pixel_set(e, 0, 0, 0, 1.0f);
    EXPECT_EQ(img_pixel_get(e, 0, 0, 0), 0.0f);
    img_release(e);
}

TEST(ImageAccess, AllocRefusesImpossibleSizes) {
    struct Size {
        // The last entry has positive sizes whose product does not fit an int, so a test of the
        // signs alone would let it pass. A refused size comes back as an all-zero record, whereas
        // img_empty keeps the sizes it was given.
        int w, h, c;
    } sizes[] = {{0, 4, 3}, {4, -1, 3}, {4, 4, 0}, {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 4}};
    for (const Size& s : sizes) {
        const image m = img_alloc(s.w, s.h, s.c);
        EXPECT_EQ(m.data, nullptr) << s.w << "x" << s.h << "x" << s.c;
        EXPECT_EQ(m.w, 0);
        EXPECT_EQ(m.h, 0);
        EXPECT_EQ(m.c, 0);
    }
    img_release(img_empty(1, 1, 1));
}

TEST(ImageAccess, SwapRedBlueExchangesPlanesZeroAndTwo) {
    // The planes are {1, 2}, {3, 4} and {5, 6}. After the exchange they read {5, 6}, {3, 4} and
    // {1, 2}.
    Held img(make(2, 1, 3, {1, 2, 3, 4, 5, 6}));
    img_swap_red_blue(img.m);
    EXPECT_EQ(img(0, 0, 0), 5.0f);
    EXPECT_EQ(img(1, 0, 0), 6.0f);
    EXPECT_EQ(img(0, 0, 1), 3.0f);
    EXPECT_EQ(img(1, 0, 2), 2.0f);
    Held grey(make(2, 1, 1, {1, 2}));
    img_swap_red_blue(grey.m);  // one plane: nothing to exchange
    EXPECT_EQ(grey(0, 0), 1.0f);
}

TEST(ImageResize, BilinearValues) {
    // Rows of 0 and 255, widened to three columns.
    Held wide(img_resize_bilinear(Held(make(2, 2, 1, {0, 255, 0, 255})).m, 3, 2));
    // First and last samples map onto each other, so the step is (2 - 1) / (3 - 1) = 0.5 source
    // columns. Column 1 lies halfway between 0 and 255 and gives 127.5. The temporary source lives
    // until the resize has returned, so the result must own its samples.
    ASSERT_EQ(wide.m.w, 3);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(wide(0, y), 0.0f);
        EXPECT_EQ(wide(1, y), 127.5f);
        EXPECT_EQ(wide(2, y), 255.0f);
    }
    // One column of 0, 100, 200 heightened to five rows; two planes.
    Held tall(img_resize_bilinear(Held(make(1, 3, 2, {0, 100, 200, 10, 20, 30})).m, 2, 5));
    // The step down the column is (3 - 1) / (5 - 1) = 0.5, so odd rows are the means of two source
    // rows: row 1 is (0 + 100) / 2 = 50 in plane 0 and (10 + 20) / 2 = 15 in plane 1.
    const float plane0[] = {0, 50, 100, 150, 200};
    const float plane1[] = {10, 15, 20, 25, 30};
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(tall(0, y, 0), plane0[y]);
        EXPECT_EQ(tall(1, y, 0), plane0[y]);  // a one-column source fills every column
        EXPECT_EQ(tall(1, y, 1), plane1[y]);
    }
    // 4 x 4 to 3 x 3: the centre is the mean of the four middle samples.
    Held src(make(4, 4, 1, {0, 0, 0, 0, 0, 40, 80, 0, 0, 120, 160, 0, 0, 0, 0, 0}));
    // The step is (4 - 1) / (3 - 1) = 1.5, which puts the centre at source position (1.5, 1.5):
    // (40 + 80 + 120 + 160) / 4 = 100. The corners still read the source corners.
    Held down(img_resize_bilinear(src.m, 3, 3));
    EXPECT_EQ(down(1, 1), 100.0f);
    EXPECT_EQ(down(0, 0), 0.0f);
    EXPECT_EQ(down(2, 2), 0.0f);
}

TEST(ImageResize, OwnSizeIsAnEqualCopy) {
    Held src(ramp(7, 5, 3));
    Held same(img_resize_bilinear(src.m, 7, 5));
    // Even with nothing to resize the result needs a buffer of its own, since both holders release
    // theirs.
    EXPECT_NE(same.m.data, src.m.data);
    EXPECT_TRUE(equal(src.m, same.m));
}

TEST(ImageResize, LastRowAndColumnCopyTheSourceEdge) {
    // (h - 1) x ((H - 1) / (h - 1)) falls just short of H - 1 for these
    // heights in single precision; the last row must still be the last row.
    Held src(make(2, 2, 1, {0, 0, 255, 255}));
    for (int h : {42, 48, 56, 3, 100}) {
        Held r(img_resize_bilinear(src.m, 5, h));
        // The source row above the last holds 0, so a weight even slightly short of 1 would mix
        // some of it in and give less than 255.
        EXPECT_EQ(r(0, h - 1), 255.0f) << "height " << h;
        EXPECT_EQ(r(4, h - 1), 255.0f) << "height " << h;
        EXPECT_EQ(r(2, 0), 0.0f);
    }
    // Sweeps source and target heights together. Just the last source row is non-zero, so any
    // rounding that misses it lowers the 200 expected exactly below.
    for (int H = 2; H <= 60; ++H) {
        Held column(img_alloc(1, H, 1));
        img_pixel_set(column.m, 0, H - 1, 0, 200.0f);
        for (int h = 2; h <= 90; ++h) {
            Held r(img_resize_bilinear(column.m, 1, h));
            ASSERT_EQ(r(0, h - 1), 200.0f) << H << " -> " << h;
        }
    }
}

TEST(ImageResize, SizeOneAndDegenerateInputs) {
    Held src(ramp(3, 4, 2));
    Held dot(img_resize_bilinear(src.m, 1, 1));
    ASSERT_EQ(dot.m.w, 1);
    // A single output column is both the first and the last, and likewise a single row. The rule
    // for the last edge wins, so the 3 x 4 source is read at (2, 3) and not at the origin.
    EXPECT_EQ(dot(0, 0, 0), img_pixel_get(src.m, 2, 3, 0));
    EXPECT_EQ(dot(0, 0, 1), img_pixel_get(src.m, 2, 3, 1));
    Held row(img_resize_bilinear(src.m, 3, 1));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(row(x, 0, 1), img_pixel_get(src.m, x, 3, 1));

    Held flat(make(2, 1, 1, {10, 30}));
    Held stretched(img_resize_bilinear(flat.m, 3, 4));
    // A one-row source fills every output row, just as a one-column source fills every column.
    // Column 1 of three is the mean of 10 and 30.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(stretched(1, y), 20.0f);

    // A zero size, a negative size and a source with sizes but no samples all give an empty
    // record. No samples are held by these results, so the loop has nothing to release.
    for (const image& r : {img_resize_bilinear(src.m, 0, 3), img_resize_bilinear(src.m, 3, -2),
                           img_resize_bilinear(img_empty(3, 3, 3), 2, 2)}) {
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.w, 0);
    }
}

TEST(ImageCompose, FillPasteAndCopyClip) {
    Held dst(img_alloc(4, 3, 2));
    img_fill(dst.m, 0.5f);
    EXPECT_EQ(dst(3, 2, 1), 0.5f);
    Held patch(make(2, 2, 1, {1, 2, 3, 4}));
    // Patch column 0 goes to column 3 and column 1 to column 4, outside; patch row 0 goes to row
    // -1, outside, and row 1 to row 0. What remains is patch sample (0, 1), which is 3.
    img_paste(patch.m, dst.m, 3, -1);  // only column 3 of row 0 lands
    EXPECT_EQ(dst(3, 0, 0), 3.0f);
    EXPECT_EQ(dst(2, 0, 0), 0.5f);
    EXPECT_EQ(dst(3, 1, 0), 0.5f);
    EXPECT_EQ(dst(3, 0, 1), 0.5f);  // the patch has one plane
    // Adding the patch's second column to this offset would overflow an int, so clipping has to
    // avoid that sum. This call and the next, whose source has no samples, are only required to
    // return.
    img_paste(patch.m, dst.m, std::numeric_limits<int>::max(), 0);
    img_paste(img_empty(2, 2, 1), dst.m, 0, 0);

    Held src(make(3, 2, 1, {1, 2, 3, 4, 5, 6}));
    Held region(img_alloc(2, 2, 2));
    // The region starts at -1 rather than the zero of a new image, so a 0 found later proves that
    // the copy wrote it.
    img_fill(region.m, -1.0f);
    // The offset is a position in the source: region (0, 0) reads source (1, 0) = 2 and region (1,
    // 1) reads source (2, 1) = 6.
    img_copy_region(src.m, region.m, 1, 0);
    EXPECT_EQ(region(0, 0), 2.0f);
    EXPECT_EQ(region(1, 1), 6.0f);
    EXPECT_EQ(region(0, 0, 1), 0.0f);  // the source has no second plane
    // Samples the source does not hold read 0.
    img_copy_region(src.m, region.m, 2, -1);
    // With offset (2, -1), region (0, 0) maps to source row -1 and region (1, 1) to source column
    // 3, both outside. Region (0, 1) maps to (2, 0), which holds 3.
    EXPECT_EQ(region(0, 0), 0.0f);
    EXPECT_EQ(region(0, 1), 3.0f);
    EXPECT_EQ(region(1, 1), 0.0f);
    img_copy_region(src.m, region.m, std::numeric_limits<int>::min(), 0);
    // This sample held 3 after the copy before, so the 0 shows that an extreme offset still clears
    // the region instead of leaving it as it was.
    EXPECT_EQ(region(0, 1), 0.0f);
}

TEST(ImageCompose, Letterbox) {
    Held plate(ramp(240, 80, 3));
    Held fitted(img_resize_bilinear(plate.m, 168, 56));

    // 240 x 80 and 168 x 56 have the same 3 to 1 shape, so the picture fills the canvas without
    // bands and must equal the plain resize sample for sample.
    Held full(img_letterbox(plate.m, 168, 56));
    EXPECT_TRUE(equal(full.m, fitted.m));

    Held square(img_letterbox(plate.m, 168, 168));
    ASSERT_EQ(square.m.w, 168);
    ASSERT_EQ(square.m.h, 168);
    ASSERT_EQ(square.m.c, 3);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 168; ++y)
            for (int x = 0; x < 168; ++x) {
                // The width limits the scale, so the picture is 56 rows high and (168 - 56) / 2 =
                // 56 grey rows lie above it and 56 below. Picture row 0 is canvas row 56.
                const float expected = (y >= 56 && y < 112) ? fitted(x, y - 56, k) : 0.5f;
                ASSERT_EQ(square(x, y, k), expected) << x << "," << y << "," << k;
            }

    // Tall source: grey bands left and right, halves truncated.
    Held tall(make(1, 2, 1, {10, 20}));
    // The height allows a scale of 4 / 2 = 2, giving a picture of 2 x 4. The left band is (5 - 2)
    // / 2 = 1 column after truncation, so columns 1 and 2 hold the picture and the odd column goes
    // to the right.
    Held boxed(img_letterbox(tall.m, 5, 4));
    EXPECT_EQ(boxed(0, 0), 0.5f);
    EXPECT_EQ(boxed(1, 0), 10.0f);
    EXPECT_EQ(boxed(2, 3), 20.0f);
    EXPECT_EQ(boxed(3, 3), 0.5f);
    EXPECT_EQ(boxed(4, 0), 0.5f);

    // No source picture: the grey canvas alone.
    Held grey(img_letterbox(img_empty(0, 0, 3), 4, 2));
    // The plane count still comes from the source record, although it has neither sizes nor
    // samples, so the canvas has three planes.
    ASSERT_NE(grey.m.data, nullptr);
    EXPECT_EQ(grey(3, 1, 2), 0.5f);
}

class ImageFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test writes files
    // without a usable directory.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    // Saves interleaved pixels as <dir>/<stem>.png and returns the file name.
    std::string save(const std::string& stem, const std::vector<unsigned char>& px, int h, int w, int c) {
        const std::string name = dir.file(stem);
        // img_save_png appends ".png" itself and takes the height before the width. A failed save
        // is not reported from here; the caller notices it when the file is missing or does not
        // load.
        img_save_png(px.data(), h, w, c, name.c_str());
        return name + ".png";
    }
    TempDir dir;
};

TEST_F(ImageFiles, PngRoundTripKeepsOrUnswapsChannels) {
    const int w = 4, h = 3;
    std::vector<unsigned char> px(w * h * 3);
    // 35 * 11 + 1 = 386 wraps to 130 in a byte. As 11 is odd, the 36 bytes still all differ, so a
    // sample read from the wrong pixel or channel cannot match by chance.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i * 11 + 1);
    const std::string file = save("colour", px, h, w, 3);
    ASSERT_TRUE(std::filesystem::exists(file));

    for (const char* order : {"BGR", "RGB", "rgb", ""}) {
        // The order is matched exactly: "RGB" exchanges planes 0 and 2, while the lower-case and
        // empty strings keep the file's channel order just as "BGR" does.
        const bool swapped = std::string(order) == "RGB";
        Held img(img_load_file(file.c_str(), 0, order));
        ASSERT_EQ(img.m.w, w);
        ASSERT_EQ(img.m.h, h);
        ASSERT_EQ(img.m.c, 3);
        for (int k = 0; k < 3; ++k) {
            // With the exchange, plane 0 reads file channel 2 and plane 2 reads channel 0. Plane 1
            // stays where it is.
            const int src_k = swapped && k != 1 ? 2 - k : k;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(img(x, y, k), float(px[(y * w + x) * 3 + src_k])) << order;
        }
    }

    // Four channels asked of a three-channel file: an opaque alpha plane.
    Held rgba(img_load_file(file.c_str(), 4, "BGR"));
    ASSERT_EQ(rgba.m.c, 4);
    EXPECT_EQ(rgba(3, 2, 3), 255.0f);
    EXPECT_EQ(rgba(3, 2, 0), float(px[(2 * w + 3) * 3]));
}

TEST_F(ImageFiles, GreyFileWithRgbOrderReadsOnlyItsPlane) {
    const std::vector<unsigned char> px = {0, 50, 100, 150, 200, 250};
    const std::string file = save("grey", px, 2, 3, 1);
    // A channel count of 0 keeps the file's own count, here one plane. Asking for "RGB" must then
    // not reach for a plane 2 that does not exist.
    Held own(img_load_file(file.c_str(), 0, "RGB"));
    ASSERT_EQ(own.m.c, 1);
    EXPECT_EQ(own(0, 0), 0.0f);
    EXPECT_EQ(own(2, 1), 250.0f);

    Held colour(img_load_file_color(file.c_str(), 0, 0, "RGB"));
    ASSERT_EQ(colour.m.c, 3);
    // The colour loader repeats the grey sample in all three planes, so the order makes no
    // difference. Pixel (1, 1) is byte 1 * 3 + 1 = 4 of the list, 200.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colour(1, 1, k), 200.0f);
}

TEST_F(ImageFiles, LoadResizedOnlyWhenBothSizesGivenAndDifferent) {
    std::vector<unsigned char> px(6 * 4 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i * 7);
    const std::string file = save("six_by_four", px, 4, 6, 3);
    Held loaded(img_load_file(file.c_str(), 3, "BGR"));

    // ew and eh are the sizes expected back. Zero or negative in either size turns resizing off,
    // even when the other size is usable.
    struct Case {
        int w, h, ew, eh;
    } cases[] = {{0, 0, 6, 4}, {0, 9, 6, 4}, {9, 0, 6, 4}, {6, 4, 6, 4}, {-3, 2, 6, 4}, {3, 2, 3, 2}};
    for (const Case& c : cases) {
        Held img(img_load_file_resized(file.c_str(), c.w, c.h, 3, "BGR"));
        ASSERT_EQ(img.m.w, c.ew) << c.w << "x" << c.h;
        ASSERT_EQ(img.m.h, c.eh) << c.w << "x" << c.h;
        // One expression covers every case, because resizing to the image's own size gives an
        // equal copy.
        Held expected(img_resize_bilinear(loaded.m, c.ew, c.eh));
        EXPECT_TRUE(equal(img.m, expected.m)) << c.w << "x" << c.h;
    }
}

TEST_F(ImageFiles, LoadFailureEndsTheProcessWithAFailureStatus) {
    const std::string missing = dir.file("missing.png");
    // EXPECT_EXIT runs the call in a child process, so ending that process does not end the test
    // run. The message is a regular expression searched for in the child's error output, which
    // allows text to follow "STB Reason: ".
    EXPECT_EXIT(img_load_file(missing.c_str(), 3, "BGR"), ::testing::ExitedWithCode(EXIT_FAILURE),
                "Cannot load image \"" + missing + "\"\nSTB Reason: ");
    const std::string junk = dir.file("junk.png");
    spit(junk, "this is not a picture");
    EXPECT_EXIT(img_load_file_color(junk.c_str(), 8, 8, "RGB"), ::testing::ExitedWithCode(EXIT_FAILURE),
                "Cannot load image \".*junk.png\"\nSTB Reason: ");
    // A truncated PNG: the decoder must fail cleanly, not read past its input.
    const std::vector<unsigned char> px(16 * 16 * 3, 128);
    const std::string whole = save("whole", px, 16, 16, 3);
    const std::string bytes = slurp(whole);
    const std::string cut = dir.file("cut.png");
    // The first half still begins with the PNG signature, so the file is recognised as a PNG and
    // fails later than the junk file does.
    spit(cut, bytes.substr(0, bytes.size() / 2));
    EXPECT_EXIT(img_load_file(cut.c_str(), 0, "BGR"), ::testing::ExitedWithCode(EXIT_FAILURE),
                "Cannot load image");
    // The decoder would assert on such channel counts.
    EXPECT_EXIT(img_load_file(whole.c_str(), 5, "BGR"), ::testing::ExitedWithCode(EXIT_FAILURE),
                "Cannot load image");
    EXPECT_EXIT(img_load_file(nullptr, 3, "BGR"), ::testing::ExitedWithCode(EXIT_FAILURE), "Cannot load image");
}

// Bytes of a file from a list of byte values and texts.
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    // Building the string byte by byte keeps zero bytes, at which a plain C string literal would
    // end.
    for (int b : v) s += static_cast<char>(b);
    return s;
}

std::string be16(int v) { return bytes({(v >> 8) & 255, v & 255}); }
// Big-endian puts the high half first: be32(13) gives 00 00 00 0D. le32 below swaps both the
// halves and the bytes in them, giving 0D 00 00 00.
std::string be32(uint32_t v) { return be16(int(v >> 16)) + be16(int(v & 0xFFFF)); }
std::string le16(int v) { return bytes({v & 255, (v >> 8) & 255}); }
std::string le32(uint32_t v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16)); }

// A baseline JPEG of 16 x 8 pixels of the colour (200, 100, 50), written by
// stb_image_write at quality 100: the image fuzz target's seed jpeg_flat,
// after its control byte.
std::string baseline_jpeg() {
    const std::string seed = slurp(std::string(LPR_SOURCE_DIR) + "/fuzz/corpus/image/jpeg_flat");
    // slurp returns an empty string for a file it cannot open, and substr(1) on an empty string
    // would throw. The empty result goes to the caller, which must check it.
    return seed.empty() ? seed : seed.substr(1);
}

TEST_F(ImageFiles, MalformedUnsupportedAndOversizedFilesAreRefused) {
    const std::string jpeg = baseline_jpeg();
    ASSERT_FALSE(jpeg.empty());
    // FF C0 starts a baseline frame header and FF C4 a Huffman table. Compressed JPEG data follows
    // each FF byte with 00, so these pairs are not found inside the scan. Each broken copy below
    // differs from the good file by one byte.
    const size_t sof = jpeg.find("\xFF\xC0");
    const size_t dht = jpeg.find("\xFF\xC4");
    ASSERT_NE(sof, std::string::npos);
    ASSERT_NE(dht, std::string::npos);
    std::string progressive = jpeg;
    progressive[sof + 1] = '\xC2';
    std::string gap = jpeg;
    // The zero byte stands where the next segment's FF must be.
    gap.insert(dht, 1, '\0');
    // The scan's first component asks for Huffman tables 3, which the file
    // never defines: the decoder would use memory it never cleared.
    const size_t sos = jpeg.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    std::string undefined = jpeg;
    // After FF DA come two length bytes, the component count and the first component's id, so its
    // table byte is at offset 6. Its high half selects the DC table and its low half the AC table,
    // both 3 here.
    undefined[sos + 6] = '\x33';
    // Both TGA headers take 3 + 9 + 2 + 2 + 2 = 18 bytes and claim 65535 x 32767 pixels, far more
    // than the few bytes that follow could supply.
    const std::string tga = bytes({0, 0, 3}) + std::string(9, '\0') + le16(0xFFFF) + le16(0x7FFF) + bytes({8, 0});
    const std::string tgaRle = bytes({0, 0, 11}) + std::string(9, '\0') + le16(0xFFFF) + le16(0x7FFF) + bytes({8, 0});
    std::string rle;
    for (int i = 0; i < 72; ++i) rle += bytes({0xFF, 0x11});
    const std::string pic = std::string("S\x80\xf6\x34", 4) + std::string(84, '\0') + "PICT" + be16(1) + be16(1) +
                            be32(0x3F800000u) + be16(3) + be16(0) + bytes({0, 7, 0, 0x80});
    // The sizes in this BMP agree: 14 bytes of file header, 40 of picture header and 12 of colour
    // masks put the pixel at offset 66, and its 4 bytes end the file at 70. It is refused for its
    // format, not for its length.
    const std::string bmp = "BM" + le32(70) + le32(0) + le32(66) + le32(40) + le32(1) + le32(1) + le16(1) + le16(32) +
                            le32(3) + le32(4) + std::string(16, '\0') + le32(0xFFFFFFFFu) + le32(0xFF00) + le32(0xFF) +
                            bytes({1, 2, 3, 0xFF});
    const std::string png = "\x89PNG\r\n\x1a\n";
    // Builds a whole header chunk, whose 13 bytes are width, height and five single bytes,
    // starting with 8 bits per sample and the RGBA colour type. The checksum is left at zero; the
    // expected reasons below are about sizes and chunk lengths, not about it.
    const auto ihdr = [](uint32_t w, uint32_t h) {
        return be32(13) + "IHDR" + be32(w) + be32(h) + bytes({8, 6, 0, 0, 0}) + be32(0);
    };
    // The three oversized pictures need two bounds between them. 8193 x 1 has few pixels but a
    // long side, while 4097 x 4096 has shorter sides but 16781312 pixels.
    struct Case {
        const char* name;
        std::string file;
        int channels;
        // The exact text after "STB Reason: ", so a file that is refused for some other cause
        // still fails its case.
        const char* reason;
    } cases[] = {
        // A Huffman table of 510 codes in 9 bytes: the decoder's code arrays hold 256.
        {"huffman", bytes({0xFF, 0xD8, 0xFF, 0xC4, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}), 3, "bad DHT header"},
        {"progressive", progressive, 3, "JPEG process not supported"},
        {"gap", gap, 3, "bad JPEG marker structure"},
        {"undefined_table", undefined, 3, "JPEG table not defined"},
        // Formats the toolkit does not read: their decoders were not written for untrusted files.
        {"tga_30_bytes", tga + std::string(12, '\0'), 0, "unknown image type"},
        {"tga_rle_163_bytes", tgaRle + rle + std::string(1, '\0'), 0, "unknown image type"},
        {"pic", pic, 3, "unknown image type"},
        {"bmp", bmp, 3, "unknown image type"},
        // Pictures over the bounds, refused from their headers.
        {"wide_pnm", "P5\n8193 1\n255\n" + std::string(16, '\0'), 0, "picture too large"},
        {"many_pixels_pnm", "P6\n4097 4096\n255\n" + std::string(16, '\0'), 3, "picture too large"},
        {"large_png", png + ihdr(8192, 8192), 4, "picture too large"},
        // A zero-length first IDAT: the decoder would copy to a null buffer.
        {"empty_idat", png + ihdr(5, 2) + be32(0) + "IDAT" + be32(0), 1, "bad IDAT length"},
        // An IDAT declared 2 GB long in a 45-byte file: the decoder would allocate it first.
        {"long_idat", png + ihdr(5, 2) + be32(0x7FFFFFF0u) + "IDAT" + std::string(4, '\0'), 1, "bad IDAT length"},
    };
    // The sizes the faults were found with.
    ASSERT_EQ(cases[0].file.size(), 9u);
    // Cases are picked by position here, so one inserted before them must shift these indices. The
    // lengths are 18 + 12 = 30 and 18 + 72 * 2 + 1 = 163.
    ASSERT_EQ(cases[4].file.size(), 30u);
    ASSERT_EQ(cases[5].file.size(), 163u);
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        spit(path, c.file);
        ::testing::internal::CaptureStderr();
        // This loader returns an image without samples where img_load_file ends the process, so
        // all cases can run in one process with their error output captured.
        image m = img_try_load_file(path.c_str(), c.channels, "BGR");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(m.data, nullptr) << c.name;
        img_release(m);
        EXPECT_EQ(err, "Cannot load image \"" + path + "\"\nSTB Reason: " + c.reason + "\n") << c.name;
    }

    // The baseline JPEG itself decodes.
    const std::string good = dir.file("good.jpg");
    // Decoding the unchanged file shows that the copies above were refused for their one altered
    // byte and not for something in the seed.
    spit(good, jpeg);
    Held img(img_load_file(good.c_str(), 3, "RGB"));
    ASSERT_EQ(img.m.w, 16);
    ASSERT_EQ(img.m.h, 8);
    // JPEG is lossy, so the flat colour is checked within a tolerance.
    EXPECT_NEAR(img(5, 3, 0), 50.0f, 3.0f);  // "RGB" puts the file's blue first
    EXPECT_NEAR(img(5, 3, 1), 100.0f, 3.0f);
    EXPECT_NEAR(img(5, 3, 2), 200.0f, 3.0f);
}

TEST_F(ImageFiles, SixteenBitPnmIsRefusedEightBitDecodes) {
    // 16-bit samples are big-endian; the decoder would take their low bytes
    // (and, asked for another channel count, read past its pixels).
    const std::string wide = dir.file("sixteen.ppm");
    // Two pixels of three 2-byte samples make 12 bytes, so the file is complete and its maximum of
    // 65535 is what gets it refused.
    spit(wide, "P6\n2 1\n65535\n" + bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 255, 255, 255, 255, 255, 255}));
    ::testing::internal::CaptureStderr();
    image m = img_try_load_file(wide.c_str(), 1, "BGR");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cannot load image \"" + wide + "\"\nSTB Reason: 16-bit PNM not supported\n");
    EXPECT_EQ(m.data, nullptr);
    img_release(m);

    // 8-bit, read as one grey plane: (77 r + 150 g + 29 b) >> 8.
    const std::string path = dir.file("eight.ppm");
    spit(path, "P6\n2 1\n255\n" + bytes({18, 86, 154, 255, 255, 255}));
    Held grey(img_load_file(path.c_str(), 1, "BGR"));
    ASSERT_EQ(grey.m.c, 1);
    ASSERT_EQ(grey.m.w, 2);
    // 77 * 18 + 150 * 86 + 29 * 154 = 18752, and 18752 >> 8 is 73 with the fraction dropped. The
    // weights add up to 256, so white stays at 255.
    EXPECT_EQ(grey(0, 0), 73.0f);
    EXPECT_EQ(grey(1, 0), 255.0f);
}

TEST_F(ImageFiles, SaveFailuresAreReportedAndWriteNothing) {
    const std::vector<unsigned char> px(2 * 2 * 3, 9);
    struct Case {
        std::string name;
        int h, w, c;
    } cases[] = {
        {dir.file("no/such/folder/x"), 2, 2, 3},
        {dir.file(std::string(251 - dir.path().size(), 'n')), 2, 2, 3},  // 256 with ".png"
        {dir.file("zero_channels"), 2, 2, 0},
        {dir.file("five_channels"), 2, 2, 5},
        {dir.file("no_rows"), 0, 2, 3},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // px holds 12 bytes, while 2 x 2 pixels of five channels would need 20. The channel count
        // must therefore be refused before any pixel is read.
        img_save_png(px.data(), c.h, c.w, c.c, c.name.c_str());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "Failed to write image " + c.name + ".png\n");
        EXPECT_FALSE(std::filesystem::exists(c.name + ".png")) << c.name;
    }
    // 255 characters with the extension is still a good name.
    const std::string longest = dir.file(std::string(251 - dir.path().size() - 1, 'n'));
    // Directory, separator and stem come to 251 characters, and ".png" makes 255, one fewer than
    // the refused name above. Both stem lengths are unsigned subtractions, so the directory path
    // must be shorter than 250 characters.
    ASSERT_EQ(longest.size() + 4, 255u);
    ::testing::internal::CaptureStderr();
    img_save_png(px.data(), 2, 2, 3, longest.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(std::filesystem::exists(longest + ".png"));
}

TEST(ImageCrop, RegionAroundABoxInDetectorSpace) {
    // 64 x 48 picture, box in the 460 x 350 frame near the top edge: the crop
    // starts four rows above the picture, and those rows read 0.
    Held src(ramp(64, 48, 3));
    FaceInfo box{};
    box.x1 = 189.5f;
    box.y1 = 0.25f;
    box.x2 = 390.2f;
    box.y2 = 150.55f;
    ::testing::internal::CaptureStdout();
    // The crop prints its position, so standard output is captured around it. The second argument
    // comes back as the first number of both lines.
    Held crop(img_crop_roi(box, 7, src.m));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "------ROI :weight,height 7 25 -3----------\n"
              "------ROI :weight,height 7 24 -4----------\n");
    ASSERT_EQ(crop.m.w, 30);
    ASSERT_EQ(crop.m.h, 28);
    ASSERT_EQ(crop.m.c, 3);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 30; ++x) {
                // The crop follows the second printed corner, (24, -4): crop column x is picture
                // column 24 + x and crop row y is picture row y - 4. Rows 0 to 3 have no picture
                // row behind them.
                const float expected = y < 4 ? 0.0f : img_pixel_get(src.m, 24 + x, y - 4, k);
                ASSERT_EQ(crop(x, y, k), expected) << x << "," << y << "," << k;
            }
}

TEST(ImageCrop, ReferenceSizedPictureAndDegenerateBoxes) {
    // The picture has the size of the detector frame, so box coordinates need no scaling and both
    // printed lines agree.
    Held src(ramp(460, 350, 3));
    FaceInfo box{};
    box.x1 = 100;
    box.y1 = 50;
    box.x2 = 200;
    box.y2 = 150;
    ::testing::internal::CaptureStdout();
    Held crop(img_crop_roi(box, 1, src.m));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "------ROI :weight,height 1 95 30----------\n"
              "------ROI :weight,height 1 95 30----------\n");
    // The 100 x 100 box grows by 5 columns on each side and 20 rows above and below: 100 - 5 = 95
    // and 50 - 20 = 30 for the corner, 110 x 140 for the size.
    ASSERT_EQ(crop.m.w, 110);
    ASSERT_EQ(crop.m.h, 140);
    EXPECT_EQ(crop(0, 0, 2), img_pixel_get(src.m, 95, 30, 2));
    EXPECT_EQ(crop(109, 139, 1), img_pixel_get(src.m, 204, 169, 1));

    // Inverted, NaN and huge boxes give no crop rather than an undefined one.
    FaceInfo inverted = box;
    inverted.x2 = 10;
    FaceInfo nan_box = box;
    // Comparisons with NaN are false, so a test such as "width <= 0" would not catch this box.
    nan_box.x2 = NAN;
    FaceInfo huge = box;
    // Converting a float this large to int is undefined in C++, so the box has to be refused
    // before its corners become integers.
    huge.x2 = 1e30f;
    huge.y2 = 1e30f;
    for (const FaceInfo& b : {inverted, nan_box, huge}) {
        ::testing::internal::CaptureStdout();
        const image r = img_crop_roi(b, 2, src.m);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.data, nullptr);
        img_release(r);
    }
}

uint32_t bits(float f) {
    uint32_t u;
    // Copying the bytes gives the exact pattern, which tells -0 from 0 and lets NaN results be
    // compared; == on floats can do neither.
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(ImageApprox, ReciprocalAndSquareRoot) {
    EXPECT_NEAR(f_recp(4.0f), 0.25f, 1e-6f);
    EXPECT_NEAR(fsqrt(4.0f), 2.0f, 1e-3f);
    for (float x : {0.001f, 0.37f, 1.0f, 3.0f, 1234.5f, 7.7e20f, -2.5f}) {
        // Multiplying back by x makes this a relative error, so one tolerance fits inputs from
        // 0.001 to 7.7e20. The square root is divided by the library's value for the same reason,
        // with a wider tolerance as its approximation is coarser.
        EXPECT_NEAR(f_recp(x) * x, 1.0f, 1e-6f) << x;
        if (x > 0) {
            EXPECT_NEAR(fsqrt(x) / std::sqrt(x), 1.0f, 1e-4f) << x;
        }
    }
    EXPECT_TRUE(std::isinf(f_recp(0.0f)));
    EXPECT_EQ(f_recp(INFINITY), 0.0f);
    // Zero and subnormals (read as zero by the vector unit) have a zero root, not NaN.
    EXPECT_EQ(bits(fsqrt(0.0f)), bits(0.0f));
    // The zero keeps its sign. A comparison with == would accept either zero, hence the bits.
    EXPECT_EQ(bits(fsqrt(-0.0f)), bits(-0.0f));
    EXPECT_EQ(fsqrt(1e-40f), 0.0f);
    EXPECT_EQ(fsqrt(INFINITY), INFINITY);
    EXPECT_TRUE(std::isnan(fsqrt(-1.0f)));
    EXPECT_TRUE(std::isnan(fsqrt(NAN)));
}

// Bits of both approximations for a few inputs: the same on every build.
TEST(ImageApprox, SameBitsOnEveryArchitecture) {
    struct Case {
        float x;
        // The expected values are what the approximations give, not the nearest floats. For 4.0
        // the root is 0x3FFFFFA0, which is 96 steps of 2^-23 below 2.0, about 1.99999, while the
        // reciprocal is exactly 0.25.
        uint32_t recp, sqrt;
    } cases[] = {
        {4.0f, 0x3E800000u, 0x3FFFFFA0u},
        {0.37f, 0x402CF914u, 0x3F1BB7FCu},
        {3.0f, 0x3EAAAAABu, 0x3FDDB37Du},
        {1234.5f, 0x3A54592Bu, 0x420C8AAEu},
        {7.7e20f, 0x1CC44113u, 0x50CEBEC7u},
        {-2.5f, 0xBECCCCCDu, 0x7FC00000u},
        {1e-30f, 0x7149F2CAu, 0x26901D57u},
        {9.9e37f, 0x00000000u, 0x5F0A1505u},  // 1 / x is below the smallest normal
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(f_recp(c.x)), c.recp) << c.x;
        EXPECT_EQ(bits(fsqrt(c.x)), c.sqrt) << c.x;
    }
}

#if defined(__ARM_NEON)
float from_bits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Inputs over the whole float range: a stride through the bit patterns, and
// the values where the instructions change behaviour.
std::vector<float> probe_values() {
    std::vector<float> v;
    // The product wraps modulo 2^32. The multiplier is odd, so no two of the 20000 patterns are
    // equal, and they fall across signs, exponents and NaNs alike.
    for (uint32_t i = 0; i < 20000; ++i) v.push_back(from_bits(i * 0x9E3779B1u));
    const uint32_t special[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u,
                                0x00800001u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u,
                                0x7FC00000u, 0x7F800001u, 0xFFC00001u, 0x7E800000u, 0x7E7FFFFFu,
                                0x3F800000u, 0x3F7FFFFFu, 0x40800000u, 0xBF800000u, 0x01000000u};
    for (uint32_t u : special) v.push_back(from_bits(u));
    return v;
}

TEST(ImageApprox, PortableModelMatchesTheVectorUnit) {
    const std::vector<float> xs = probe_values();
    size_t mismatches = 0;
    auto check = [&](const char* what, float a, float b, float got, float want) {
        // The count goes up for real differences alone, and just the first 20 are printed so that
        // a broken model does not flood the log. The bits are compared because NaN results must
        // match as well.
        if (bits(got) != bits(want) && ++mismatches <= 20)
            ADD_FAILURE() << what << "(" << std::hexfloat << a << ", " << b << "): vector unit " << got
                          << " model " << want;
    };
    for (size_t i = 0; i < xs.size(); ++i) {
        const float x = xs[i];
        // Pairs x with another probe. There are 20020 values and 7919 shares no factor with that
        // number, so each value serves as y exactly once.
        const float y = xs[(i * 7919 + 13) % xs.size()];
        const float32x2_t vx = vdup_n_f32(x);
        const float32x2_t vy = vdup_n_f32(y);
        const float re = vget_lane_f32(vrecpe_f32(vx), 0);
        const float rs = vget_lane_f32(vrsqrte_f32(vx), 0);
        check("recpe", x, 0, re, img_neon_model::recip_estimate(x));
        check("rsqrte", x, 0, rs, img_neon_model::rsqrt_estimate(x));
        check("mul", x, y, vget_lane_f32(vmul_f32(vx, vy), 0), img_neon_model::mul(x, y));
        check("recps", x, y, vget_lane_f32(vrecps_f32(vx, vy), 0), img_neon_model::recip_step(x, y));
        check("rsqrts", x, y, vget_lane_f32(vrsqrts_f32(vx, vy), 0), img_neon_model::rsqrt_step(x, y));
        // A refinement step is used on x and its own estimate, whose product is close to 1. The
        // pairs formed above seldom come near that, so it is checked separately.
        check("recps", x, re, vget_lane_f32(vrecps_f32(vx, vdup_n_f32(re)), 0),
              img_neon_model::recip_step(x, re));
        check("f_recp", x, 0, f_recp(x), img_neon_model::f_recp(x));
        // Zeros, subnormals, NaN and positive infinity are left out of this comparison; NaN drops
        // out because it fails the >= test. ReciprocalAndSquareRoot checks the public function on
        // such inputs.
        if (std::fabs(x) >= std::numeric_limits<float>::min() && !(std::isinf(x) && x > 0))
            check("fsqrt", x, 0, fsqrt(x), img_neon_model::fsqrt(x));
    }
    // Products on both sides of the smallest normal: flushed when tiny before rounding.
    for (uint32_t m = 0; m < 4096; ++m) {
        // m * 2047 stays below 2^23, so a runs from 1 to just under 2. b runs from 64 steps below
        // the smallest normal to 4031 steps above it, which puts products on both sides of the
        // limit.
        const float a = from_bits(0x3F800000u + m * 2047u);
        const float b = from_bits(0x00800000u - 64u + m);
        check("mul", a, b, vget_lane_f32(vmul_f32(vdup_n_f32(a), vdup_n_f32(b)), 0), img_neon_model::mul(a, b));
        // c is the largest subnormal, or lies one step below two or four times the smallest
        // normal, depending on m % 3.
        const float c = from_bits(0x007FFFFFu + 0x00800000u * (m % 3));
        check("mul", a, c, vget_lane_f32(vmul_f32(vdup_n_f32(a), vdup_n_f32(c)), 0), img_neon_model::mul(a, c));
    }
    // Counts every mismatch, including those after the first 20 that were not printed.
    EXPECT_EQ(mismatches, 0u);
}
#endif

} // namespace

/* Plate text composition, from encoded character-reader outputs to PlateResult. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ocr/region_encoder.h"
#include "pinned_hash.h"
#include "plate_ocr.h"

namespace {

using ocr_test::EncodedOutput;
using ocr_test::RegionEncoder;
using ocr_test::WantedChar;

const uint8_t kSentinel = 0xA5;

int ClassesOf(HI_S32 area)
{
    return area == 4 ? 12 : 72;
}

/* A record as the pipeline hands it over, except that every byte the text
 * composition has no business with holds a sentinel instead of 0. */
PlateResult GuardedRecord()
{
    PlateResult r;
    std::memset(&r, kSentinel, sizeof(r));
    std::memset(r.text, 0, sizeof(r.text));
    return r;
}

/* Every byte outside the fields of k written characters and a text of
 * textLen bytes is as it was. */
void ExpectNothingElseWritten(const PlateResult& r, int k, size_t textLen, bool twoRows)
{
    const PlateResult ref = GuardedRecord();
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&r);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&ref);
    const size_t boxes = offsetof(PlateResult, char_boxes);
    const size_t conf = offsetof(PlateResult, char_conf);
    for (size_t i = 0; i < sizeof(PlateResult); ++i) {
        const bool written = i < textLen || (i >= offsetof(PlateResult, char_count) && i < boxes) ||
                             (i >= boxes && i < boxes + 16u * k) || (i >= conf && i < conf + k) ||
                             (twoRows && i >= offsetof(PlateResult, two_rows) &&
                              i < offsetof(PlateResult, two_rows) + 4);
        if (!written) {
            ASSERT_EQ(a[i], b[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(r.two_rows, twoRows ? 16 : static_cast<int32_t>(0xA5A5A5A5u));
}

PlateResult Decode(const EncodedOutput& e, HI_S32 area, HI_U32 dstNum = 4)
{
    PlateResult r = GuardedRecord();
    plate_ocr_decode(e.blobs.data(), dstNum, &e.plate, &r, area);
    return r;
}

/* One row of characters left to right across the plate, each in its own
 * cells, far enough apart that neither the NMS nor the filter joins them. */
EncodedOutput EncodeRow(const std::vector<int>& classes, HI_S32 area, double h = 0.6)
{
    RegionEncoder enc(21, 7, ClassesOf(area));
    enc.FillObjectness(-6 * 4096);
    const double step = 1.0 / static_cast<double>(classes.size());
    for (size_t i = 0; i < classes.size(); ++i)
        enc.Put({classes[i], step * (i + 0.5), 0.5, step * 0.6, h});
    return enc.Build();
}

std::string Text(const PlateResult& r)
{
    return std::string(r.text, strnlen(r.text, sizeof(r.text)));
}

TEST(OcrPlateText, ClassesBecomeTextInReadingOrder)
{
    const struct {
        HI_S32 area;
        std::vector<int> classes;
        std::string text;
    } cases[] = {
        {0, {35, 10, 1, 2, 3, 4, 5}, "京A12345"},
        {3, {35, 10, 1, 2, 3, 4, 5}, "京A12345"},
        {5, {35, 10, 1, 2, 3, 4, 5}, "京A12345"},
        {0, {71, 24, 70, 23, 34, 0}, "OP甲NZ0"},
        {4, {1, 2, 10, 3}, "\x31\x32\xD7\x9E\x33"},
        {4, {11, 9, 0}, "\xD7\xA6\x39\x30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "area " << c.area << " " << c.text);
        const PlateResult r = Decode(EncodeRow(c.classes, c.area), c.area);
        EXPECT_EQ(Text(r), c.text);
        EXPECT_EQ(r.char_count, static_cast<int32_t>(c.classes.size()));
        ExpectNothingElseWritten(r, r.char_count, c.text.size(), false);
        for (int k = 1; k < r.char_count; ++k) EXPECT_GT(r.char_boxes[k].x, r.char_boxes[k - 1].x);
    }
    /* Characters come in from the array in any order; the text reads left to right. */
    RegionEncoder enc(21, 7, 72);
    enc.Put({3, 0.8, 0.5, 0.1, 0.6});
    enc.Put({35, 0.1, 0.5, 0.1, 0.6, 1});
    enc.Put({10, 0.45, 0.5, 0.1, 0.6});
    EXPECT_EQ(Text(Decode(enc.Build(), 0)), "京A3");
}

TEST(OcrPlateText, PicksTheLowestClassAboveTheThreshold)
{
    RegionEncoder enc(21, 7, 72);
    enc.Raw(0, 4, 3, 10) = ocr_test::kObjOneRaw;
    enc.Raw(0, 5 + 2, 3, 10) = 2048; /* exactly 0.5: does not count */
    enc.Raw(0, 5 + 3, 3, 10) = ocr_test::Q12(0.6);
    enc.Raw(0, 5 + 20, 3, 10) = ocr_test::Q12(0.9);
    const PlateResult r = Decode(enc.Build(), 0);
    EXPECT_EQ(Text(r), "3");
    EXPECT_EQ(r.char_count, 1);
    EXPECT_EQ(r.char_conf[0], 60);
}

TEST(OcrPlateText, BoxInPlatePixelsAndCharacterByte)
{
    const struct {
        double score; /* with objectness 1: the class probability */
        uint8_t byte;
    } cases[] = {{0.75, 75}, {0.999, 99}, {2049.0 / 4096.0, 50}, {1.5, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        RegionEncoder enc(21, 7, 72);
        enc.Put({7, 0.1, 0.5, 0.05, 0.6, 0, 1.0, c.score});
        const PlateResult r = Decode(enc.Build(), 0);
        ASSERT_EQ(r.char_count, 1);
        /* Products 12.6, 11.2, 8.4 and 33.6, truncated. */
        EXPECT_EQ(r.char_boxes[0].x, 12);
        EXPECT_EQ(r.char_boxes[0].y, 11);
        EXPECT_EQ(r.char_boxes[0].w, 8);
        EXPECT_EQ(r.char_boxes[0].h, 33);
        EXPECT_EQ(r.char_conf[0], c.byte);
    }
}

TEST(OcrPlateText, TwoRowsReadTopRowFirst)
{
    RegionEncoder enc(21, 7, 72);
    enc.FillObjectness(-6 * 4096);
    /* Centres y 0.30, 0.31, 0.32 | 0.70, 0.71, heights 0.3: 0.32 + 0.15 < 0.70. */
    enc.Put({11, 0.50, 0.31, 0.05, 0.3}); /* B */
    enc.Put({35, 0.20, 0.30, 0.05, 0.3}); /* 京 */
    enc.Put({12, 0.80, 0.32, 0.05, 0.3}); /* C */
    enc.Put({2, 0.70, 0.70, 0.05, 0.3});
    enc.Put({1, 0.30, 0.71, 0.05, 0.3});
    testing::internal::CaptureStdout();
    const PlateResult r = Decode(enc.Build(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "---find cnt=5\n");
    EXPECT_EQ(Text(r), "京BC12");
    EXPECT_EQ(r.char_count, 5);
    ExpectNothingElseWritten(r, 5, 7, true);
    EXPECT_LT(r.char_boxes[3].x, r.char_boxes[4].x);
    EXPECT_GT(r.char_boxes[3].y, r.char_boxes[2].y);

    /* One character is one row. */
    RegionEncoder single(21, 7, 72);
    single.Put({5, 0.5, 0.5, 0.1, 0.3});
    const PlateResult one = Decode(single.Build(), 0);
    EXPECT_EQ(Text(one), "5");
    ExpectNothingElseWritten(one, 1, 1, false);
}

TEST(OcrPlateText, EachRowIsFilteredAgainstItsOwnHeights)
{
    /* Over both rows the limit would be 0.6 x 0.4 = 0.24 and drop the small
     * top row; within the top row it is 0.12. */
    RegionEncoder enc(21, 7, 72);
    enc.Put({1, 0.30, 0.15, 0.05, 0.2});
    enc.Put({2, 0.60, 0.15, 0.05, 0.2});
    for (int i = 0; i < 4; ++i) enc.Put({3 + i, 0.2 + 0.2 * i, 0.65, 0.05, 0.5});
    const PlateResult r = Decode(enc.Build(), 0);
    EXPECT_EQ(Text(r), "123456");
    EXPECT_EQ(r.two_rows, 16);
}

TEST(OcrPlateText, CountLineOnlyAboveFourCharacters)
{
    const struct {
        int n;
        const char* line;
    } cases[] = {{4, ""}, {5, "---find cnt=5\n"}, {6, "---find cnt=6\n"}, {0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<int> classes;
        for (int i = 0; i < c.n; ++i) classes.push_back(i);
        const EncodedOutput e = EncodeRow(classes, 0);
        testing::internal::CaptureStdout();
        const PlateResult r = Decode(e, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(r.char_count, c.n);
        ExpectNothingElseWritten(r, c.n, static_cast<size_t>(c.n), false);
    }
}

TEST(OcrPlateText, FieldLimitsKeepWholeCharactersOnly)
{
    const struct {
        const char* name;
        std::vector<int> classes;
        int count;
        std::string text;
    } cases[] = {
        /* Ten boxes: the eleventh and twelfth characters are not written. */
        {"twelve characters", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 10, "0123456789"},
        /* 21 text bytes: the seventh province character would not fit whole. */
        {"seven provinces", {35, 36, 37, 38, 39, 40, 41}, 6, "京沪津渝冀晋"},
        /* Exactly 20 bytes: written without a terminator. */
        {"twenty bytes", {35, 36, 37, 38, 39, 40, 1, 2}, 8, "京沪津渝冀晋12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        const PlateResult r = Decode(EncodeRow(c.classes, 0), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.char_count, c.count);
        EXPECT_EQ(std::string(r.text, c.text.size()), c.text);
        ExpectNothingElseWritten(r, c.count, c.text.size(), false);
    }
}

TEST(OcrPlateText, MoreCandidatesThanTheWorkingStorage)
{
    /* A character in each of the 147 cells: more than 100 picked and more than
     * 50 in the lower row. */
    RegionEncoder enc(21, 7, 72);
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 21; ++col) enc.Put({1, (col + 0.5) / 21.0, (row + 0.5) / 7.0, 0.02, 0.1});
    testing::internal::CaptureStdout();
    const PlateResult r = Decode(enc.Build(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "---find cnt=10\n");
    EXPECT_EQ(r.char_count, 10);
    EXPECT_EQ(Text(r), "1111111111");
    ExpectNothingElseWritten(r, 10, 10, true);
}

TEST(OcrPlateText, AnOutputTheDecoderRefusesIsAnEmptyReading)
{
    const EncodedOutput e = EncodeRow({1, 2, 3}, 0);
    for (HI_U32 dstNum : {0u, 5u}) {
        std::vector<SVP_BLOB_S> blobs = e.blobs;
        blobs.resize(5, blobs[3]);
        PlateResult r = GuardedRecord();
        plate_ocr_decode(blobs.data(), dstNum, &e.plate, &r, 0);
        ExpectNothingElseWritten(r, 0, 0, false);
        EXPECT_EQ(r.char_count, static_cast<int32_t>(0xA5A5A5A5u));
    }
    /* The 72-class output read with area 4's twelve classes. */
    PlateResult r = Decode(e, 4);
    EXPECT_EQ(r.char_count, static_cast<int32_t>(0xA5A5A5A5u));
    ExpectNothingElseWritten(r, 0, 0, false);
}

PlateChar PC(float prob, float x, float y, float w, float h)
{
    PlateChar c;
    c.cls = 1;
    c.probability = prob;
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    return c;
}

TEST(OcrPlateText, RowFilterDrops)
{
    const struct {
        const char* name;
        std::vector<PlateChar> row;
        std::vector<bool> kept;
    } cases[] = {
        /* Limit 0.6 x 1.7 / 4 = 0.255. */
        {"short character",
         {PC(0.9f, 0.1f, 0.5f, 0.1f, 0.5f), PC(0.9f, 0.3f, 0.5f, 0.1f, 0.5f), PC(0.9f, 0.5f, 0.5f, 0.1f, 0.5f),
          PC(0.9f, 0.7f, 0.5f, 0.1f, 0.2f)},
         {true, true, true, false}},
        /* IoU 0.6, neither holds the other: the more probable stays. */
        {"overlap, right more probable", {PC(0.7f, 0.5f, 0.5f, 0.2f, 0.4f), PC(0.9f, 0.55f, 0.5f, 0.2f, 0.4f)},
         {false, true}},
        {"overlap, equal", {PC(0.8f, 0.5f, 0.5f, 0.2f, 0.4f), PC(0.8f, 0.55f, 0.5f, 0.2f, 0.4f)}, {true, false}},
        /* Three times as wide, covering it: the outer one goes, IoU 1/3 spares the inner. */
        {"outer first", {PC(0.9f, 0.5f, 0.5f, 0.3f, 0.4f), PC(0.6f, 0.5f, 0.5f, 0.1f, 0.4f)}, {false, true}},
        {"inner first", {PC(0.6f, 0.5f, 0.5f, 0.1f, 0.4f), PC(0.9f, 0.5f, 0.5f, 0.3f, 0.4f)}, {true, false}},
        /* The first holds the second and is dropped, yet still drops the third,
         * which holds it in turn. */
        {"dropped outer keeps testing",
         {PC(0.9f, 0.3f, 0.5f, 0.2f, 0.4f), PC(0.9f, 0.3f, 0.5f, 0.05f, 0.4f), PC(0.9f, 0.31f, 0.5f, 0.3f, 0.6f)},
         {false, true, false}},
        /* The same, with the third's drop owed to the first alone: the second's
         * centre lies above the third. */
        {"only the dropped outer drops the third",
         {PC(0.9f, 0.3f, 0.5f, 0.2f, 0.8f), PC(0.9f, 0.3f, 0.15f, 0.05f, 0.5f), PC(0.9f, 0.31f, 0.5f, 0.3f, 0.5f)},
         {false, true, false}},
        /* The overlap run ends at the first character that does not overlap the
         * first one, even when a later one would. */
        {"overlap run stops",
         {PC(0.9f, 0.5f, 0.5f, 0.2f, 0.4f), PC(0.9f, 0.5f, 0.8f, 0.2f, 0.4f), PC(0.5f, 0.52f, 0.5f, 0.2f, 0.4f)},
         {true, true, true}},
        /* A run overlapping the first: the best moves along it. */
        {"overlap run",
         {PC(0.6f, 0.5f, 0.5f, 0.2f, 0.4f), PC(0.8f, 0.52f, 0.5f, 0.2f, 0.4f), PC(0.9f, 0.54f, 0.5f, 0.2f, 0.4f)},
         {false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlateChar> row = c.row;
        plate_chars_filter(row.data(), static_cast<int>(row.size()));
        for (size_t i = 0; i < row.size(); ++i) EXPECT_EQ(row[i].cls >= 0, c.kept[i]) << i;
    }
}

TEST(OcrPlateText, InsideAndLeftToRightSort)
{
    const RegionBox a = {0.5f, 0.5f, 0.25f, 0.5f};
    EXPECT_TRUE(plate_char_inside(a, a));
    EXPECT_TRUE(plate_char_inside(a, {0.5f, 0.75f, 0.125f, 2.0f})); /* centre on the edge; height not compared */
    EXPECT_FALSE(plate_char_inside(a, {0.5f, 0.76f, 0.125f, 0.1f}));
    EXPECT_FALSE(plate_char_inside(a, {0.5f, 0.5f, 0.26f, 0.1f}));

    std::vector<PlateChar> row = {PC(0.1f, 0.3f, 0, 0, 0), PC(0.2f, 0.1f, 0, 0, 0), PC(0.3f, 0.3f, 0, 0, 0),
                                  PC(0.4f, 0.2f, 0, 0, 0)};
    plate_chars_sort(row.data(), 4, plate_char_cmp_x);
    /* Tags by probability. Equal centres are never exchanged with each other,
     * yet the exchange sort is not stable: 0.1 and 0.3 end swapped. */
    const float order[] = {0.2f, 0.4f, 0.3f, 0.1f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(row[i].probability, order[i]) << i;
}

/* Readings of random outputs for both alphabets and several grids, pinned by
 * hash: every byte of the record and the count lines printed. */
TEST(OcrPlateText, ReadingsOverRandomOutputsArePinned)
{
    struct Grid {
        int w, h;
        HI_S32 area;
    };
    const Grid grids[] = {{21, 7, 0}, {21, 7, 4}, {21, 7, 3}, {8, 3, 5}, {30, 9, 4}, {3, 14, 0}};
    PinnedHash hash;
    uint32_t seed = 500;
    for (const Grid& g : grids) {
        for (int rep = 0; rep < 6; ++rep, ++seed) {
            const EncodedOutput e = ocr_test::RandomOutput(seed, g.w, g.h, ClassesOf(g.area));
            PlateResult r;
            std::memset(&r, 0, sizeof(r));
            testing::internal::CaptureStdout();
            plate_ocr_decode(e.blobs.data(), 4, &e.plate, &r, g.area);
            const std::string printed = testing::internal::GetCapturedStdout();
            hash.Bytes(&r, sizeof(r));
            hash.Bytes(printed.data(), printed.size());
        }
    }
    EXPECT_EQ(hash.value(), 0x40e2327284ec4020ull);
}

}  // namespace

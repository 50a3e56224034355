// The sample layer's test-input readers: path split, image files and packed
// buffers into 8-bit blobs, raw images from a list file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "debugio/debugio_fixture.h"
#include "mpi_emul.h"
#include "sample_readers.h"

using namespace dio_test;

namespace {

// Runs the sample readers on small inputs and compares the result with values worked out from
// those inputs. The blob tests build a picture, a packed buffer or a list file, call a reader and
// then compare the blob byte by byte, padding included. Bytes a reader must leave alone are
// checked against kSentinel or a snapshot taken before the call, so a stray write shows. The image
// and buffer readers also append the loaded picture to a vector, which the test releases itself.
// Printed text and return codes are part of what is checked.
const char* const kErrPrefix = "[File]:nnie_lpr/concat_SvpSampleCom, [Line]:";
// The text SvpSampleReadImgFile prints for a U8 blob. No newline ends it, so whatever is printed
// next follows directly on the same line.
const char* const kTypeLine = "--------------------------enType(1)---------------------------";

// Clearing after the release leaves no released image behind in the vector, so a test can go on
// using it and check that a later call adds nothing.
void release_all(std::vector<image>* images) {
    for (image& m : *images) img_release(m);
    images->clear();
}

// A packed 240 x 80 buffer of three-byte pixels, every pixel the same.
std::vector<uint8_t> ocr_buffer(uint8_t b0, uint8_t b1, uint8_t b2) {
    // 240 * 80 pixels of three bytes make 57600 bytes. With every pixel the same, scaling cannot
    // change a value, so the tests can name the exact sample expected anywhere in the picture.
    std::vector<uint8_t> buf;
    for (int i = 0; i < 240 * 80; ++i) {
        buf.push_back(b0);
        buf.push_back(b1);
        buf.push_back(b2);
    }
    return buf;
}

// Resets mpi_emul before and after each test. Blobs are locals of the test bodies, so they are
// destroyed before TearDown runs its reset.
class ReadersBlob : public testing::Test {
protected:
    void SetUp() override { mpi_emul::reset(); }
    void TearDown() override { mpi_emul::reset(); }
};

// The extension starts at the last dot of the last path component only: "plate.tar.gz" splits into
// "plate.tar" and "gz", while the dot in "a.d/notes" belongs to a directory and gives no
// extension. The dot itself is in neither part, and a path ending in a slash gives two empty
// strings.
TEST(ReadersSplitPath, StemAndExtensionOfTheLastComponent) {
    struct Case {
        const char* path;
        const char* stem;
        const char* ext;
    } cases[] = {
        {"a/b/plate.jpg", "plate", "jpg"}, {"plate.tar.gz", "plate.tar", "gz"}, {"a/b/notes", "notes", ""},
        {"plate.jpg", "plate", "jpg"},     {"a.d/notes", "notes", ""},          {"dir/", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const auto parts = SvpSampleSplitPath(c.path);
        EXPECT_EQ(parts.first, c.stem) << c.path;
        EXPECT_EQ(parts.second, c.ext) << c.path;
    }
}

TEST_F(ReadersBlob, ImageFileFillsRowsInFileChannelOrderAndKeepsPadding) {
    TempDir dir;
    // 168 x 56, so the blob takes the picture at its own size.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 168; ++x) {
            rgb.push_back(static_cast<uint8_t>(x));
            rgb.push_back(static_cast<uint8_t>(y));
            // The largest sum is 167 + 55 = 222, so no sample wraps and each of the three channels
            // has its own pattern. A swap of channels, rows or columns would therefore show.
            rgb.push_back(static_cast<uint8_t>(x + y));
        }
    const std::string path = write_ppm(dir, "plate.ppm", 168, 56, rgb);
    Blob blob(SVP_BLOB_TYPE_U8, 1, 3, 168, 56);
    ASSERT_TRUE(blob.ok());
    // 168 rounded up to a multiple of 16 is 176, which leaves 8 padding bytes a row. The padding
    // loop below relies on this number.
    ASSERT_EQ(blob.get()->u32Stride, 176u);

    std::vector<image> images;
    // Starts at a value other than success, so the zero checked below can only come from the call.
    HI_S32 ret = -1;
    const Output o = capture([&] { ret = SvpSampleReadImgFile(path.c_str(), blob.get(), &images); });
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(o.out, kTypeLine);
    EXPECT_EQ(o.err, "");
    for (uint32_t y = 0; y < 56; ++y) {
        for (uint32_t x = 0; x < 168; ++x) {
            // Plane 0 holds the first byte of each file pixel. The file reader keeps the channel
            // order, unlike the packed-buffer reader, which exchanges the first and third bytes.
            ASSERT_EQ(blob.at(0, 0, y, x), x) << x << "," << y;
            ASSERT_EQ(blob.at(0, 1, y, x), y) << x << "," << y;
            ASSERT_EQ(blob.at(0, 2, y, x), static_cast<uint8_t>(x + y)) << x << "," << y;
        }
        // The reader may write just the 168 picture bytes of a row. A copy of a whole stride would
        // overwrite these 8 bytes.
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t x = 168; x < 176; ++x) ASSERT_EQ(blob.at(0, c, y, x), kSentinel) << "padding " << c << "," << y;
    }
    // The picture is handed over as loaded, and the test has to release it. The size is asserted
    // first because the next lines index element 0.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].w, 168);
    EXPECT_EQ(images[0].h, 56);
    EXPECT_EQ(images[0].c, 3);
    release_all(&images);
}

TEST_F(ReadersBlob, ImageFileIsScaledToTheBlobAndSamplesTruncated) {
    TempDir dir;
    // Rows 0 and 255 (grey) scaled from 2 to 3 columns: 0, 127.5, 255.
    const std::string path = write_ppm(dir, "g.ppm", 2, 2, {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255});
    // Three columns over a two-column picture put the middle column halfway between the samples:
    // (0 + 255) / 2 = 127.5. It is stored as 127, where rounding to nearest would give 128. The
    // height stays at 2, so the rows are not blended.
    Blob blob(SVP_BLOB_TYPE_U8, 1, 3, 3, 2);
    ASSERT_TRUE(blob.ok());
    std::vector<image> images;
    HI_U8* pos = nullptr;  // null: the blob's start
    EXPECT_EQ(SvpSampleReadImgFileU8(path.c_str(), blob.get(), &pos, &images), 0);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < 2; ++y) {
            EXPECT_EQ(blob.at(0, c, y, 0), 0);
            EXPECT_EQ(blob.at(0, c, y, 1), 127);
            EXPECT_EQ(blob.at(0, c, y, 2), 255);
        }
    // The position moves by strides, not widths: 3 planes of 2 rows of 16 bytes are 96 bytes,
    // though only 3 bytes of each row are picture.
    EXPECT_EQ(pos, blob.bytes() + 3 * 2 * 16);
    ASSERT_EQ(images.size(), 1u);
    // The vector receives the picture at its file size of 2 columns, not the version scaled to 3.
    EXPECT_EQ(images[0].w, 2);
    release_all(&images);
}

TEST_F(ReadersBlob, WritePositionChainsImagesAndStopsAtTheBlobEnd) {
    TempDir dir;
    const std::string a = write_ppm(dir, "a.ppm", 2, 1, {1, 2, 3, 4, 5, 6});
    const std::string b = write_ppm(dir, "b.ppm", 2, 1, {7, 8, 9, 10, 11, 12});
    // One image takes 3 planes of 1 row of 16 bytes, 48 bytes, so the two images fill the 96-byte
    // blob exactly.
    Blob blob(SVP_BLOB_TYPE_U8, 2, 3, 2, 1);
    ASSERT_TRUE(blob.ok());
    std::vector<image> images;
    HI_U8* pos = blob.bytes();
    ASSERT_EQ(SvpSampleReadImgFileU8(a.c_str(), blob.get(), &pos, &images), 0);
    // The same pos goes in again. The first call left it 48 bytes on, which is where the second
    // image has to start.
    ASSERT_EQ(SvpSampleReadImgFileU8(b.c_str(), blob.get(), &pos, &images), 0);
    EXPECT_EQ(pos, blob.bytes() + blob.size());
    // Indexed by image, plane and column. The file's pixels (1,2,3) and (4,5,6) turn into the
    // planes {1,4}, {2,5} and {3,6}.
    const uint8_t want[2][3][2] = {{{1, 4}, {2, 5}, {3, 6}}, {{7, 10}, {8, 11}, {9, 12}}};
    for (uint32_t n = 0; n < 2; ++n)
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(blob.at(n, c, 0, x), want[n][c][x]) << n << c << x;

    // No room for a third image, and a position outside the blob: refused
    // before the file is read, nothing written.
    const std::vector<uint8_t> before = blob.snapshot();
    // Keeps the end position by value, since the reader gets the address of pos and could move it
    // even when it refuses.
    HI_U8* const at_end = pos;
    EXPECT_EQ(SvpSampleReadImgFileU8(a.c_str(), blob.get(), &pos, &images), ERR_SVP_BAD_ARG);
    EXPECT_EQ(pos, at_end);
    // Offset 64 of 96 leaves 32 bytes, where an image needs 48. The position lies inside the blob,
    // so a check of the start address alone would let the write run past the end.
    HI_U8* inside_last = blob.bytes() + 16 * 4;  // one plane short of a whole image
    EXPECT_EQ(SvpSampleReadImgFileU8(a.c_str(), blob.get(), &inside_last, &images), ERR_SVP_BAD_ARG);
    uint8_t elsewhere[64];
    HI_U8* outside = elsewhere;
    EXPECT_EQ(SvpSampleReadImgFileU8(a.c_str(), blob.get(), &outside, &images), ERR_SVP_BAD_ARG);
    EXPECT_EQ(blob.snapshot(), before);
    // The three refused calls added no picture, so just the two loaded ones are left to release.
    EXPECT_EQ(images.size(), 2u);
    release_all(&images);
}

TEST_F(ReadersBlob, BlobsTheReadersCannotFillAreRefusedUntouched) {
    TempDir dir;
    const std::string path = write_ppm(dir, "a.ppm", 2, 1, {1, 2, 3, 4, 5, 6});
    const std::vector<uint8_t> buf = ocr_buffer(1, 2, 3);
    // Each blob is wrong in one respect. The same expected code serves both readers, and out is
    // what they print besides the file reader's type line, so it is compared with that line in
    // front for the file and alone for the buffer.
    struct Case {
        const char* what;
        SVP_BLOB_TYPE_E type;
        uint32_t chn;
        uint32_t width_override;  // 0: keep
        HI_S32 ret;
        const char* out;  // after the file reader's type line
    } cases[] = {
        {"S32 blob", SVP_BLOB_TYPE_S32, 3, 0, ERR_SVP_BAD_ARG,
         "enType(0) out of range {U8(1), YVU420SP(2), YVU422SP(3)}"},
        {"four planes", SVP_BLOB_TYPE_U8, 4, 0, ERR_SVP_BAD_ARG, ""},
        {"rows wider than the stride", SVP_BLOB_TYPE_U8, 3, 17, ERR_SVP_BAD_ARG, ""},
    };
    for (const Case& c : cases) {
        Blob blob(c.type, 1, c.chn, 2, 1);
        ASSERT_TRUE(blob.ok()) << c.what;
        // The width is changed only in the record, after the blob has been made for 2 columns. The
        // stride stays 16, so rows of 17 bytes would run into each other.
        if (c.width_override != 0) blob.get()->u32Width = c.width_override;
        const std::vector<uint8_t> before = blob.snapshot();
        std::vector<image> images;
        HI_S32 ret = 0;
        Output o = capture([&] { ret = SvpSampleReadImgFile(path.c_str(), blob.get(), &images); });
        EXPECT_EQ(ret, c.ret) << c.what;
        // Built from the case's own type because the line is printed before the blob is refused:
        // an S32 blob shows enType(0), the others enType(1).
        const std::string type_line = "--------------------------enType(" +
                                      std::to_string(static_cast<int>(c.type)) + ")---------------------------";
        EXPECT_EQ(o.out, type_line + c.out) << c.what;
        o = capture([&] { ret = SvpSampleReadOcrBuf(blob.get(), buf.data(), &images); });
        EXPECT_EQ(ret, c.ret) << c.what;
        EXPECT_EQ(o.out, c.out) << c.what;
        EXPECT_EQ(blob.snapshot(), before) << c.what;
        EXPECT_TRUE(images.empty()) << c.what;
    }
}

TEST_F(ReadersBlob, FileThatCannotBeDecodedIsACleanFailure) {
    TempDir dir;
    const std::string junk = dir.path() + "/junk.png";
    // Twelve bytes of plain text: the file exists and opens, but its content is no picture. The
    // second path fails earlier, as there is no file at all.
    write_bytes(junk, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    const std::string missing = dir.path() + "/missing.png";
    for (const std::string& path : {junk, missing}) {
        Blob blob(SVP_BLOB_TYPE_U8, 1, 3, 4, 2);
        ASSERT_TRUE(blob.ok());
        std::vector<image> images;
        HI_S32 ret = 0;
        const Output o = capture([&] { ret = SvpSampleReadImgFile(path.c_str(), blob.get(), &images); });
        EXPECT_EQ(ret, HI_FAILURE) << path;
        // rfind with position 0 tests whether the text starts with the prefix. The reason itself
        // comes from the stb decoder and is left open.
        EXPECT_EQ(o.err.rfind("Cannot load image \"" + path + "\"\nSTB Reason: ", 0), 0u) << o.err;
        // A failed load has to leave the whole blob as it was made, padding included.
        EXPECT_EQ(blob.snapshot(), std::vector<uint8_t>(blob.size(), kSentinel)) << path;
        EXPECT_TRUE(images.empty());
    }
}

TEST(ReadersBgrBuffer, FirstAndThirdBytesChangePlacesOnlyWithThreePlanes) {
    const std::vector<uint8_t> px = {10, 20, 30, 40, 50, 60};  // two pixels of three bytes
    // The packed pixels (10,20,30) and (40,50,60) become planes with the third bytes first:
    // {30,60}, {20,50}, {10,40}. The samples stay in the range 0 to 255 and are not scaled to 1.
    image m = img_from_bgr_buffer(px.data(), 2, 1, 3);
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(std::vector<float>(m.data, m.data + 6), (std::vector<float>{30, 60, 20, 50, 10, 40}));
    img_release(m);

    // One byte a pixel: nothing to exchange, and no byte past the buffer read.
    const std::vector<uint8_t> grey = {7, 8, 9};
    m = img_from_bgr_buffer(grey.data(), 3, 1, 1);
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(std::vector<float>(m.data, m.data + 3), (std::vector<float>{7, 8, 9}));
    img_release(m);

    // A null buffer or a zero width gives an image with null data instead of a crash, so there is
    // nothing to release here.
    EXPECT_EQ(img_from_bgr_buffer(nullptr, 2, 1, 3).data, nullptr);
    EXPECT_EQ(img_from_bgr_buffer(px.data(), 0, 1, 3).data, nullptr);
}

TEST_F(ReadersBlob, OcrBufferFillsAPlateBlobCompletely) {
    const std::vector<uint8_t> buf = ocr_buffer(10, 20, 30);
    // 168 x 56 has the same 3:1 shape as the 240 x 80 buffer, so the scaled picture covers the
    // blob and leaves no bands.
    Blob blob(SVP_BLOB_TYPE_U8, 1, 3, 168, 56);
    ASSERT_TRUE(blob.ok());
    std::vector<image> images;
    HI_S32 ret = -1;
    const Output o = capture([&] { ret = SvpSampleReadOcrBuf(blob.get(), buf.data(), &images); });
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(o.out, "----------------------OCR:readimg success\n");
    // The order is reversed from the buffer's 10, 20, 30, because this reader exchanges the first
    // and third bytes.
    const uint8_t want[3] = {30, 20, 10};
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < 56; ++y) {
            for (uint32_t x = 0; x < 168; ++x) ASSERT_EQ(blob.at(0, c, y, x), want[c]) << c << "," << y << "," << x;
            for (uint32_t x = 168; x < 176; ++x) ASSERT_EQ(blob.at(0, c, y, x), kSentinel);
        }
    ASSERT_EQ(images.size(), 1u);
    // The returned picture has the buffer's own size, not that of the blob.
    EXPECT_EQ(images[0].w, 240);
    EXPECT_EQ(images[0].h, 80);
    EXPECT_EQ(images[0].c, 3);
    release_all(&images);
}

TEST_F(ReadersBlob, OcrBufferIntoASquareBlobHasBlackBands) {
    const std::vector<uint8_t> buf = ocr_buffer(10, 20, 30);
    // Fitted to 168 columns, the 240 x 80 picture becomes 56 rows high. Centring leaves (168 - 56)
    // / 2 = 56 rows above and below, so the picture occupies rows 56 to 111.
    Blob blob(SVP_BLOB_TYPE_U8, 1, 3, 168, 168);
    ASSERT_TRUE(blob.ok());
    std::vector<image> images;
    HI_U8* pos = nullptr;
    // The reader prints a success line, which is captured only to keep it out of the test log.
    testing::internal::CaptureStdout();
    EXPECT_EQ(SvpSampleReadOcrBufU8(blob.get(), &pos, buf.data(), &images), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pos, blob.bytes() + blob.size());
    const uint8_t want[3] = {30, 20, 10};
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < 168; ++y) {
            const uint8_t v = (y >= 56 && y < 112) ? want[c] : 0;  // grey 0.5 becomes 0
            for (uint32_t x = 0; x < 168; ++x) ASSERT_EQ(blob.at(0, c, y, x), v) << c << "," << y << "," << x;
        }
    // Emptied before the refused call, so that the last check shows the call appended nothing.
    release_all(&images);

    EXPECT_EQ(SvpSampleReadOcrBufU8(blob.get(), &pos, nullptr, &images), ERR_SVP_BAD_ARG);
    EXPECT_TRUE(images.empty());
}

// Raw images named by a list file.
class ReadersImageList : public ReadersBlob {
protected:
    std::string raw(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir_.path() + "/" + name;
        write_bytes(path, bytes);
        return path;
    }
    // Stores the open list in fp_, which TearDown closes. A previous file is not closed here, so a
    // test that calls this twice has to close the first one itself.
    FILE* list(const std::string& text) {
        const std::string path = dir_.path() + "/list.txt";
        write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        fp_ = std::fopen(path.c_str(), "r");
        return fp_;
    }
    // Closes the list while dir_ still exists, since members are destroyed only after TearDown.
    void TearDown() override {
        if (fp_ != nullptr) std::fclose(fp_);
        ReadersBlob::TearDown();
    }
    // Consecutive bytes that wrap after 255, so a byte's value tells its offset in the file:
    // counting(24, 100) runs from 100 to 123.
    static std::vector<uint8_t> counting(size_t n, uint8_t from) {
        std::vector<uint8_t> v;
        for (size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(from + i));
        return v;
    }

    TempDir dir_;
    FILE* fp_ = nullptr;
};

TEST_F(ReadersImageList, ReadsEveryImageRowByRowAtTheStrideFromTheListStart) {
    // Two U8 images of 3 planes of 2 rows of 4 bytes; stride 16.
    const std::string a = raw("a.raw", counting(24, 0));
    const std::string b = raw("b.raw", counting(24, 100));
    // Names are separated by white space. The line break and the two leading spaces must not
    // become part of the second name.
    FILE* fp = list(a + "\n  " + b + "\n");
    ASSERT_NE(fp, nullptr);
    std::fgetc(fp);  // the reader starts from the list's beginning wherever the file stands
    Blob blob(SVP_BLOB_TYPE_U8, 2, 3, 4, 2);
    ASSERT_TRUE(blob.ok());
    const Output o = capture([&] { EXPECT_EQ(SvpSampleImgReadFromImglist(fp, blob.get()), 0); });
    EXPECT_EQ(o.out + o.err, "");
    for (uint32_t n = 0; n < 2; ++n)
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t y = 0; y < 2; ++y) {
                // A byte's value follows from its place in the file, which has no padding. For
                // image 1, plane 2, row 1, column 3 it is 100 + (2 * 2 + 1) * 4 + 3 = 123, the
                // last byte of b.raw.
                for (uint32_t x = 0; x < 4; ++x)
                    ASSERT_EQ(blob.at(n, c, y, x), (n == 0 ? 0 : 100) + (c * 2 + y) * 4 + x) << n << c << y << x;
                for (uint32_t x = 4; x < 16; ++x) ASSERT_EQ(blob.at(n, c, y, x), kSentinel);
            }
}

TEST_F(ReadersImageList, ReadsFourBytesASampleForS32Blobs) {
    const std::string a = raw("a.raw", counting(3 * 8, 1));  // 1 plane, 3 rows of 2 samples of 4 bytes
    FILE* fp = list(a);
    ASSERT_NE(fp, nullptr);
    Blob blob(SVP_BLOB_TYPE_S32, 1, 1, 2, 3);
    ASSERT_TRUE(blob.ok());
    ASSERT_EQ(blob.get()->u32Stride, 16u);
    EXPECT_EQ(SvpSampleImgReadFromImglist(fp, blob.get()), 0);
    for (uint32_t y = 0; y < 3; ++y) {
        // The blob is read byte by byte, so 2 samples are 8 bytes. The last byte of row 2 is 1 + 2
        // * 8 + 7 = 24, the end of the file.
        for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(blob.at(0, 0, y, x), 1 + y * 8 + x);
        for (uint32_t x = 8; x < 16; ++x) EXPECT_EQ(blob.at(0, 0, y, x), kSentinel);
    }
}

TEST_F(ReadersImageList, ShortSecondFileStopsWithItsPlaneAndRow) {
    const std::string a = raw("a.raw", counting(24, 0));
    // Plane 0 takes 8 bytes and row 0 of plane 1 takes 4, so the file ends just before image 1,
    // plane 1, row 1, the position the error names.
    const std::string b = raw("b.raw", counting(12, 100));  // plane 0 and the first row of plane 1
    FILE* fp = list(a + "\n" + b + "\n");
    ASSERT_NE(fp, nullptr);
    Blob blob(SVP_BLOB_TYPE_U8, 2, 3, 4, 2);
    ASSERT_TRUE(blob.ok());
    HI_S32 ret = 0;
    const Output o = capture([&] { ret = SvpSampleImgReadFromImglist(fp, blob.get()); });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(o.err, std::string(kErrPrefix) + "765, [Error]: fread failed, (n,c,h)=(1,1,1)!\n");
    EXPECT_EQ(blob.at(0, 2, 1, 3), 23);   // the first image is in the blob
    // 100 + (1 * 2 + 0) * 4 + 3 = 111: rows read before the failure stay in the blob and are not
    // undone.
    EXPECT_EQ(blob.at(1, 1, 0, 3), 111);  // and the rows read before the short one
}

TEST_F(ReadersImageList, MissingOrUnopenableNamesStopTheRead) {
    const std::string a = raw("a.raw", counting(24, 0));
    struct Case {
        const char* what;
        std::string text;
        std::string name_in_message;
    } cases[] = {
        {"unopenable", a + " " + dir_.path() + "/nope.raw", dir_.path() + "/nope.raw"},
        // The list runs out: the missing name opens no file, nor the last one again.
        {"fewer names than images", a + "\n", ""},
    };
    for (const Case& c : cases) {
        // The previous pass left its list open and list() overwrites fp_, so it is closed here.
        // The last one is left to TearDown.
        if (fp_ != nullptr) std::fclose(fp_);
        FILE* fp = list(c.text);
        ASSERT_NE(fp, nullptr);
        Blob blob(SVP_BLOB_TYPE_U8, 2, 3, 4, 2);
        ASSERT_TRUE(blob.ok());
        HI_S32 ret = 0;
        const Output o = capture([&] { ret = SvpSampleImgReadFromImglist(fp, blob.get()); });
        EXPECT_EQ(ret, -1) << c.what;
        EXPECT_EQ(o.err, std::string(kErrPrefix) + "758, [Error]: open file(" + c.name_in_message + ") failed!\n")
            << c.what;
        // The first image is read before the second name fails, so its bytes stay while the second
        // image still holds the sentinel.
        EXPECT_EQ(blob.at(0, 0, 0, 1), 1) << c.what;
        EXPECT_EQ(blob.at(1, 0, 0, 0), kSentinel) << c.what;
    }
}

TEST_F(ReadersImageList, RecordsThatDoNotDescribeRowsAreRefused) {
    const std::string a = raw("a.raw", counting(64, 0));
    FILE* fp = list(a);
    ASSERT_NE(fp, nullptr);
    Blob blob(SVP_BLOB_TYPE_U8, 1, 1, 4, 2);
    ASSERT_TRUE(blob.ok());
    const std::vector<uint8_t> before = blob.snapshot();

    // The copied record holds the same address as the original, so a read through any of these
    // copies would write into blob's own memory.
    SVP_BLOB_S wide = *blob.get();
    wide.u32Width = 17;  // rows longer than the stride
    EXPECT_EQ(SvpSampleImgReadFromImglist(fp, &wide), -1);
    SVP_BLOB_S s32 = *blob.get();
    s32.enType = SVP_BLOB_TYPE_S32;  // 4 x 4 bytes a row: fits the stride exactly
    // The one accepted read: two rows of 16 bytes fill the 32-byte blob, including what was
    // padding for the U8 record.
    EXPECT_EQ(SvpSampleImgReadFromImglist(fp, &s32), 0);
    s32.u32Width = 5;  // 20 bytes a row
    EXPECT_EQ(SvpSampleImgReadFromImglist(fp, &s32), -1);
    SVP_BLOB_S seq = *blob.get();
    seq.enType = SVP_BLOB_TYPE_SEQ_S32;  // holds a dimension and a step address, not rows
    EXPECT_EQ(SvpSampleImgReadFromImglist(fp, &seq), -1);
    EXPECT_EQ(SvpSampleImgReadFromImglist(nullptr, blob.get()), -1);
    EXPECT_EQ(SvpSampleImgReadFromImglist(fp, nullptr), -1);
    // Only the fitting S32 read wrote: its 2 rows of 16 bytes.
    std::vector<uint8_t> want = before;
    // The final comparison covers all six calls at once. A write by a refused one would have
    // replaced some of the bytes 0 to 31.
    for (size_t i = 0; i < 32; ++i) want[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(blob.snapshot(), want);
}

}  // namespace

// The simulated plate networks on rendered images: what each finds, and
// that its encoded outputs decode, with the library's own decoders, to what
// it found.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "mtcnn_box.h"
#include "plate_ocr.h"
#include "scene_helpers.h"
#include "ssd_software.h"
#include "vexonnie.h"
#include "warpaffine.h"

using namespace lprdemo;
using e2e::Planar;

namespace {

/* ---------------------------------------------------------------- glyphs */

int glyph_distance(const Glyph& a, const Glyph& b) {
    // Counts the cells in which the two patterns differ, 0 for equal ones.
    int d = 0;
    for (int r = 0; r < kGlyphRows; ++r)
        for (int c = 0; c < kGlyphCols; ++c) d += a.ink(c, r) != b.ink(c, r);
    return d;
}

TEST(DemoGlyphs, EveryClassHasItsOwnPatternThatSpansItsCell) {
    for (Alphabet a : {Alphabet::Wide72, Alphabet::Area4}) {
        for (int i = 0; i < class_count(a); ++i) {
            const Glyph& g = class_glyph(a, i);
            bool top = false, bottom = false;
            for (int c = 0; c < kGlyphCols; ++c) {
                // Ink in every column and in both outer rows means that the box around a glyph's
                // ink is its whole cell, so the cell can be found again from the ink alone.
                bool col = false;
                for (int r = 0; r < kGlyphRows; ++r) col = col || g.ink(c, r);
                EXPECT_TRUE(col) << "class " << i << " column " << c;
                top = top || g.ink(c, 0);
                bottom = bottom || g.ink(c, kGlyphRows - 1);
            }
            EXPECT_TRUE(top && bottom) << "class " << i;
            // Compares each pair once. With at least 3 differing cells, a glyph with one cell
            // misread is still nearest to its own class: distance 1 against at least 2 to any
            // other.
            for (int j = 0; j < i; ++j)
                EXPECT_GE(glyph_distance(g, class_glyph(a, j)), 3) << "classes " << j << " and " << i;
        }
    }
}

TEST(DemoGlyphs, ClassTextsAreTheLibrarysAndParseBack) {
    struct Case {
        Alphabet a;
        int cls;
        const char* text;
    } cases[] = {
        {Alphabet::Wide72, 0, "0"},  {Alphabet::Wide72, 10, "A"},  {Alphabet::Wide72, 23, "N"},
        {Alphabet::Wide72, 24, "P"}, {Alphabet::Wide72, 34, "Z"},  {Alphabet::Wide72, 35, "\xe4\xba\xac"},
        {Alphabet::Wide72, 70, "\xe7\x94\xb2"}, {Alphabet::Wide72, 71, "O"}, {Alphabet::Area4, 9, "9"},
        {Alphabet::Area4, 10, "\xd7\x9e"}, {Alphabet::Area4, 11, "\xd7\xa6"},
    };
    // The letter O is not in its alphabetical place: N is 23, P follows at 24, and O comes last as
    // 71.
    for (const Case& c : cases) EXPECT_EQ(class_text(c.a, c.cls), c.text) << c.cls;
    for (Alphabet a : {Alphabet::Wide72, Alphabet::Area4}) {
        // All texts are joined in class order and must parse back to 0, 1, 2 and so on. Characters
        // of one, two and three bytes stand next to each other, so the parser has to find every
        // boundary.
        std::string all;
        std::vector<int> want;
        for (int i = 0; i < class_count(a); ++i) {
            all += class_text(a, i);
            want.push_back(i);
        }
        std::vector<int> got;
        ASSERT_TRUE(parse_plate_text(a, all, &got));
        EXPECT_EQ(got, want);
    }
    std::vector<int> got;
    // The area 4 alphabet has no Latin letters, so one of them makes the whole text fail, although
    // the digit after it is valid.
    EXPECT_FALSE(parse_plate_text(Alphabet::Area4, "A1", &got));
    EXPECT_FALSE(parse_plate_text(Alphabet::Wide72, "\xe4\xba", &got));  // cut character
}

/* ---------------------------------------------------------------- character reader */

// The plate as the pipeline hands it to the reader: the crop warped with
// the plate's true corners into 168 x 56 (stride 176).
Planar rectified(const PlateSpec& p) {
    e2e::Crop crop = e2e::plate_crop(p);
    // align_by_points2 takes planes with a stride, so the rendered crop is converted from
    // interleaved pixels first.
    Planar src = e2e::to_planar(crop.img);
    FaceInfo f;
    // Clears the fields of f that are not set here, so none holds a random value.
    std::memset(&f, 0, sizeof f);
    for (int k = 0; k < 4; ++k) {
        // The true corners of the rendered plate stand in for the ones the corner-point stage
        // would find. The character reader is thus tested without that stage's error.
        f.px[k] = static_cast<float>(crop.pose.corners[static_cast<size_t>(k)].x);
        f.py[k] = static_cast<float>(crop.pose.corners[static_cast<size_t>(k)].y);
    }
    Planar dst;
    dst.width = 168;
    dst.height = 56;
    dst.stride = 176;
    // Three planes of 56 rows of 176 bytes, 29568 in all. The buffer must have its full size
    // beforehand, because the warp gets a bare pointer.
    dst.bytes.assign(3 * 56 * 176, 0);
    align_by_points2({f}, src.bytes.data(), src.width, src.height, src.stride, dst.bytes.data());
    return dst;
}

std::vector<int> read_classes(const Planar& img, Alphabet a) {
    std::vector<int> out;
    // Keeps the order in which the reader returns the characters, since the comparisons with the
    // plate's text depend on it.
    for (const sim::ReadChar& c : sim::read_characters(img.view(), a)) out.push_back(c.cls);
    return out;
}

// Every class of both alphabets, on one-row and two-row plates, slightly
// rotated and sheared, read back exactly.
TEST(DemoReader, ReadsEveryClassOfBothAlphabets) {
    struct Layout {
        Alphabet a;
        bool two_rows;
        size_t per_plate;
        double angle, shear;
    } layouts[] = {{Alphabet::Wide72, false, 7, -4, 0.06}, {Alphabet::Wide72, true, 7, 3, -0.05},
                   {Alphabet::Area4, false, 8, 2, 0.0}, {Alphabet::Area4, true, 7, -2, 0.08}};
    for (const Layout& l : layouts) {
        const int n = class_count(l.a);
        // Goes through the alphabet one plate at a time, so each class appears at least once in
        // each layout.
        for (int first = 0; first < n; first += static_cast<int>(l.per_plate)) {
            std::vector<int> want;
            PlateSpec p;
            p.alphabet = l.a;
            p.two_rows = l.two_rows;
            p.width = 250;
            p.angle_deg = l.angle;
            p.shear = l.shear;
            for (int k = 0; k < static_cast<int>(l.per_plate); ++k) {
                // The last plate is filled up from the start of the alphabet. With 72 classes and
                // 7 a plate, the one starting at 70 carries 70, 71, 0, 1, 2, 3 and 4.
                want.push_back((first + k) % n);
                p.text += class_text(l.a, want.back());
            }
            const std::vector<int> got = read_classes(rectified(p), l.a);
            EXPECT_EQ(got, want) << "plate " << p.text << (l.two_rows ? " (two rows)" : "");
        }
    }
}

TEST(DemoReader, BlankPlateAndEmptyPictureHaveNoCharacters) {
    PlateSpec blank;
    EXPECT_TRUE(read_classes(rectified(blank), Alphabet::Wide72).empty());
    // A plain grey picture with no plate or ink. The temporary picture lives until the whole
    // expression ends, so the view into it stays valid during the read.
    EXPECT_TRUE(read_classes(e2e::to_planar(e2e::filled(168, 56, Rgb{90, 90, 90})), Alphabet::Wide72).empty());
}

// The reader's region output through the library's decoder gives the text,
// the row order and the character boxes the reader found.
TEST(DemoReader, RegionOutputDecodesToTheCharactersFound) {
    struct Case {
        Alphabet a;
        bool two_rows;
        const char* text;
        int area;
    } cases[] = {{Alphabet::Wide72, false, "\xe4\xba\xac" "A12345", 0},
                 {Alphabet::Wide72, true, "\xe7\xb2\xa4" "B39O47", 5},
                 {Alphabet::Area4, false, "12\xd7\x9e" "34\xd7\xa6" "5", 4}};
    for (const Case& c : cases) {
        PlateSpec p;
        p.alphabet = c.a;
        p.two_rows = c.two_rows;
        p.text = c.text;
        const Planar img = rectified(p);
        const std::vector<sim::ReadChar> chars = sim::read_characters(img.view(), c.a);
        const int classes = class_count(c.a);
        // One dense array for each of the four blobs, ordered by channel, row and column, with no
        // padding. The copy below adds the padding the decoder expects.
        const std::vector<std::vector<int32_t>> dense = sim::encode_characters(chars, classes);
        const std::array<int, 4> chn = sim::reader_blob_channels(classes);
        // Blobs as the NNIE lays them out: rows padded to 16 bytes.
        std::vector<std::vector<int32_t>> mem(4);
        SVP_BLOB_S blobs[4];
        for (size_t b = 0; b < 4; ++b) {
            // Row length in 32-bit words: the bytes are rounded up to blocks of 16, each of 4
            // words. A grid 21 wide would need 84 bytes, so 6 blocks or 24 words. For the copy
            // this is the step between rows, while the dense side steps by the grid width.
            const uint32_t words = (sim::kGridWidth * 4 + 15) / 16 * 4;
            mem[b].assign(static_cast<size_t>(chn[b]) * sim::kGridHeight * words, 0);
            for (int ch = 0; ch < chn[b]; ++ch)
                for (int r = 0; r < sim::kGridHeight; ++r)
                    for (int x = 0; x < sim::kGridWidth; ++x)
                        mem[b][(static_cast<size_t>(ch) * sim::kGridHeight + r) * words + x] =
                            dense[b][(static_cast<size_t>(ch) * sim::kGridHeight + r) * sim::kGridWidth + x];
            std::memset(&blobs[b], 0, sizeof blobs[b]);
            blobs[b].enType = SVP_BLOB_TYPE_S32;
            // The record wants the stride in bytes, so the word count is multiplied by 4.
            blobs[b].u32Stride = words * 4;
            // Only the address is stored, so mem must outlive the decoding and mem[b] must not be
            // resized after this.
            blobs[b].u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(mem[b].data()));
            blobs[b].u32Num = 1;
            blobs[b].u32Width = sim::kGridWidth;
            blobs[b].u32Height = sim::kGridHeight;
            blobs[b].u32Chn = static_cast<HI_U32>(chn[b]);
        }
        SVP_BLOB_S plate;
        // The address stays zero: this record gives the decoder the size of the plate picture and
        // no pixels.
        std::memset(&plate, 0, sizeof plate);
        plate.enType = SVP_BLOB_TYPE_U8;
        plate.u32Width = 168;
        plate.u32Height = 56;
        plate.u32Stride = 176;
        plate.u32Chn = 3;
        plate.u32Num = 1;
        PlateResult rec;
        std::memset(&rec, 0, sizeof rec);
        testing::internal::CaptureStdout();
        plate_ocr_decode(blobs, 4, &plate, &rec, c.area);
        testing::internal::GetCapturedStdout();
        // strnlen stops at the end of the field, so text that fills it without a terminating zero
        // is still read within bounds.
        EXPECT_EQ(std::string(rec.text, strnlen(rec.text, sizeof rec.text)), c.text);
        EXPECT_EQ(rec.char_count, static_cast<int32_t>(chars.size()));
        EXPECT_EQ(rec.two_rows, c.two_rows ? 16 : 0);
        // Boxes in text order; the reader found them in the same order.
        for (size_t k = 0; k < chars.size() && k < 10; ++k) {
            // The reader gives centres and sizes as fractions of the picture, the decoder left and
            // top edges in pixels. A centre of 0.5 and a width of 0.1 give (0.5 - 0.05) * 168 =
            // 75.6. The tolerance allows for whole pixels.
            EXPECT_NEAR(rec.char_boxes[k].x, (chars[k].x - chars[k].w / 2) * 168, 1.5) << k;
            EXPECT_NEAR(rec.char_boxes[k].y, (chars[k].y - chars[k].h / 2) * 56, 1.5) << k;
            EXPECT_NEAR(rec.char_boxes[k].w, chars[k].w * 168, 1.5) << k;
            EXPECT_NEAR(rec.char_boxes[k].h, chars[k].h * 56, 1.5) << k;
        }
    }
}

/* ---------------------------------------------------------------- corner points */

// The crop scaled into the network input the way the corner-point stage does it.
Planar corner_input(const Planar& crop) {
    Planar in;
    in.width = sim::kCornerWidth;
    in.height = sim::kCornerHeight;
    // No padding here: the stride equals the width, unlike the crop, whose rows are padded to 16
    // bytes.
    in.stride = sim::kCornerWidth;
    in.bytes.assign(static_cast<size_t>(in.stride) * in.height * 3, 0);
    // The crop is const, so the resize gets a copy that may be written to.
    std::vector<uint8_t> src = crop.bytes;
    my_resize_image(crop.width, crop.height, 3, src.data(), crop.stride, in.width, in.height, 3, in.bytes.data(),
                    in.stride);
    return in;
}

TEST(DemoCorners, FindsTheCornersOfRotatedAndShearedPlates) {
    // Angles and shears of both signs, one and two rows, and plate colours against light and dark
    // cars, so that no single tilt or contrast decides the result.
    struct Case {
        double angle, shear;
        bool two_rows;
        Rgb plate, car;
    } cases[] = {{0, 0, false, {236, 236, 228}, {40, 60, 120}},   {-5, 0.08, false, {240, 212, 60}, {150, 30, 30}},
                 {5, -0.1, false, {214, 226, 240}, {30, 30, 36}},  {3, 0.05, true, {240, 212, 60}, {40, 95, 60}},
                 {-4, -0.06, true, {236, 236, 228}, {95, 95, 100}}};
    for (const Case& c : cases) {
        PlateSpec p;
        p.text = "\xe4\xba\xac" "A12345";
        p.width = 240;
        p.angle_deg = c.angle;
        p.shear = c.shear;
        p.two_rows = c.two_rows;
        p.plate = c.plate;
        p.car = c.car;
        const e2e::Crop crop = e2e::plate_crop(p);
        const Planar in = corner_input(e2e::to_planar(crop.img));
        const sim::CornerResult r = sim::find_corners(in.view());
        // Asserted because the fractions mean nothing when no plate was found.
        ASSERT_TRUE(r.found) << "angle " << c.angle;
        EXPECT_GT(r.score, 0.5f);
        // The stage maps a fraction f of corner k to f * (size + 1) - 1 crop pixels.
        for (size_t k = 0; k < 4; ++k) {
            // Fractions come as x, y pairs, corner k at 2k and 2k + 1. In a crop 264 wide, 0.5
            // gives 0.5 * 265 - 1 = 131.5. Leaving out the + 1 and - 1 would move the points by up
            // to a pixel.
            const double x = r.fractions[2 * k] * (crop.img.width + 1) - 1;
            const double y = r.fractions[2 * k + 1] * (crop.img.height + 1) - 1;
            EXPECT_NEAR(x, crop.pose.corners[k].x, 2.0) << "angle " << c.angle << " corner " << k;
            EXPECT_NEAR(y, crop.pose.corners[k].y, 2.0) << "angle " << c.angle << " corner " << k;
        }
    }
}

TEST(DemoCorners, NoPlateInACarOnlyCrop) {
    // One colour all over, so there is no edge that could be taken for a plate.
    lprdemo::RgbImage img = e2e::filled(300, 120, Rgb{40, 60, 120});
    const sim::CornerResult r = sim::find_corners(corner_input(e2e::to_planar(img)).view());
    EXPECT_FALSE(r.found);
}

/* ---------------------------------------------------------------- detector */

// A frame of a scene through the frame services into the detector input:
// YVU420SP, converted to planes and scaled to 460 x 350.
Planar detector_input(const Scene& scene, int frame) {
    RgbImage rgb;
    SceneRenderer(scene).render(frame, &rgb);
    YuvFrame yuv;
    yuv.assign(rgb, 1);
    // The cast to size_t comes first, so the product 6220800 is worked out in that type. The
    // buffer holds three full-size planes and has to live until the resize below has read them.
    std::vector<uint8_t> full(static_cast<size_t>(1920) * 1080 * 3);
    SVP_BLOB_S fb;
    std::memset(&fb, 0, sizeof fb);
    fb.enType = SVP_BLOB_TYPE_U8;
    fb.u32Num = 1;
    fb.u32Width = 1920;
    fb.u32Height = 1080;
    fb.u32Chn = 3;
    fb.u32Stride = 1920;
    fb.u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(full.data()));
    EXPECT_EQ(yuv2rgb3(&yuv.frame(), &fb), 0);
    Planar in;
    in.width = sim::kDetectorWidth;
    in.height = sim::kDetectorHeight;
    // 460 rounded up to a multiple of 16, leaving 4 padding bytes a row.
    in.stride = 464;
    in.bytes.assign(static_cast<size_t>(in.stride) * in.height * 3, 0);
    // Starts as a copy, so type, image count and channel count are the same for both. Size, stride
    // and address are then replaced. An address left unchanged would make the resize write over
    // its own source.
    SVP_BLOB_S db = fb;
    db.u32Width = static_cast<HI_U32>(in.width);
    db.u32Height = static_cast<HI_U32>(in.height);
    db.u32Stride = static_cast<HI_U32>(in.stride);
    db.u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(in.bytes.data()));
    EXPECT_EQ(resize_blob(&fb, &db), 0);
    return in;
}

TEST(DemoDetector, FindsEachPlateOfAFrameAndNothingElse) {
    Scene scene;
    ASSERT_TRUE(make_scene("street", 1, 0, &scene));
    // The number of visible plates is worked out below from the scene itself, so the check follows
    // the scene if it changes.
    const int frame = 30;  // four cars in view, one of them with a two-row plate
    const std::vector<sim::DetBox> boxes = sim::find_plates(detector_input(scene, frame).view());
    std::vector<PlatePose> visible;
    for (const PlateSpec& p : scene.plates)
        if (plate_pose(p, frame).visible) visible.push_back(plate_pose(p, frame));
    // Equal counts, together with one hit for each plate below, rule out both a missed plate and
    // an extra box.
    ASSERT_EQ(boxes.size(), visible.size());
    // The frame is squeezed by different factors, about 0.240 across and 0.324 down. The tolerance
    // of 2.5 input pixels is therefore about 10 frame pixels across and 8 down.
    const double sx = 460.0 / 1920, sy = 350.0 / 1080;
    for (const PlatePose& pose : visible) {
        int hits = 0;
        for (const sim::DetBox& b : boxes) {
            if (std::fabs(b.x1 - pose.left * sx) < 2.5 && std::fabs(b.x2 - pose.right * sx) < 2.5 &&
                std::fabs(b.y1 - pose.top * sy) < 2.5 && std::fabs(b.y2 - pose.bottom * sy) < 2.5) {
                ++hits;
                EXPECT_GE(b.score, 0.5f);
            }
        }
        EXPECT_EQ(hits, 1) << "plate at " << pose.left << "," << pose.top;
    }
    // The same street without cars' plates, to show that the background alone gives no box.
    Scene empty = scene;
    empty.plates.clear();
    EXPECT_TRUE(sim::find_plates(detector_input(empty, 0).view()).empty());
}

// The detector's priors are the decoder's, and its SSD output decodes, with
// the library's decoder, back to its boxes.
TEST(DemoDetector, SsdOutputDecodesToTheBoxes) {
    const std::vector<sim::DetBox> boxes = {
        {100, 80, 160, 106, 0.93f}, {300, 200, 356, 236, 0.88f}, {10, 300, 48, 318, 0.61f}};
    std::vector<int32_t> loc, conf;
    sim::encode_detections(boxes, 460, 350, &loc, &conf);
    const std::vector<sim::Prior> priors = sim::detector_priors(460, 350);
    // Each prior has 4 location values and 2 class scores, so loc holds 108280 values and conf
    // 54140.
    ASSERT_EQ(priors.size(), 27070u);
    ASSERT_EQ(loc.size(), 4 * priors.size());
    ASSERT_EQ(conf.size(), 2 * priors.size());

    SVP_NNIE_ONE_SEG_DET_S net;
    std::memset(&net, 0, sizeof net);
    // The decoder's parameters depend on the input size, which must be the 460 x 350 used for
    // encoding, or the priors would differ.
    net.astSrc[0].u32Width = 460;
    net.astSrc[0].u32Height = 350;
    net.astSrc[0].u32Num = 1;
    SsdSoftwareParam param;
    std::memset(&param, 0, sizeof param);
    ssd_set_sfd_param(&param, &net);
    ASSERT_EQ(param.prior_count, priors.size());
    // Room for the results: for each class and kept box 4 bytes of score and 16 of coordinates,
    // then a 4-byte count for each class.
    const size_t head = param.class_count * param.top_k * 20 + param.class_count * 4;
    size_t bytes = head + param.conf_copy_rows * param.conf_copy_classes * param.prior_count * 4 +
                   ssd_detection_scratch_bytes(&param);
    for (HI_U32 k = 0; k < 6; ++k) bytes += ssd_prior_box_bytes(&param, k);
    // Allocated as 32-bit words so that the pointers cast from it are aligned. The + 1 covers a
    // byte count that is not a multiple of 4.
    std::vector<uint32_t> assist(bytes / 4 + 1);
    uint8_t* base = reinterpret_cast<uint8_t*>(assist.data());
    HI_S32* scores = reinterpret_cast<HI_S32*>(base);
    // The parts follow each other without gaps: scores, boxes, counts, priors. With 2 classes and
    // a top_k of 100, boxes would start at byte 800, counts at 4000 and priors at 4008. These
    // offsets must agree with the size worked out above.
    HI_S32* dboxes = reinterpret_cast<HI_S32*>(base + param.class_count * param.top_k * 4);
    HI_U32* counts = reinterpret_cast<HI_U32*>(base + param.class_count * param.top_k * 20);
    HI_S32* prior_base = reinterpret_cast<HI_S32*>(base + head);
    // The encoder's arrays take the place of the network's outputs, locations first and then class
    // scores. They are not copied, so both must stay alive through the run.
    param.out_data[0] = loc.data();
    param.out_data[1] = conf.data();
    EXPECT_EQ(ssd_run_result(&param, scores, dboxes, counts, prior_base), 0);

    // Prior blocks: the decoder's boxes, prior by prior.
    size_t i = 0;
    for (int k = 0; k < 6; ++k) {
        const HI_S32* block = param.prior_data[k];
        // Every cell of the feature map has 2 priors of 4 coordinates. The index i goes on from
        // layer to layer, because the priors on the other side are one flat list.
        const size_t n = param.fm_width[k] * param.fm_height[k] * 2;
        for (size_t j = 0; j < n; ++j, ++i) {
            const sim::Prior& p = priors[i];
            // Compared exactly. A box is encoded relative to its prior, so even a small difference
            // between the two sides would shift the decoded box.
            ASSERT_TRUE(block[4 * j] == p.x1 && block[4 * j + 1] == p.y1 && block[4 * j + 2] == p.x2 &&
                        block[4 * j + 3] == p.y2)
                << "prior " << i;
        }
    }

    std::vector<SVP_SAMPLE_BOX_S> out(SVP_SAMPLE_MAX_RESULT_BOXES);
    SVP_SAMPLE_BOX_RESULT_INFO_S result;
    // The picture size is set to the network's input size, so the decoded boxes are not scaled and
    // can be compared with the encoded ones directly.
    result.u32OriImHeight = 350;
    result.u32OriImWidth = 460;
    result.pstBbox = out.data();
    HI_U32 count = 0;
    ssd_get_result_boxes(&param, scores, dboxes, counts, &result, &count);
    ASSERT_EQ(count, boxes.size());
    for (const sim::DetBox& b : boxes) {
        bool found = false;
        for (HI_U32 k = 0; k < count; ++k) {
            const SVP_SAMPLE_BOX_S& o = out[k];
            // The order of the results is left open, so each box is searched for. Coordinates must
            // be equal, while the score may be off by up to 1/4096 because it passes through
            // integer outputs.
            if (o.xmin == b.x1 && o.ymin == b.y1 && o.xmax == b.x2 && o.ymax == b.y2) {
                found = true;
                EXPECT_NEAR(o.score, b.score, 1.0 / 4096);
            }
        }
        EXPECT_TRUE(found) << b.x1 << "," << b.y1;
    }
}

} // namespace

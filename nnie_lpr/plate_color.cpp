/*
 * Plate colour vote: samples the rectified plate on a grid inside a margin,
 * leaves out the character boxes, classifies each pixel by the HSV range
 * table and takes the most frequent class; a red (mode 0) or blue (mode 4)
 * vote is decided again from the per-channel modes.
 */
#include "plate_color.h"

#include <cstdio>
#include <cstring>

// Turns a planar three-plane picture into a colour code by classifying sampled pixels and counting
// the classes. judge_plate_color drives it: VoteColor converts grid rows to HSV, judge_color_son
// gives each pixel a table row, and ArgMaxLowest picks the winner. For the two doubtful votes,
// VoteRGBMode and NearestRefColor then decide in RGB. VoteColorInRect is a separate path that
// classifies pixel by pixel and prints as it goes. No state survives a call, and row numbers
// double as COLOR codes, so table order and enum must stay in step.
const PlateHsvTable plate_hsv_table = {
    {0, 180, 0, 255, 0, 46},    /* black */
    {0, 180, 0, 30, 221, 255},  /* white */
    {0, 10, 43, 255, 46, 255},  /* red */
    {11, 25, 43, 255, 46, 255}, /* orange */
    {26, 34, 43, 255, 46, 255}, /* yellow */
    {35, 77, 43, 255, 46, 255}, /* green */
    {100, 124, 43, 255, 46, 255}, /* blue */
};

namespace {

/* Red hues wrap around the end of the hue circle. */
const float kRedWrapLow = 156.0f;
const float kHueTop = 180.0f;

bool InRow(const HSV& p, const int32_t* row)
{
    // Hue is a float, so values between two integer ranges match neither: 10.5 is past red's 10
    // and short of orange's 11.
    return static_cast<float>(row[0]) <= p.h && p.h <= static_cast<float>(row[1]) &&
           static_cast<float>(row[2]) <= p.s && p.s <= static_cast<float>(row[3]) &&
           static_cast<float>(row[4]) <= p.v && p.v <= static_cast<float>(row[5]);
}

const uint8_t* Pixels(const hiSVP_BLOB_S* blob)
{
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(blob->u64VirAddr));
}

/* Byte of plane k at (x, y). */
uint8_t At(const hiSVP_BLOB_S* blob, unsigned k, unsigned x, unsigned y)
{
    // Widening k and y first keeps the products in 64 bits. With stride 176 and height 56, plane 2
    // at (5, 3) is 19712 + 528 + 5 = 20245.
    const uint64_t off = static_cast<uint64_t>(k) * blob->u32Stride * blob->u32Height +
                         static_cast<uint64_t>(y) * blob->u32Stride + x;
    return Pixels(blob)[off];
}

bool Excluded(const PlateColorRect* rects, int n, unsigned x, unsigned y)
{
    if (rects == nullptr) {
        return false;
    }
    // Signed 64-bit copies keep the comparison right for a rectangle with a negative corner; an
    // unsigned compare would turn that corner into a huge number.
    const int64_t px = x;
    const int64_t py = y;
    for (int i = 0; i < n; ++i) {
        const PlateColorRect& r = rects[i];
        // Edges do not count as inside: x = 10 with w = 4 leaves out columns 11 to 13.
        if (r.x < px && px < static_cast<int64_t>(r.x) + r.w && r.y < py && py < static_cast<int64_t>(r.y) + r.h) {
            return true;
        }
    }
    return false;
}

/* Whether the grid inside the margin can be scanned without leaving the image. */
bool GridFits(const hiSVP_BLOB_S* blob, unsigned margin)
{
    // The callers subtract the margin from unsigned sizes, which would wrap if it were larger. A
    // margin over half the size passes here, but the loops then start at or beyond their end.
    return blob != nullptr && blob->u64VirAddr != 0 && margin <= blob->u32Width && margin <= blob->u32Height;
}

int ArgMaxLowest(const int* counts, int size)
{
    int best = 0;
    for (int i = 1; i < size; ++i) {
        // The strict comparison is what keeps the lowest index on a tie, and index 0 when all
        // counts are zero.
        if (counts[i] > counts[best]) {
            best = i;
        }
    }
    return best;
}

/* Second code of each colour: black, white, red, orange, yellow, green, blue. */
const COLOR kSecondCode[PLATE_COLOR_ROWS] = {white, black, white, black, black, white, white};

} // namespace

int judge_color_son(HSV pixel, const PlateHsvTable& table)
{
    // Row order settles overlaps: hue 5, saturation 100, value 46 fits both black and red, and
    // black wins.
    for (int i = 0; i < PLATE_COLOR_ROWS; ++i) {
        if (InRow(pixel, table[i])) {
            return i;
        }
    }
    const int32_t* redRow = table[red];
    // Reached only after the rows fail, so a dark pixel of hue 170 and value 30 is already black,
    // while one with saturation and value 100 becomes red here.
    if (kRedWrapLow <= pixel.h && pixel.h <= kHueTop && static_cast<float>(redRow[2]) <= pixel.s &&
        pixel.s <= static_cast<float>(redRow[3]) && static_cast<float>(redRow[4]) <= pixel.v &&
        pixel.v <= static_cast<float>(redRow[5])) {
        return red;
    }
    // Mid greys land here too: saturation 10 with value 100 is too bright for black, too dark for
    // white and too pale for the hue rows.
    return blue;
}

int VoteColor(const hiSVP_BLOB_S* blob, const PlateColorRect* rects, const PlateHsvTable& table, unsigned margin,
              int n)
{
    int counts[PLATE_COLOR_ROWS] = {0};
    if (GridFits(blob, margin)) {
        /* The sampled pixels of a row are converted together, a chunk at a
         * time, then counted in order. */
        const unsigned kChunk = 64;
        HSV hsv[kChunk];
        const uint64_t plane = static_cast<uint64_t>(blob->u32Stride) * blob->u32Height;
        for (unsigned y = margin; y < blob->u32Height - margin; y += 2) {
            const uint8_t* row = Pixels(blob) + static_cast<uint64_t>(y) * blob->u32Stride;
            const uint64_t end = blob->u32Width - margin;
            for (uint64_t x0 = margin; x0 < end; x0 += 2 * kChunk) {
                // Rounds up so the last column is kept. For width 168 and margin 4, the first
                // chunk takes 64 samples (columns 4 to 130) and the second starts at 132 with (32
                // + 1) / 2 = 16, ending at 162.
                const uint64_t left = (end - x0 + 1) / 2;
                const unsigned count = left < kChunk ? static_cast<unsigned>(left) : kChunk;
                RGB2HSVRow(row + 2 * plane + x0, row + plane + x0, row + x0, 2, count, hsv);
                for (unsigned k = 0; k < count; ++k) {
                    // Excluded pixels are converted as well, so that hsv[k] stays tied to column
                    // x0 + 2k.
                    if (!Excluded(rects, n, static_cast<unsigned>(x0 + 2u * k), y)) {
                        ++counts[judge_color_son(hsv[k], table)];
                    }
                }
            }
        }
    }
    return ArgMaxLowest(counts, PLATE_COLOR_ROWS);
}

RGB VoteRGBMode(const hiSVP_BLOB_S* blob, unsigned margin, const PlateColorRect* rects, int n)
{
    int hist[3][256];
    memset(hist, 0, sizeof(hist));
    if (GridFits(blob, margin)) {
        for (unsigned y = margin; y < blob->u32Height - margin; y += 3) {
            for (unsigned x = margin; x < blob->u32Width - margin; x += 3) {
                if (Excluded(rects, n, x, y)) {
                    continue;
                }
                for (unsigned k = 0; k < 3; ++k) {
                    // Each channel is counted on its own, so the three modes together may form a
                    // colour that no single pixel has.
                    ++hist[k][At(blob, k, x, y)];
                }
            }
        }
    }
    RGB out;
    out.b = ArgMaxLowest(hist[0], 256);
    out.g = ArgMaxLowest(hist[1], 256);
    out.r = ArgMaxLowest(hist[2], 256);
    return out;
}

int NearestRefColor(int r, int g, int b)
{
    struct Ref {
        int r, g, b, code;
    };
    static const Ref kRefs[] = {{0, 0, 0, black}, {255, 255, 255, white}, {255, 255, 0, yellow}, {0, 0, 255, blue}};
    int best = 0;
    int64_t bestDist = -1;
    for (int i = 0; i < 4; ++i) {
        // 64-bit differences keep the squares from overflowing for arbitrary int arguments. For
        // (200, 180, 60) the distances are 76000 to black, 46675 to white, 12250 to yellow and
        // 110425 to blue, so the result is yellow.
        const int64_t dr = r - kRefs[i].r;
        const int64_t dg = g - kRefs[i].g;
        const int64_t db = b - kRefs[i].b;
        const int64_t d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return kRefs[best].code;
}

std::vector<COLOR> judge_plate_color(const hiSVP_BLOB_S* blob, unsigned margin, const PlateColorRect* rects, int n,
                                     int mode)
{
    if (mode == 3) {
        return {unknown, unknown};
    }
    PlateHsvTable table;
    memcpy(table, plate_hsv_table, sizeof(table));
    int colour = VoteColor(blob, rects, table, margin, n);
    // Red is not among the reference colours, so a mode 0 red vote always changes, whereas a mode
    // 4 blue vote may be confirmed.
    if ((mode == 0 && colour == red) || (mode == 4 && colour == blue)) {
        const RGB m = VoteRGBMode(blob, margin, rects, n);
        colour = NearestRefColor(m.r, m.g, m.b);
    }
    // Both the vote and the second decision yield codes 0 to 6, which keeps this index inside the
    // table; yellow gives {4, 0}.
    return {static_cast<COLOR>(colour), kSecondCode[colour]};
}

int VoteColorInRect(const hiSVP_BLOB_S* blob, PlateColorRect rect, int skipped, const PlateHsvTable& table)
{
    int counts[PLATE_COLOR_ROWS] = {0};
    if (blob != nullptr && blob->u64VirAddr != 0) {
        /* Only the part of the rectangle inside the image is read. */
        const int64_t x0 = rect.x < 0 ? 0 : rect.x;
        const int64_t y0 = rect.y < 0 ? 0 : rect.y;
        // The far edge uses the unclipped corner, so x = -3 with w = 10 covers columns 0 to 6. A
        // rectangle wholly outside the image leaves the end at or before the start, and nothing is
        // read.
        int64_t x1 = static_cast<int64_t>(rect.x) + rect.w;
        int64_t y1 = static_cast<int64_t>(rect.y) + rect.h;
        if (x1 > blob->u32Width) x1 = blob->u32Width;
        if (y1 > blob->u32Height) y1 = blob->u32Height;
        for (int64_t y = y0; y < y1; ++y) {
            for (int64_t x = x0; x < x1; ++x) {
                const unsigned ux = static_cast<unsigned>(x);
                const unsigned uy = static_cast<unsigned>(y);
                const RGB rgb = {At(blob, 2, ux, uy), At(blob, 1, ux, uy), At(blob, 0, ux, uy)};
                const int cls = judge_color_son(RGB2HSV(rgb), table);
                printf("%d\n", cls);
                // The class has been printed by now, so skipped pixels still show in the trace. A
                // value outside 0 to 6 skips nothing.
                if (cls != skipped) {
                    ++counts[cls];
                }
            }
        }
    }
    for (int i = 0; i < PLATE_COLOR_ROWS; ++i) {
        printf("*********count_color[%d]:%d***********\n", i, counts[i]);
    }
    return ArgMaxLowest(counts, PLATE_COLOR_ROWS);
}

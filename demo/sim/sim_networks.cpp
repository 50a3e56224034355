/*
 * Stands in for three neural networks with classical image processing, then packs the answers into
 * the integer tensors such networks would output. Each registered behaviour checks its input
 * tensor, runs one finder over the picture's luminance, encodes the result in Q12 fixed point
 * (4096 is 1.0) and writes it densely to the output blobs. The model descriptions and the encoders
 * share their size functions and behaviour names, so blob shapes, plane order and prior order must
 * change on both sides together. The finders keep no state between calls. A behaviour runs only
 * after register_networks has bound its name.
 */
#include "sim_networks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mpi_emul.h"

namespace lprdemo {
namespace sim {

// These names tie a model file to its code: the model functions store them in the spec and
// register_networks binds the same constants to the callbacks.
const char* const kDetectorBehaviour = "sim_plate_detector";
const char* const kCornerBehaviour = "sim_plate_corners";
const char* const kReaderBehaviour = "sim_plate_reader";
const char* const kReaderArea4Behaviour = "sim_plate_reader_area4";

const char* const kDetectorFile = "sfd_detect_3519a_chip_lpr.wk";
const char* const kCornerFile = "onet_pts_3519a_chip_lpr.wk";
const char* const kReaderFile = "yolov2_ocr_3519a_chip_lpr.wk";
const char* const kReaderArea4File = "israel_yolov2_ocr_3519a_chip_lpr.wk";

namespace {

// The three per-layer tables share one index, so a layer's cell step and its prior size must be
// changed at the same position. Ratios are width over height; the prior's area stays at the square
// of its minimum size whichever ratio is used.
constexpr int kLayers = 6;
constexpr int kSteps[kLayers] = {4, 8, 16, 32, 64, 128};
constexpr float kMinSizes[kLayers] = {16, 32, 64, 128, 256, 512};
constexpr float kRatios[2] = {2.0f, 3.0f};
// 0.1 and 0.2 rounded down to whole Q12 steps. encode_detections divides offsets by them, so a
// decoder has to multiply by the same values to get the box back.
constexpr double kVarXY = 409.0 / 4096.0;
constexpr double kVarWH = 819.0 / 4096.0;
// Width and height of the two anchors, in grid cells rather than pixels.
constexpr double kAnchors[2][2] = {{2.5466, 3.7863}, {2.2967, 3.3348}};

// Converts to Q12 with rounding, so 0.97 becomes 3973. The clamp to one thousand million keeps the
// cast within int32_t, even for the infinity a logarithm can give.
inline int32_t q12(double v) {
    const double s = std::round(v * 4096.0);
    return static_cast<int32_t>(std::max(-1.0e9, std::min(1.0e9, s)));
}

// Inverse of the sigmoid. It is infinite at 0 and 1, so p must lie strictly between them;
// encode_characters clamps its offsets for this reason.
inline double logit(double p) { return std::log(p / (1.0 - p)); }

// Luminance of the three planes (blue, green, red).
std::vector<float> luminance(const PlanarImage& img) {
    // The result is packed with no row padding: it is indexed by width, while the source planes
    // are indexed by stride.
    std::vector<float> lum(static_cast<size_t>(img.width) * img.height);
    const uint8_t* b = img.plane(0);
    const uint8_t* g = img.plane(1);
    const uint8_t* r = img.plane(2);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const size_t o = static_cast<size_t>(y) * img.stride + x;
            lum[static_cast<size_t>(y) * img.width + x] = 0.299f * r[o] + 0.587f * g[o] + 0.114f * b[o];
        }
    return lum;
}

// Otsu's threshold over the luminance of a rectangle, with the means of the
// two classes it separates.
struct Split {
    float threshold, dark, bright;
};
Split otsu(const std::vector<float>& lum, int width, int x0, int y0, int x1, int y1) {
    std::array<double, 256> hist{};
    double n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int v = std::min(255, std::max(0, static_cast<int>(lum[static_cast<size_t>(y) * width + x])));
            hist[static_cast<size_t>(v)] += 1;
            n += 1;
        }
    double total = 0;
    for (int v = 0; v < 256; ++v) total += v * hist[static_cast<size_t>(v)];
    double w0 = 0, s0 = 0, best = -1;
    Split out{128, 0, 255};
    for (int t = 0; t < 255; ++t) {
        w0 += hist[static_cast<size_t>(t)];
        s0 += t * hist[static_cast<size_t>(t)];
        const double w1 = n - w0;
        // With one class empty its mean would be a division by zero.
        if (w0 == 0 || w1 == 0) continue;
        const double m0 = s0 / w0, m1 = (total - s0) / w1;
        const double between = w0 * w1 * (m0 - m1) * (m0 - m1);
        // The strict comparison keeps the lowest of equally good cuts, so across an empty gap in
        // the histogram the threshold sits just above the dark class.
        if (between > best) {
            best = between;
            out = Split{static_cast<float>(t) + 0.5f, static_cast<float>(m0), static_cast<float>(m1)};
        }
    }
    return out;
}

// 4-connected components of a mask; labels 1.. in scan order, 0 outside.
struct Component {
    // The bounds are inclusive, so a width is x1 - x0 + 1; count is the number of pixels in the
    // component, not the area of its box.
    int label, count, x0, y0, x1, y1;
};
// Flood fill with an explicit stack, so a large region cannot exhaust the call stack. The label is
// the component's index in the result plus one, and components come in the order in which a
// row-by-row scan first meets them.
std::vector<Component> components(const std::vector<uint8_t>& mask, int w, int h, std::vector<int>* labels) {
    labels->assign(mask.size(), 0);
    std::vector<Component> out;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!mask[static_cast<size_t>(start)] || (*labels)[static_cast<size_t>(start)] != 0) continue;
        // The box starts inside out, so the first pixel popped sets all four bounds.
        Component c{static_cast<int>(out.size()) + 1, 0, w, h, -1, -1};
        stack.push_back(start);
        (*labels)[static_cast<size_t>(start)] = c.label;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int x = p % w, y = p / w;
            ++c.count;
            c.x0 = std::min(c.x0, x);
            c.x1 = std::max(c.x1, x);
            c.y0 = std::min(c.y0, y);
            c.y1 = std::max(c.y1, y);
            // Neighbours beyond the picture become -1. Without the x tests, p - 1 and p + 1 would
            // run on into the adjacent row.
            const int nb[4] = {x > 0 ? p - 1 : -1, x + 1 < w ? p + 1 : -1, y > 0 ? p - w : -1, y + 1 < h ? p + w : -1};
            for (int q : nb) {
                // Pixels are labelled when pushed, not when popped, so none enters the stack
                // twice.
                if (q < 0 || !mask[static_cast<size_t>(q)] || (*labels)[static_cast<size_t>(q)] != 0) continue;
                (*labels)[static_cast<size_t>(q)] = c.label;
                stack.push_back(q);
            }
        }
        out.push_back(c);
    }
    return out;
}

// Accepts the first source tensor if it is 8-bit with at least three channels, at least 2 x 2
// pixels, and holds enough bytes. On success img only borrows the tensor's memory, so it must not
// outlive the forward call; on failure img is left untouched.
bool planar_input(const mpi_emul::ForwardContext& ctx, PlanarImage* img) {
    if (ctx.src.empty()) return false;
    const mpi_emul::Tensor& t = ctx.src[0];
    if (t.blob == nullptr || t.data == nullptr || t.blob->enType != SVP_BLOB_TYPE_U8 || t.blob->u32Chn < 3) return false;
    // Computed in 64 bits, because stride times height times three could wrap in 32 bits and let a
    // short buffer pass.
    const uint64_t need = static_cast<uint64_t>(t.blob->u32Stride) * t.blob->u32Height * 3;
    if (t.blob->u32Width < 2 || t.blob->u32Height < 2 || t.blob->u32Stride < t.blob->u32Width || t.bytes < need)
        return false;
    img->data = t.data;
    img->width = static_cast<int>(t.blob->u32Width);
    img->height = static_cast<int>(t.blob->u32Height);
    img->stride = static_cast<int>(t.blob->u32Stride);
    return true;
}

/* ---------------------------------------------------------------- detector */

// Plates are the bright, plate-shaped regions with dark marks inside them.
constexpr float kBright = 160.0f;

// Intersection over union in plain edge coordinates. Boxes that only touch count as disjoint, and
// the early return also keeps the final division away from a zero union.
double iou(const Prior& p, double x1, double y1, double x2, double y2) {
    const double ix = std::min<double>(p.x2, x2) - std::max<double>(p.x1, x1);
    const double iy = std::min<double>(p.y2, y2) - std::max<double>(p.y1, y1);
    if (ix <= 0 || iy <= 0) return 0;
    const double inter = ix * iy;
    return inter / (static_cast<double>(p.x2 - p.x1) * (p.y2 - p.y1) + (x2 - x1) * (y2 - y1) - inter);
}

struct PriorIndex {
    int layer_first[kLayers];
    int fw[kLayers], fh[kLayers];
};

// Finds the grid size of each layer and the index of its first prior. Sizes round up, so a partly
// covered cell still counts: a 460 x 350 input gives 115 x 88 cells at step 4, hence 20240 priors,
// and the layer with step 8 starts at index 20240.
PriorIndex prior_index(int in_width, int in_height) {
    PriorIndex ix{};
    int first = 0;
    for (int k = 0; k < kLayers; ++k) {
        ix.fw[k] = (in_width + kSteps[k] - 1) / kSteps[k];
        ix.fh[k] = (in_height + kSteps[k] - 1) / kSteps[k];
        ix.layer_first[k] = first;
        first += ix.fw[k] * ix.fh[k] * 2;
    }
    return ix;
}

// Builds one prior around the centre of its cell, cut to whole pixels towards zero and not clipped
// to the picture. Layer 0, cell (0, 0), ratio 2 has its centre at (2, 2) and a size of 22.6 x
// 11.3, which gives (-9, -3, 13, 7). encode_detections measures against these truncated values, so
// rounding differently here would shift the decoded boxes.
Prior make_prior(int layer, int x, int y, int r) {
    const float step = static_cast<float>(kSteps[layer]);
    const float cx = (static_cast<float>(x) + 0.5f) * step;
    const float cy = (static_cast<float>(y) + 0.5f) * step;
    const float bw = std::sqrt(kRatios[r]) * kMinSizes[layer];
    const float bh = kMinSizes[layer] / std::sqrt(kRatios[r]);
    return Prior{static_cast<int32_t>(cx - bw * 0.5f), static_cast<int32_t>(cy - bh * 0.5f),
                 static_cast<int32_t>(bw * 0.5f + cx), static_cast<int32_t>(bh * 0.5f + cy)};
}

/* ---------------------------------------------------------------- corners */

struct Line {
    double a, b;  // v = a * u + b
    bool ok;
};

// Least squares in two passes: the first fit is used only to drop points more than one pixel off
// it, and the second fit is the answer. Each pass needs five points and some spread in u;
// otherwise ok is false. The points are taken by value because the list is thinned here.
Line fit_line(std::vector<std::pair<double, double>> pts) {
    for (int pass = 0; pass < 2; ++pass) {
        if (pts.size() < 5) return Line{0, 0, false};
        double su = 0, sv = 0, suu = 0, suv = 0;
        for (const auto& p : pts) {
            su += p.first;
            sv += p.second;
            suu += p.first * p.first;
            suv += p.first * p.second;
        }
        const double n = static_cast<double>(pts.size());
        const double den = n * suu - su * su;
        if (std::fabs(den) < 1e-9) return Line{0, 0, false};
        const double a = (n * suv - su * sv) / den;
        const double b = (sv - a * su) / n;
        if (pass == 1) return Line{a, b, true};
        std::vector<std::pair<double, double>> kept;
        for (const auto& p : pts)
            if (std::fabs(a * p.first + b - p.second) <= 1.0) kept.push_back(p);
        pts.swap(kept);
    }
    return Line{0, 0, false};
}

// Crossing of the luminance through t between two neighbouring samples,
// as a fraction from the first.
inline double crossing(float first, float second, float t) {
    // For samples 40 and 200 and t = 80 this gives 0.25. Nearly equal samples give the middle
    // instead of a huge quotient, and the clamp keeps the result between the two pixels.
    const double d = static_cast<double>(second) - first;
    if (std::fabs(d) < 1e-6) return 0.5;
    return std::min(1.0, std::max(0.0, (t - first) / d));
}

/* ---------------------------------------------------------------- characters */

struct Segment {
    int x0, y0, x1, y1;  // inclusive pixel bounds of the ink
};

// Expected darkness of a glyph drawn over the box [l, r) x [t, b) (pixel
// edges), for pixels x0..x1 and y0..y1, into out (row-major).
void glyph_darkness(const Glyph& g, double l, double r, double t, double b, int x0, int x1, int y0, int y1,
                    std::vector<float>* out) {
    // The covered area of a pixel splits into a horizontal and a vertical overlap, so the two are
    // tabulated separately and combined in two passes, which is much cheaper than visiting each
    // glyph cell for each pixel. With cells 2.5 pixels wide starting at pixel 0, pixel 2 overlaps
    // columns 0 and 1 by 0.5 each.
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    const double cw = (r - l) / kGlyphCols, ch = (b - t) / kGlyphRows;
    // Overlap of pixel column x with glyph column j, and of pixel row y with glyph row i.
    std::vector<double> ox(static_cast<size_t>(w) * kGlyphCols), oy(static_cast<size_t>(h) * kGlyphRows);
    for (int x = 0; x < w; ++x)
        for (int j = 0; j < kGlyphCols; ++j) {
            const double lo = std::max<double>(x0 + x, l + j * cw), hi = std::min<double>(x0 + x + 1, l + (j + 1) * cw);
            ox[static_cast<size_t>(x) * kGlyphCols + j] = std::max(0.0, hi - lo);
        }
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < kGlyphRows; ++i) {
            const double lo = std::max<double>(y0 + y, t + i * ch), hi = std::min<double>(y0 + y + 1, t + (i + 1) * ch);
            oy[static_cast<size_t>(y) * kGlyphRows + i] = std::max(0.0, hi - lo);
        }
    // First pass: for each glyph row, the inked width within each pixel column.
    std::vector<double> rowvals(static_cast<size_t>(kGlyphRows) * w, 0.0);
    for (int i = 0; i < kGlyphRows; ++i)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int j = 0; j < kGlyphCols; ++j)
                if (g.ink(j, i)) s += ox[static_cast<size_t>(x) * kGlyphCols + j];
            rowvals[static_cast<size_t>(i) * w + x] = s;
        }
    // Second pass: weights those widths by the vertical overlaps. A fully inked pixel comes to 1,
    // and pixels outside the box stay at 0.
    out->assign(static_cast<size_t>(w) * h, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = 0; i < kGlyphRows; ++i) s += oy[static_cast<size_t>(y) * kGlyphRows + i] * rowvals[static_cast<size_t>(i) * w + x];
            (*out)[static_cast<size_t>(y) * w + x] = static_cast<float>(s);
        }
}

// Runs of indices whose value reaches `least`; runs closer than `bridge`
// empty entries are joined.
std::vector<std::pair<int, int>> runs(const std::vector<int>& v, int least, int bridge) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < static_cast<int>(v.size()); ++i) {
        if (v[static_cast<size_t>(i)] < least) continue;
        if (!out.empty() && i - out.back().second - 1 <= bridge) {
            out.back().second = i;
        } else {
            out.emplace_back(i, i);
        }
    }
    return out;
}

int32_t bad_input() { return HI_ERR_SVP_NNIE_ILLEGAL_PARAM; }

} // namespace

/* ---------------------------------------------------------------- models */

wk::ModelSpec detector_model() {
    // The count comes from the same function that lists the priors, so the blobs follow changes to
    // the layer tables. For 460 x 350 there are 27070 priors and 2707 rows. The count must stay a
    // multiple of ten, because the division below would otherwise leave the last priors without a
    // row.
    const size_t priors = detector_priors(kDetectorWidth, kDetectorHeight).size();
    wk::ModelSpec m;
    m.behaviour = kDetectorBehaviour;
    m.name = "simulated plate detector (SSD, 460 x 350)";
    m.tmp_buf_size = 4096;
    wk::Segment s;
    s.src.push_back(wk::Node{SVP_BLOB_TYPE_U8, kDetectorWidth, kDetectorHeight, 3});
    // Ten priors a row: rows of 40 and 20 values need no padding, so each
    // output is one dense array in prior order.
    s.dst.push_back(wk::Node{SVP_BLOB_TYPE_S32, 40, static_cast<uint32_t>(priors / 10), 1});
    s.dst.push_back(wk::Node{SVP_BLOB_TYPE_S32, 20, static_cast<uint32_t>(priors / 10), 1});
    m.segments.push_back(s);
    return m;
}

wk::ModelSpec corner_model() {
    wk::ModelSpec m;
    m.behaviour = kCornerBehaviour;
    m.name = "simulated corner-point network (O-Net, 128 x 64)";
    m.tmp_buf_size = 2048;
    wk::Segment s;
    s.src.push_back(wk::Node{SVP_BLOB_TYPE_U8, kCornerWidth, kCornerHeight, 3});
    // The order is fixed by the corner behaviour, which writes the two class scores, then four
    // values, then the eight corner coordinates.
    s.dst.push_back(wk::Node{SVP_BLOB_TYPE_VEC_S32, 2, 1, 1});
    s.dst.push_back(wk::Node{SVP_BLOB_TYPE_VEC_S32, 4, 1, 1});
    s.dst.push_back(wk::Node{SVP_BLOB_TYPE_VEC_S32, 8, 1, 1});
    m.segments.push_back(s);
    return m;
}

wk::ModelSpec reader_model(Alphabet a) {
    const int classes = class_count(a);
    wk::ModelSpec m;
    m.behaviour = a == Alphabet::Area4 ? kReaderArea4Behaviour : kReaderBehaviour;
    m.name = a == Alphabet::Area4 ? "simulated character reader (YOLOv2, 12 classes)"
                                  : "simulated character reader (YOLOv2, 72 classes)";
    m.tmp_buf_size = 1024;
    wk::Segment s;
    s.src.push_back(wk::Node{SVP_BLOB_TYPE_U8, kPlateWidth, kPlateHeight, 3});
    // The channel counts come from the function encode_characters uses to cut its planes, so
    // description and data agree for either alphabet.
    for (int c : reader_blob_channels(classes))
        s.dst.push_back(wk::Node{SVP_BLOB_TYPE_S32, kGridWidth, kGridHeight, static_cast<uint32_t>(c)});
    m.segments.push_back(s);
    return m;
}

// Writes the four model files into dir and stops at the first failure, leaving those already
// written in place. The error text is optional and is set only on failure.
bool write_models(const std::string& dir, std::string* error) {
    const struct {
        const char* file;
        wk::ModelSpec spec;
    } models[] = {{kDetectorFile, detector_model()},
                  {kCornerFile, corner_model()},
                  {kReaderFile, reader_model(Alphabet::Wide72)},
                  {kReaderArea4File, reader_model(Alphabet::Area4)}};
    for (const auto& m : models) {
        const std::string path = dir + "/" + m.file;
        if (!wk::write_file(path, m.spec)) {
            if (error != nullptr) *error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

/* ---------------------------------------------------------------- detector */

std::vector<DetBox> find_plates(const PlanarImage& img) {
    const int w = img.width, h = img.height;
    const std::vector<float> lum = luminance(img);
    std::vector<uint8_t> mask(lum.size());
    for (size_t i = 0; i < lum.size(); ++i) mask[i] = lum[i] >= kBright;
    std::vector<int> labels;
    std::vector<DetBox> out;
    for (const Component& c : components(mask, w, h, &labels)) {
        const int bw = c.x1 - c.x0 + 1, bh = c.y1 - c.y0 + 1;
        if (bw < 14 || bh < 6) continue;
        if (c.x0 == 0 || c.y0 == 0 || c.x1 == w - 1 || c.y1 == h - 1) continue;  // cut by the frame edge
        const double aspect = static_cast<double>(bw) / bh;
        if (aspect < 1.2 || aspect > 7.0) continue;
        // Share of the upright bounding box that the region covers. The limit is low because both
        // a tilt and the characters themselves reduce it.
        const double fill = static_cast<double>(c.count) / (static_cast<double>(bw) * bh);
        if (fill < 0.3) continue;
        // Marks inside the region: pixels between the region's leftmost and
        // rightmost pixel of each row that are not part of it.
        int holes = 0;
        // Anything inside a row's span that carries another label counts as a mark. That includes
        // a bright patch enclosed by a character, which is a component of its own.
        for (int y = c.y0; y <= c.y1; ++y) {
            int first = -1, last = -1;
            for (int x = c.x0; x <= c.x1; ++x)
                if (labels[static_cast<size_t>(y) * w + x] == c.label) {
                    if (first < 0) first = x;
                    last = x;
                }
            for (int x = first + 1; first >= 0 && x < last; ++x)
                if (labels[static_cast<size_t>(y) * w + x] != c.label) ++holes;
        }
        const double marks = static_cast<double>(holes) / c.count;
        if (marks < 0.08) continue;
        // A mark ratio of 0.2 scores 0.90. The ratio is capped at 0.38, where the score reaches
        // 0.99, and the limit above means no box scores below 0.84.
        const float score = static_cast<float>(std::min(0.99, 0.80 + 0.5 * std::min(marks, 0.38)));
        // The box stores its right and bottom edges just past the last pixel, so x2 - x1 is the
        // true width.
        out.push_back(DetBox{static_cast<float>(c.x0), static_cast<float>(c.y0), static_cast<float>(c.x1 + 1),
                             static_cast<float>(c.y1 + 1), score});
    }
    return out;
}

// Lists the priors by layer, row, column and ratio. The index arithmetic in encode_detections and
// prior_index repeats this order, so the three have to change together.
std::vector<Prior> detector_priors(int in_width, int in_height) {
    std::vector<Prior> out;
    const PriorIndex ix = prior_index(in_width, in_height);
    for (int k = 0; k < kLayers; ++k)
        for (int y = 0; y < ix.fh[k]; ++y)
            for (int x = 0; x < ix.fw[k]; ++x)
                for (int r = 0; r < 2; ++r) out.push_back(make_prior(k, x, y, r));
    return out;
}

// Writes each box as offsets from one prior. Priors without a box keep zero offsets and a full
// background score.
void encode_detections(const std::vector<DetBox>& boxes, int in_width, int in_height, std::vector<int32_t>* loc,
                       std::vector<int32_t>* conf) {
    const PriorIndex ix = prior_index(in_width, in_height);
    const size_t count = static_cast<size_t>(ix.layer_first[kLayers - 1]) + static_cast<size_t>(ix.fw[kLayers - 1]) * ix.fh[kLayers - 1] * 2;
    loc->assign(count * 4, 0);
    conf->assign(count * 2, 0);
    for (size_t i = 0; i < count; ++i) (*conf)[2 * i] = 4096;
    for (const DetBox& b : boxes) {
        // The prior that overlaps the box most, among the cells holding its centre.
        const double tcx = (b.x1 + b.x2) / 2.0, tcy = (b.y1 + b.y2) / 2.0;
        // Starting below zero means that even a box overlapping none of the candidates gets a
        // prior, so best_index is valid for each box.
        double best = -1;
        size_t best_index = 0;
        Prior best_prior{};
        // Only the cell holding the box centre is tried on each layer, which makes twelve
        // candidates in all. The clamp keeps a centre outside the picture within the grid.
        for (int k = 0; k < kLayers; ++k) {
            const int x = std::min(ix.fw[k] - 1, std::max(0, static_cast<int>(tcx / kSteps[k])));
            const int y = std::min(ix.fh[k] - 1, std::max(0, static_cast<int>(tcy / kSteps[k])));
            for (int r = 0; r < 2; ++r) {
                const Prior p = make_prior(k, x, y, r);
                const double o = iou(p, b.x1, b.y1, b.x2, b.y2);
                if (o > best) {
                    best = o;
                    best_index = static_cast<size_t>(ix.layer_first[k]) + (static_cast<size_t>(y) * ix.fw[k] + x) * 2 + r;
                    best_prior = p;
                }
            }
        }
        if ((*conf)[2 * best_index + 1] != 0) continue;  // two plates on one prior: keep the first
        const double pw = static_cast<float>(best_prior.x2 - best_prior.x1);
        const double ph = static_cast<float>(best_prior.y2 - best_prior.y1);
        const double pcx = static_cast<float>(best_prior.x2 + best_prior.x1) * 0.5f;
        const double pcy = static_cast<float>(best_prior.y2 + best_prior.y1) * 0.5f;
        // A quarter pixel towards the bottom right, so that the decoder's
        // truncation lands on the box's own corners.
        const double cx = tcx + 0.25, cy = tcy + 0.25;
        int32_t* d = loc->data() + 4 * best_index;
        // Centre offsets are relative to the prior's size and sizes are logarithms of ratios, each
        // divided by its variance. The box (200, 100, 300, 150) falls on the prior (202, 97, 293,
        // 142): the x offset is 2.75 / (91 * 0.09985), stored as 1240, and the width term is
        // ln(100 / 91) / 0.19995, stored as 1932.
        d[0] = q12((cx - pcx) / (pw * kVarXY));
        d[1] = q12((cy - pcy) / (ph * kVarXY));
        d[2] = q12(std::log((b.x2 - b.x1) / pw) / kVarWH);
        d[3] = q12(std::log((b.y2 - b.y1) / ph) / kVarWH);
        // The two scores of a prior add up to 4096, and the second, once non-zero, also marks the
        // prior as taken.
        const int32_t s = q12(b.score);
        (*conf)[2 * best_index] = 4096 - s;
        (*conf)[2 * best_index + 1] = s;
    }
}

/* ---------------------------------------------------------------- corners */

CornerResult find_corners(const PlanarImage& img) {
    CornerResult res;
    const int w = img.width, h = img.height;
    const std::vector<float> lum = luminance(img);
    const Split sp = otsu(lum, w, 0, 0, w, h);
    if (sp.bright - sp.dark < 40) return res;
    std::vector<uint8_t> mask(lum.size());
    for (size_t i = 0; i < lum.size(); ++i) mask[i] = lum[i] >= sp.threshold;
    std::vector<int> labels;
    const std::vector<Component> comps = components(mask, w, h, &labels);
    const Component* plate = nullptr;
    for (const Component& c : comps)
        if (plate == nullptr || c.count > plate->count) plate = &c;
    // The region must cover at least a twentieth of the picture; for 128 x 64 that is 409 pixels.
    if (plate == nullptr || plate->count < w * h / 20) return res;
    const Component c = *plate;
    const int bw = c.x1 - c.x0 + 1, bh = c.y1 - c.y0 + 1;
    const float t = sp.threshold;
    auto L = [&](int x, int y) { return lum[static_cast<size_t>(y) * w + x]; };
    auto in = [&](int x, int y) { return labels[static_cast<size_t>(y) * w + x] == c.label; };
    std::vector<std::pair<double, double>> top, bottom, left, right;
    // The outer fifth at each end is left out, because near the corners of a tilted plate a column
    // would meet the neighbouring side instead. Searching no further than half the height keeps
    // the top and bottom samples apart.
    for (int x = c.x0 + bw / 5; x <= c.x1 - bw / 5; ++x) {
        for (int y = c.y0; y <= c.y0 + bh / 2; ++y)
            if (in(x, y)) {
                // The pixel just outside belongs to no part of the region, so it lies below the
                // threshold and the crossing falls between the two. A region touching the picture
                // border has no such pixel and gives no sample there.
                if (y > 0) top.emplace_back(x, y - 1 + crossing(L(x, y - 1), L(x, y), t));
                break;
            }
        for (int y = c.y1; y >= c.y1 - bh / 2; --y)
            if (in(x, y)) {
                if (y + 1 < h) bottom.emplace_back(x, y + crossing(L(x, y), L(x, y + 1), t));
                break;
            }
    }
    // Side samples are stored as (y, x), so the steep edges are fitted as x over y and their
    // slopes stay small.
    for (int y = c.y0 + bh / 4; y <= c.y1 - bh / 4; ++y) {
        for (int x = c.x0; x <= c.x0 + bw / 2; ++x)
            if (in(x, y)) {
                if (x > 0) left.emplace_back(y, x - 1 + crossing(L(x - 1, y), L(x, y), t));
                break;
            }
        for (int x = c.x1; x >= c.x1 - bw / 2; --x)
            if (in(x, y)) {
                if (x + 1 < w) right.emplace_back(y, x + crossing(L(x, y), L(x + 1, y), t));
                break;
            }
    }
    const Line lt = fit_line(top), lb = fit_line(bottom), ll = fit_line(left), lr = fit_line(right);
    if (!lt.ok || !lb.ok || !ll.ok || !lr.ok) return res;
    // Meeting point of y = a x + b (horizontal edge) and x = c y + d (vertical edge).
    auto meet = [](const Line& hz, const Line& vt, double* x, double* y) {
        // Putting one equation into the other gives x = (c b + d) / (1 - c a). With a = 0.1, b =
        // 5, c = -0.1 and d = 10 the lines meet at about (9.41, 5.94). A denominator near zero
        // means the lines are almost parallel.
        const double den = 1.0 - vt.a * hz.a;
        if (std::fabs(den) < 1e-6) return false;
        *x = (vt.a * hz.b + vt.b) / den;
        *y = hz.a * *x + hz.b;
        return true;
    };
    // Pairs the edges so that the corners come out top-left, top-right, bottom-right, bottom-left.
    const Line* hz[4] = {&lt, &lt, &lb, &lb};
    const Line* vt[4] = {&ll, &lr, &lr, &ll};
    for (int k = 0; k < 4; ++k) {
        double x = 0, y = 0;
        if (!meet(*hz[k], *vt[k], &x, &y)) return res;
        // Pixel centres of the input lie at (i + 0.5) / size of its extent.
        const double fx = (x + 0.5) / w, fy = (y + 0.5) / h;
        // A corner may lie up to a fifth of the picture size outside it, since a cropped or tilted
        // plate can extend past the edge; anything further is taken as a bad fit.
        if (fx < -0.2 || fx > 1.2 || fy < -0.2 || fy > 1.2) return res;
        res.fractions[static_cast<size_t>(2 * k)] = static_cast<float>(fx);
        res.fractions[static_cast<size_t>(2 * k + 1)] = static_cast<float>(fy);
    }
    res.found = true;
    res.score = 0.97f;
    return res;
}

/* ---------------------------------------------------------------- characters */

std::vector<ReadChar> read_characters(const PlanarImage& img, Alphabet a) {
    std::vector<ReadChar> out;
    const int w = img.width, h = img.height;
    if (w < 16 || h < 16) return out;
    const std::vector<float> lum = luminance(img);
    // A thin margin on each side is left out of the statistics, so that surroundings at the border
    // do not pull the threshold.
    const Split sp = otsu(lum, w, w / 28, h / 14, w - w / 28, h - h / 14);
    if (sp.bright - sp.dark < 30) return out;
    const float span = sp.bright - sp.dark;
    // Dark pixels, less those connected to the border (what lies around the plate).
    std::vector<uint8_t> ink(lum.size());
    for (size_t i = 0; i < lum.size(); ++i) ink[i] = lum[i] < sp.threshold;
    std::vector<int> stack;
    // Clears a border-connected dark pixel and queues it. Clearing before pushing keeps a pixel
    // from being queued twice. A character that touches dark surroundings is removed along with
    // them.
    auto seed = [&](int x, int y) {
        const size_t p = static_cast<size_t>(y) * w + x;
        if (ink[p]) {
            ink[p] = 0;
            stack.push_back(static_cast<int>(p));
        }
    };
    for (int x = 0; x < w; ++x) {
        seed(x, 0);
        seed(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        seed(0, y);
        seed(w - 1, y);
    }
    while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        const int x = p % w, y = p / w;
        if (x > 0) seed(x - 1, y);
        if (x + 1 < w) seed(x + 1, y);
        if (y > 0) seed(x, y - 1);
        if (y + 1 < h) seed(x, y + 1);
    }
    auto at = [&](int x, int y) { return ink[static_cast<size_t>(y) * w + x] != 0; };
    // Text rows from the row profile, characters from each row's column profile.
    std::vector<int> rowcount(static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rowcount[static_cast<size_t>(y)] += at(x, y);
    std::vector<std::pair<int, int>> bands;
    // A row needs two ink pixels to count, a single weaker row within a band is bridged, and bands
    // under five rows are dropped as too low for text.
    for (const auto& r : runs(rowcount, 2, 1))
        if (r.second - r.first + 1 >= 5) bands.push_back(r);
    std::vector<Segment> segs;
    for (const auto& band : bands) {
        std::vector<int> colcount(static_cast<size_t>(w), 0);
        for (int x = 0; x < w; ++x)
            for (int y = band.first; y <= band.second; ++y) colcount[static_cast<size_t>(x)] += at(x, y);
        // Every glyph fills its whole cell, so a piece much narrower than the
        // widest character of the row is part of a character that fell apart
        // at a faint column: neighbouring pieces that together are no wider
        // than a character are joined.
        std::vector<std::pair<int, int>> pieces = runs(colcount, 1, 0);
        int widest = 0;
        for (const auto& pc : pieces) widest = std::max(widest, pc.second - pc.first + 1);
        // A joined span may exceed the widest piece by a tenth. With a widest piece of 20 the
        // limit is 22, so pieces of 8 and 9 with a gap of 1 merge into 18. The index stays put
        // after a merge, so a third fragment can still join.
        for (size_t i = 0; i + 1 < pieces.size();) {
            if ((pieces[i + 1].second - pieces[i].first + 1) * 10 <= widest * 11) {
                pieces[i].second = pieces[i + 1].second;
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i + 1));
            } else {
                ++i;
            }
        }
        for (const auto& cr : pieces) {
            // The columns come from the piece, while the rows start inside out and shrink to the
            // ink actually found, as a character may be lower than its band.
            Segment s{cr.first, h, cr.second, -1};
            int count = 0;
            for (int y = band.first; y <= band.second; ++y)
                for (int x = cr.first; x <= cr.second; ++x)
                    if (at(x, y)) {
                        ++count;
                        s.y0 = std::min(s.y0, y);
                        s.y1 = std::max(s.y1, y);
                    }
            if (cr.second - cr.first + 1 < 2 || count < 6 || s.y1 - s.y0 + 1 < 5) continue;
            segs.push_back(s);
        }
    }
    // Each character against every glyph of the alphabet, drawn over the
    // character's box; the closest in darkness wins.
    std::vector<float> expect;
    for (const Segment& s : segs) {
        // One extra pixel on each side brings in the blurred rim. The glyph expects no darkness
        // there, so ink spilling over its box raises the distance.
        const int x0 = std::max(0, s.x0 - 1), x1 = std::min(w - 1, s.x1 + 1);
        const int y0 = std::max(0, s.y0 - 1), y1 = std::min(h - 1, s.y1 + 1);
        const int sw = x1 - x0 + 1;
        std::vector<float> dark(static_cast<size_t>(sw) * (y1 - y0 + 1));
        // Rescales luminance to the range of glyph_darkness: 0 at the bright mean, 1 at the dark
        // mean, clamped beyond them.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                dark[static_cast<size_t>(y - y0) * sw + (x - x0)] =
                    std::min(1.0f, std::max(0.0f, (sp.bright - lum[static_cast<size_t>(y) * w + x]) / span));
        double best = std::numeric_limits<double>::max(), second = best;
        int best_cls = -1;
        for (int cls = 0; cls < class_count(a); ++cls) {
            glyph_darkness(class_glyph(a, cls), s.x0, s.x1 + 1, s.y0, s.y1 + 1, x0, x1, y0, y1, &expect);
            double d = 0;
            for (size_t i = 0; i < dark.size(); ++i) d += (dark[i] - expect[i]) * (dark[i] - expect[i]);
            // The runner-up is tracked as well, because the score depends on how clearly the best
            // glyph wins. On a tie the lower class number stays.
            if (d < best) {
                second = best;
                best = d;
                best_cls = cls;
            } else if (d < second) {
                second = d;
            }
        }
        if (best_cls < 0) continue;
        // Distances of 2 and 8 give a margin of 0.75 and a score of 0.8925. Scores range from 0.6
        // for a tie to 0.99 for a perfect fit.
        const double margin = second > 0 ? std::min(1.0, std::max(0.0, (second - best) / second)) : 1.0;
        ReadChar rc;
        rc.cls = best_cls;
        rc.x = static_cast<float>((s.x0 + s.x1 + 1) / 2.0 / w);
        rc.y = static_cast<float>((s.y0 + s.y1 + 1) / 2.0 / h);
        rc.w = static_cast<float>((s.x1 + 1 - s.x0) / static_cast<double>(w));
        rc.h = static_cast<float>((s.y1 + 1 - s.y0) / static_cast<double>(h));
        rc.score = static_cast<float>(0.6 + 0.39 * margin);
        out.push_back(rc);
    }
    return out;
}

std::array<int, 4> reader_blob_channels(int classes) {
    // The decoder takes blobs 0, 2, 1, 3 in turn; the planes are spread
    // over them as evenly as they go.
    const int planes = 2 * (classes + 5);
    const int base = planes / 4, extra = planes % 4;
    std::array<int, 4> in_order{};
    for (int k = 0; k < 4; ++k) in_order[static_cast<size_t>(k)] = base + (k < extra ? 1 : 0);
    return {in_order[0], in_order[2], in_order[1], in_order[3]};
}

// Places each character in the grid cell holding its centre, on the first free anchor, and then
// cuts the planes into the four output blobs.
std::vector<std::vector<int32_t>> encode_characters(const std::vector<ReadChar>& chars, int classes) {
    const int entries = classes + 5;
    const size_t plane = static_cast<size_t>(kGridWidth) * kGridHeight;
    std::vector<int32_t> planes(plane * 2 * entries, 0);
    // Planes are grouped by anchor, then by entry, each plane row by row: entries 0 to 3 are the
    // box, 4 the objectness, and the classes start at 5.
    auto value = [&](int anchor, int entry, int row, int col) -> int32_t& {
        return planes[(static_cast<size_t>(anchor) * entries + entry) * plane + static_cast<size_t>(row) * kGridWidth + col];
    };
    // A logit of -8 is a probability of about 0.0003, so an empty cell reads as no object. The
    // same value marks an anchor as free in the search below, so both places must use one
    // constant.
    for (int anchor = 0; anchor < 2; ++anchor)
        for (int row = 0; row < kGridHeight; ++row)
            for (int col = 0; col < kGridWidth; ++col) value(anchor, 4, row, col) = -8 * 4096;
    for (const ReadChar& c : chars) {
        // Written as negated comparisons so that a NaN size is rejected too; a size of zero would
        // have no logarithm.
        if (c.cls < 0 || c.cls >= classes || !(c.w > 0) || !(c.h > 0)) continue;
        const double gx = c.x * kGridWidth, gy = c.y * kGridHeight;
        const int col = std::min(kGridWidth - 1, std::max(0, static_cast<int>(std::floor(gx))));
        const int row = std::min(kGridHeight - 1, std::max(0, static_cast<int>(std::floor(gy))));
        int anchor = 0;
        while (anchor < 2 && value(anchor, 4, row, col) != -8 * 4096) ++anchor;
        if (anchor == 2) continue;  // both anchors of the cell taken
        auto clampf = [](double f) { return std::min(0.99, std::max(0.01, f)); };
        // The offset within the cell is stored as a logit: a centre at gx = 7.25 falls in column 7
        // and gives logit(0.25), stored as -4500. The clamp keeps the logit finite for a centre
        // exactly on a cell edge.
        value(anchor, 0, row, col) = q12(logit(clampf(gx - col)));
        value(anchor, 1, row, col) = q12(logit(clampf(gy - row)));
        // The size in cells is a logarithm relative to the anchor, so a character as wide as its
        // anchor stores 0.
        value(anchor, 2, row, col) = q12(std::log(c.w * kGridWidth / kAnchors[anchor][0]));
        value(anchor, 3, row, col) = q12(std::log(c.h * kGridHeight / kAnchors[anchor][1]));
        value(anchor, 4, row, col) = q12(logit(0.98));
        // The class score is plain Q12, unlike the objectness, which is a logit. The other classes
        // stay at 0.
        value(anchor, 5 + c.cls, row, col) = q12(c.score);
    }
    const std::array<int, 4> chn = reader_blob_channels(classes);
    // Planes in output order go to blob 0, blob 2, blob 1 and blob 3.
    std::vector<std::vector<int32_t>> blobs(4);
    // Blobs are filled by running position, without regard to anchors. For 72 classes an anchor
    // has 77 planes, so the second blob in this order ends with the first plane of the second
    // anchor.
    size_t next = 0;
    for (int b : {0, 2, 1, 3}) {
        const size_t n = static_cast<size_t>(chn[static_cast<size_t>(b)]) * plane;
        blobs[static_cast<size_t>(b)].assign(planes.begin() + static_cast<std::ptrdiff_t>(next),
                                             planes.begin() + static_cast<std::ptrdiff_t>(next + n));
        next += n;
    }
    return blobs;
}

/* ---------------------------------------------------------------- behaviours */

void register_networks() {
    mpi_emul::register_behaviour(kDetectorBehaviour, [](const mpi_emul::ForwardContext& ctx) -> int32_t {
        PlanarImage img;
        if (!planar_input(ctx, &img) || ctx.dst.size() < 2) return bad_input();
        std::vector<int32_t> loc, conf;
        // The priors are laid out for the size of the tensor received, so that size has to match
        // the model's input for the arrays to fit its blobs.
        encode_detections(find_plates(img), img.width, img.height, &loc, &conf);
        mpi_emul::write_dense(ctx.dst[0], loc);
        mpi_emul::write_dense(ctx.dst[1], conf);
        return 0;
    });
    mpi_emul::register_behaviour(kCornerBehaviour, [](const mpi_emul::ForwardContext& ctx) -> int32_t {
        PlanarImage img;
        if (!planar_input(ctx, &img) || ctx.dst.size() < 3) return bad_input();
        const CornerResult r = find_corners(img);
        // With no corners found the scores become 4096 and 0; the coordinates are still written
        // but carry no meaning then. A find gives 123 and 3973.
        const int32_t s = r.found ? q12(r.score) : 0;
        std::vector<int32_t> pts;
        for (float f : r.fractions) pts.push_back(q12(f));
        mpi_emul::write_dense(ctx.dst[0], {4096 - s, s});
        mpi_emul::write_dense(ctx.dst[1], {0, 0, 0, 0});
        mpi_emul::write_dense(ctx.dst[2], pts);
        return 0;
    });
    for (Alphabet a : {Alphabet::Wide72, Alphabet::Area4}) {
        const char* name = a == Alphabet::Area4 ? kReaderArea4Behaviour : kReaderBehaviour;
        // The alphabet is captured by value, because the callback is used after this loop variable
        // is gone.
        mpi_emul::register_behaviour(name, [a](const mpi_emul::ForwardContext& ctx) -> int32_t {
            PlanarImage img;
            if (!planar_input(ctx, &img) || ctx.dst.size() < 4) return bad_input();
            const std::vector<std::vector<int32_t>> blobs = encode_characters(read_characters(img, a), class_count(a));
            for (size_t b = 0; b < 4; ++b) mpi_emul::write_dense(ctx.dst[b], blobs[b]);
            return 0;
        });
    }
}

} // namespace sim
} // namespace lprdemo

/*
 * Builds the named scenes and turns them into camera frames. Each plate moves in a straight line,
 * and plate_map gives its affine map for a frame; plate_pose and draw_plate both use that map, so
 * the reported corners match the drawn pixels. SceneRenderer paints the street once, then render
 * copies it and adds cars, plates and noise in that order. YuvFrame converts the RGB result to the
 * 4:2:0 layout the library takes. Random values come from hash3 and the scene's seed, so a frame
 * depends only on its scene and index, not on which frames were rendered before.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lprdemo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Plate layouts in the plate's own units (440 wide).
constexpr double kPlateW = 440;
constexpr double kOneRowH = 140;
constexpr double kTwoRowH = 220;

// Top left corner and size in plate units. The glyph pointer refers to the static glyph table, so
// a cell owns nothing.
struct CharCell {
    double u0, v0, w, h;
    const Glyph* glyph;
};

// Mixes three values into one with wrapping unsigned arithmetic. It keeps no state, so the noise
// of a pixel can be computed in any order.
inline uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x8DA6B343u ^ b * 0xD8163841u ^ c * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

inline uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

double plate_height_units(const PlateSpec& p) { return p.two_rows ? kTwoRowH : kOneRowH; }

// One row of n characters of size w x h centred across the plate, top at v0.
void lay_row(const std::vector<int>& cls, size_t from, size_t to, double w, double h, double gap, double v0,
             Alphabet a, std::vector<CharCell>* out) {
    const size_t n = to - from;
    // Without this return, n - 1 would wrap around to a huge value below.
    if (n == 0) return;
    const double margin = 22;
    // Widest character that still leaves the margins free. Seven characters with gap 12 allow (440
    // - 44 - 72) / 7 = 46.3, so a width of 45 stands; eight allow only 39 and are narrowed. The
    // height is not reduced with the width.
    const double fit = (kPlateW - 2 * margin - gap * static_cast<double>(n - 1)) / static_cast<double>(n);
    w = std::min(w, fit);
    const double total = w * static_cast<double>(n) + gap * static_cast<double>(n - 1);
    double u = (kPlateW - total) / 2;
    for (size_t i = from; i < to; ++i) {
        out->push_back(CharCell{u, v0, w, h, &class_glyph(a, cls[i])});
        u += w + gap;
    }
}

std::vector<CharCell> layout(const PlateSpec& p) {
    std::vector<int> cls;
    std::vector<CharCell> cells;
    // A text with a character outside the alphabet gives no cells, and draw_plate then paints an
    // empty plate.
    if (!parse_plate_text(p.alphabet, p.text, &cls)) return cells;
    // With two characters or fewer there would be no second row, so they get the one-row layout,
    // though the plate keeps its two-row height.
    if (p.two_rows && cls.size() > 2) {
        // The top row covers v 16 to 84 and the lower one 104 to 204, both inside the height of
        // 220.
        lay_row(cls, 0, 2, 62, 68, 40, 16, p.alphabet, &cells);
        lay_row(cls, 2, cls.size(), 64, 100, 14, 104, p.alphabet, &cells);
    } else {
        lay_row(cls, 0, cls.size(), 45, 90, 12, 25, p.alphabet, &cells);
    }
    return cells;
}

// Affine map of the plate in one frame: frame = A * (u - W/2, v - H/2) + t.
struct PlateMap {
    double a, b, c, d, tx, ty;  // x = a*u' + b*v' + tx, y = c*u' + d*v' + ty
    double ia, ib, ic, id;      // inverse of the 2 x 2 part
    double hw, hh;              // half plate size in units
    Point apply(double u, double v) const {
        const double uu = u - hw, vv = v - hh;
        return {a * uu + b * vv + tx, c * uu + d * vv + ty};
    }
    void invert(double x, double y, double* u, double* v) const {
        const double dx = x - tx, dy = y - ty;
        *u = ia * dx + ib * dy + hw;
        *v = ic * dx + id * dy + hh;
    }
};

// Works for any frame, also outside the plate's visible range, where t may be negative.
PlateMap plate_map(const PlateSpec& p, int frame) {
    // Time counts from the plate's first frame, so cx and cy are its centre there. A plate that
    // starts in frame 5 at (960, 700) with speed (-1, -2) is at (950, 680) in frame 15.
    const double t = frame - p.first_frame;
    // Pixels per plate unit: a plate 220 pixels wide that does not grow has s = 0.5.
    const double s = p.width * (1.0 + p.growth * t) / kPlateW;
    // Image y points down, so a positive angle turns the plate clockwise on screen.
    const double th = p.angle_deg * kPi / 180.0;
    const double cs = std::cos(th), sn = std::sin(th);
    // Scale, then shear (x += shear * y), then rotate.
    const double m00 = s, m01 = p.shear * s, m10 = 0, m11 = s;
    PlateMap m{};
    m.a = cs * m00 - sn * m10;
    m.b = cs * m01 - sn * m11;
    m.c = sn * m00 + cs * m10;
    m.d = sn * m01 + cs * m11;
    m.tx = p.cx + p.vx * t;
    m.ty = p.cy + p.vy * t;
    // Rotation and shear keep areas, so this equals s * s. The inverse exists as long as the
    // plate's width in this frame is not zero.
    const double det = m.a * m.d - m.b * m.c;
    m.ia = m.d / det;
    m.ib = -m.b / det;
    m.ic = -m.c / det;
    m.id = m.a / det;
    m.hw = kPlateW / 2;
    m.hh = plate_height_units(p) / 2;
    return m;
}

// Clips to the image and paints whole pixels, with partly covered edge pixels included: x from
// 10.3 to 12.1 fills columns 10, 11 and 12. A rectangle fully outside paints nothing.
void fill_rect(RgbImage* img, double x0, double y0, double x1, double y1, Rgb c) {
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int ix1 = std::min(img->width, static_cast<int>(std::ceil(x1)));
    const int iy1 = std::min(img->height, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y)
        for (int x = ix0; x < ix1; ++x) {
            uint8_t* q = img->at(x, y);
            q[0] = c.r;
            q[1] = c.g;
            q[2] = c.b;
        }
}

Rgb shade(Rgb c, double f) {
    return Rgb{clamp8(static_cast<int>(c.r * f)), clamp8(static_cast<int>(c.g * f)), clamp8(static_cast<int>(c.b * f))};
}

// The car behind a plate: body, rear window, bumper and two tail lights,
// axis-aligned around the plate.
void draw_car(const PlateSpec& p, int frame, RgbImage* img) {
    const PlatePose pose = plate_pose(p, frame);
    if (!pose.visible) return;
    // Repeats the motion and growth formulas of plate_map; a change to one must be made in the
    // other, or the car drifts away from its plate.
    const double t = frame - p.first_frame;
    const double pw = p.width * (1.0 + p.growth * t);
    const double ph = pw * plate_height_units(p) / kPlateW;
    const double cx = p.cx + p.vx * t, cy = p.cy + p.vy * t;
    // The body comes first because the other parts are painted on top of it.
    fill_rect(img, cx - 1.0 * pw, cy - 2.4 * ph, cx + 1.0 * pw, cy + 1.0 * ph, p.car);
    fill_rect(img, cx - 0.8 * pw, cy - 2.2 * ph, cx + 0.8 * pw, cy - 1.3 * ph, shade(p.car, 0.45));
    fill_rect(img, cx - 1.0 * pw, cy + 0.75 * ph, cx + 1.0 * pw, cy + 1.0 * ph, shade(p.car, 0.6));
    const Rgb light{150, 24, 20};
    fill_rect(img, cx - 0.95 * pw, cy - 1.0 * ph, cx - 0.7 * pw, cy - 0.55 * ph, light);
    fill_rect(img, cx + 0.7 * pw, cy - 1.0 * ph, cx + 0.95 * pw, cy - 0.55 * ph, light);
}

void draw_background(uint32_t seed, RgbImage* img) {
    img->resize(kFrameWidth, kFrameHeight);
    for (int y = 0; y < kFrameHeight; ++y) {
        // The road brightens from 78 at the top to 107 at the bottom.
        const int base = 78 + (y * 30) / kFrameHeight;
        for (int x = 0; x < kFrameWidth; ++x) {
            int v = base;
            if (x < 70 || x >= kFrameWidth - 70) v -= 25;  // kerbs
            // Grain of -6 to 6, fixed by position and seed, so it stays still from frame to frame.
            const int n = static_cast<int>(hash3(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) % 13) - 6;
            uint8_t* q = img->at(x, y);
            q[0] = clamp8(v + n);
            q[1] = clamp8(v + n + 2);
            q[2] = clamp8(v + n + 6);
        }
    }
    // Dashed lane markings between the three lanes.
    for (int lane = 1; lane < 3; ++lane) {
        const double x = lane * kFrameWidth / 3.0;
        // Dashes of 120 pixels with gaps of 100. The first starts above the image and is clipped
        // to its lower 60 rows.
        for (int y0 = -60; y0 < kFrameHeight; y0 += 220) fill_rect(img, x - 6, y0, x + 6, y0 + 120, Rgb{200, 200, 192});
    }
    // A few darker stains.
    for (int k = 0; k < 12; ++k) {
        const uint32_t h = hash3(static_cast<uint32_t>(k), 77u, seed);
        // One hash gives all three values: the centre from overlapping parts of it, the radius (20
        // to 69) from its top ten bits.
        const double cx = h % kFrameWidth, cy = (h >> 11) % kFrameHeight, r = 20 + (h >> 22) % 50;
        for (int y = std::max(0, static_cast<int>(cy - r)); y < std::min(kFrameHeight, static_cast<int>(cy + r)); ++y)
            for (int x = std::max(0, static_cast<int>(cx - 2 * r)); x < std::min(kFrameWidth, static_cast<int>(cx + 2 * r)); ++x) {
                const double dx = (x - cx) / (2 * r), dy = (y - cy) / r;
                // Keeps the stain to an ellipse twice as wide as it is tall.
                if (dx * dx + dy * dy > 1) continue;
                uint8_t* q = img->at(x, y);
                // Stains darken what is already there, lane markings included; where two overlap,
                // the pixel is darkened twice.
                for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(q[c] * 3 / 4);
            }
    }
}

PlateSpec plate(const char* text, double cx, double cy, double vx, double vy, double width, double angle,
                double shear) {
    PlateSpec p;
    p.text = text;
    p.cx = cx;
    p.cy = cy;
    p.vx = vx;
    p.vy = vy;
    p.width = width;
    p.angle_deg = angle;
    p.shear = shear;
    return p;
}

// random_scene picks from these arrays with % 6 and % 3, so a change in their length needs a
// change there.
const Rgb kCars[] = {{40, 60, 120}, {150, 30, 30}, {95, 95, 100}, {30, 30, 36}, {40, 95, 60}, {120, 80, 40}};
const Rgb kPlates[] = {{236, 236, 228}, {240, 212, 60}, {214, 226, 240}};

// Province (35..70), letter (10..34 or 71), then five characters of 0..34 or 71.
std::string random_wide_text(uint32_t* state) {
    // Advances the caller's state, so the caller's next draw continues the same sequence.
    auto next = [state]() {
        *state = hash3(*state, 0x51u, 0x77u);
        return *state;
    };
    std::string s = class_text(Alphabet::Wide72, 35 + static_cast<int>(next() % 36));
    const int letter = 10 + static_cast<int>(next() % 26);
    // 35 stands for the letter O here. As a class number it would be the first province, so it is
    // replaced by 71.
    s += class_text(Alphabet::Wide72, letter == 35 ? 71 : letter);
    for (int i = 0; i < 5; ++i) {
        const int c = static_cast<int>(next() % 36);
        s += class_text(Alphabet::Wide72, c == 35 ? 71 : c);
    }
    return s;
}

void street(Scene* s) {
    s->frames = 90;
    // The literal is split after the escapes because a hex escape takes in all hex digits that
    // follow; unsplit, the A and the digits would become part of the last byte.
    PlateSpec a = plate("\xe4\xba\xac" "A12345", 330, 330, 1.5, 3.0, 230, -3.0, 0.05);
    a.car = kCars[0];
    a.last_frame = 70;
    PlateSpec b = plate("\xe6\xb2\xaa" "B7C9D2", 960, 700, -1.0, -2.0, 250, 2.5, -0.04);
    b.car = kCars[1];
    b.plate = kPlates[1];
    b.first_frame = 5;
    b.last_frame = 85;
    PlateSpec c = plate("\xe7\xb2\xa4" "Z0O8Q6", 1600, 280, 0.5, 4.0, 220, 4.0, 0.08);
    c.car = kCars[2];
    c.first_frame = 20;
    PlateSpec d = plate("\xe5\xb7\x9d" "K52718", 1580, 860, -1.2, -1.0, 220, -2.0, 0.0);
    d.two_rows = true;
    d.car = kCars[4];
    d.plate = kPlates[1];
    d.last_frame = 50;
    PlateSpec e = plate("\xe9\xb2\x81" "HW4N3P", 330, 820, 2.0, -1.0, 240, 1.5, -0.06);
    e.car = kCars[3];
    e.plate = kPlates[2];
    e.first_frame = 45;
    s->plates = {a, b, c, d, e};
}

// Over ten frames the first plate moves 54 pixels right and the second 45 left, which still leaves
// 931 pixels between their centres.
void pair(Scene* s) {
    s->frames = 10;
    PlateSpec a = plate("\xe4\xba\xac" "A12345", 420, 480, 6.0, 2.0, 240, -3.0, 0.06);
    a.car = kCars[0];
    PlateSpec b = plate("\xe8\x8b\x8f" "E6F7G8", 1450, 600, -5.0, -1.5, 250, 2.0, -0.05);
    b.car = kCars[1];
    b.plate = kPlates[1];
    s->plates = {a, b};
}

void two_row(Scene* s) {
    s->frames = 6;
    PlateSpec a = plate("\xe7\xb2\xa4" "B39647", 900, 520, 4.0, 1.0, 240, -2.0, 0.04);
    // Of the seven characters, layout puts the first two on top and B's followers, 39647, below.
    a.two_rows = true;
    a.car = kCars[4];
    a.plate = kPlates[1];
    s->plates = {a};
}

void area4(Scene* s) {
    s->frames = 8;
    s->area = 4;
    PlateSpec a = plate("12\xd7\x9e" "3456", 520, 520, 5.0, 1.0, 250, 2.0, -0.05);
    PlateSpec b = plate("78\xd7\xa6" "9012", 1400, 560, -4.0, 1.5, 250, -2.5, 0.04);
    // Iterates over pointers so that a and b themselves change, before they are copied into the
    // scene. In the wide alphabet these texts would not parse and the plates would stay empty.
    for (PlateSpec* p : {&a, &b}) {
        p->alphabet = Alphabet::Area4;
        p->plate = kPlates[1];
    }
    a.car = kCars[2];
    b.car = kCars[0];
    s->plates = {a, b};
}

// Up to six cars in a 3 x 2 grid of slots, random texts and poses.
void random_scene(Scene* s) {
    s->frames = 40;
    // All choices below draw from this one state in turn, so adding, removing or reordering a draw
    // changes everything after it for the same seed.
    uint32_t st = s->seed * 2654435761u + 1;
    auto next = [&st]() {
        st = hash3(st, 0x1234567u, 0x89u);
        return st;
    };
    // The 10001 steps include both lo and hi.
    auto uniform = [&next](double lo, double hi) { return lo + (hi - lo) * (next() % 10001) / 10000.0; };
    const int count = 3 + static_cast<int>(next() % 4);
    std::vector<int> slots = {0, 1, 2, 3, 4, 5};
    // Shuffles the slots, so that each car takes a different one.
    for (int i = 5; i > 0; --i) std::swap(slots[i], slots[next() % (i + 1)]);
    for (int i = 0; i < count; ++i) {
        // Slot 4, for example, is lane 1 and row 1, with its centre near (960, 750) before the
        // random offset.
        const int lane = slots[i] % 3, row = slots[i] / 3;
        PlateSpec p;
        p.text = random_wide_text(&st);
        p.two_rows = next() % 5 == 0;
        p.width = uniform(210, 260);
        p.cx = 320 + 640 * lane + uniform(-40, 40);
        p.cy = 330 + 420 * row + uniform(-30, 30);
        p.vx = uniform(-2, 2);
        p.vy = uniform(-2.5, 2.5);
        p.angle_deg = uniform(-5, 5);
        p.shear = uniform(-0.08, 0.08);
        p.car = kCars[next() % 6];
        p.plate = kPlates[next() % 3];
        p.first_frame = static_cast<int>(next() % 10);
        // The first frame is at most 9 and the last at least 30, so each car is in view for 22
        // frames or more.
        p.last_frame = s->frames - 1 - static_cast<int>(next() % 10);
        s->plates.push_back(p);
    }
}

} // namespace

// make_scene compares against the same strings, so a new scene needs an entry in both.
std::vector<std::string> scene_names() { return {"street", "pair", "two-row", "area4", "random"}; }

// An unknown name returns false and leaves out unchanged. The seed matters for each scene, since
// the street and the noise use it too.
bool make_scene(const std::string& name, uint32_t seed, int frames, Scene* out) {
    Scene s;
    s.name = name;
    s.seed = seed;
    if (name == "street") street(&s);
    else if (name == "pair") pair(&s);
    else if (name == "two-row") two_row(&s);
    else if (name == "area4") area4(&s);
    else if (name == "random") random_scene(&s);
    else return false;
    // Changes only the length of the run; plates keep their own first and last frames. A random
    // scene extended to 60 frames shows an empty street from frame 40 on.
    if (frames > 0) s.frames = frames;
    *out = s;
    return true;
}

// The corners run from the plate's own top left through top right and bottom right to bottom left.
// They are computed even when the plate is not visible, and may lie outside the image.
PlatePose plate_pose(const PlateSpec& p, int frame) {
    PlatePose pose;
    pose.visible = frame >= p.first_frame && frame <= p.last_frame;
    const PlateMap m = plate_map(p, frame);
    const double h = plate_height_units(p);
    pose.corners = {m.apply(0, 0), m.apply(kPlateW, 0), m.apply(kPlateW, h), m.apply(0, h)};
    pose.left = pose.right = pose.corners[0].x;
    pose.top = pose.bottom = pose.corners[0].y;
    for (const Point& c : pose.corners) {
        pose.left = std::min(pose.left, c.x);
        pose.right = std::max(pose.right, c.x);
        pose.top = std::min(pose.top, c.y);
        pose.bottom = std::max(pose.bottom, c.y);
    }
    return pose;
}

void draw_plate(const PlateSpec& p, int frame, RgbImage* img) {
    const PlatePose pose = plate_pose(p, frame);
    if (!pose.visible) return;
    const PlateMap m = plate_map(p, frame);
    const std::vector<CharCell> cells = layout(p);
    const double ph = plate_height_units(p);
    // One spare pixel on each side catches edge pixels that the plate covers only in part; the
    // clipping keeps at() inside the image.
    const int x0 = std::max(0, static_cast<int>(std::floor(pose.left)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(pose.top)) - 1);
    const int x1 = std::min(img->width - 1, static_cast<int>(std::ceil(pose.right)) + 1);
    const int y1 = std::min(img->height - 1, static_cast<int>(std::ceil(pose.bottom)) + 1);
    constexpr int kSub = 4;  // 4 x 4 samples per pixel
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            int inside = 0, inked = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    double u, v;
                    // Goes from image back to plate, so no pixel is left out however the plate is
                    // turned. Pixel centres lie at whole coordinates, and the samples at -0.375,
                    // -0.125, 0.125 and 0.375 around them.
                    m.invert(x + (sx + 0.5) / kSub - 0.5, y + (sy + 0.5) / kSub - 0.5, &u, &v);
                    if (u < 0 || v < 0 || u >= kPlateW || v >= ph) continue;
                    ++inside;
                    for (const CharCell& c : cells) {
                        if (u < c.u0 || v < c.v0 || u >= c.u0 + c.w || v >= c.v0 + c.h) continue;
                        // The limit guards against rounding at the right edge of the cell. In a
                        // cell 45 wide, a sample 20 units in falls in column 2.
                        const int col = std::min(kGlyphCols - 1, static_cast<int>((u - c.u0) / c.w * kGlyphCols));
                        const int row = std::min(kGlyphRows - 1, static_cast<int>((v - c.v0) / c.h * kGlyphRows));
                        if (c.glyph->ink(col, row)) ++inked;
                        // Cells do not overlap, so the first one hit decides, with or without ink.
                        break;
                    }
                }
            }
            if (inside == 0) continue;
            uint8_t* q = img->at(x, y);
            const int total = kSub * kSub;
            const int bg = inside - inked;
            const Rgb pl = p.plate, ink = p.ink;
            // The weights of old pixel, plate and ink add up to 16, so the result needs no
            // clamping; total / 2 rounds it. A pixel of 100 half covered by a plate of 236 becomes
            // 168.
            q[0] = static_cast<uint8_t>((q[0] * (total - inside) + pl.r * bg + ink.r * inked + total / 2) / total);
            q[1] = static_cast<uint8_t>((q[1] * (total - inside) + pl.g * bg + ink.g * inked + total / 2) / total);
            q[2] = static_cast<uint8_t>((q[2] * (total - inside) + pl.b * bg + ink.b * inked + total / 2) / total);
        }
    }
}

SceneRenderer::SceneRenderer(const Scene& scene) : scene_(scene) { draw_background(scene.seed, &background_); }

void SceneRenderer::render(int index, RgbImage* out) const {
    *out = background_;
    // All cars are painted before any plate, so no car can hide another car's plate.
    for (const PlateSpec& p : scene_.plates) draw_car(p, index, out);
    for (const PlateSpec& p : scene_.plates) draw_plate(p, index, out);
    // Sensor noise, different in every frame.
    const uint32_t salt = static_cast<uint32_t>(index) * 0x9E3779B9u + scene_.seed;
    for (int y = 0; y < out->height; ++y) {
        uint8_t* row = out->at(0, y);
        for (int x = 0; x < out->width; ++x) {
            // The same offset of -3 to 3 goes to all three channels, which changes brightness but
            // hardly colour.
            const int n = static_cast<int>(hash3(static_cast<uint32_t>(x), static_cast<uint32_t>(y), salt) % 7) - 3;
            for (int c = 0; c < 3; ++c) row[3 * x + c] = clamp8(row[3 * x + c] + n);
        }
    }
}

// A full-size Y plane followed by a half-size plane of V and U pairs: 3110400 bytes for 1920 x
// 1080.
YuvFrame::YuvFrame() : pixels_(static_cast<size_t>(kFrameWidth) * kFrameHeight * 3 / 2, 0) {
    std::memset(&frame_, 0, sizeof frame_);
    frame_.width = kFrameWidth;
    frame_.height = kFrameHeight;
    frame_.stride = kFrameWidth;
    frame_.pixel_format = IMG_FRAME_FMT_YVU420SP;
    // The frame points into pixels_, so that buffer must not be reallocated while the frame is in
    // use.
    frame_.vir_addr[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pixels_.data()));
    frame_.vir_addr[1] =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pixels_.data() + static_cast<size_t>(kFrameWidth) * kFrameHeight));
}

void YuvFrame::assign(const RgbImage& rgb, uint64_t stamp) {
    // A smaller image overwrites only its own area; the rest of the buffer keeps its earlier
    // content.
    const int w = std::min(rgb.width, kFrameWidth), h = std::min(rgb.height, kFrameHeight);
    uint8_t* yp = pixels_.data();
    uint8_t* vu = yp + static_cast<size_t>(kFrameWidth) * kFrameHeight;
    // Full-range BT.601 in Q16, the inverse of the frame service's conversion.
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = rgb.at(0, y);
        uint8_t* d = yp + static_cast<size_t>(y) * kFrameWidth;
        // The weights add up to 65536, so white stays exactly 255.
        for (int x = 0; x < w; ++x, s += 3) d[x] = clamp8((19595 * s[0] + 38470 * s[1] + 7471 * s[2] + 32768) >> 16);
    }
    // Each 2 x 2 block shares one V and U pair. An odd last row or column gets no colour values of
    // its own.
    for (int y = 0; y + 1 < h; y += 2) {
        uint8_t* d = vu + static_cast<size_t>(y / 2) * kFrameWidth;
        for (int x = 0; x + 1 < w; x += 2) {
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                const uint8_t* s = rgb.at(x + (k & 1), y + (k >> 1));
                r += s[0];
                g += s[1];
                b += s[2];
            }
            // Sums of four pixels: coefficients / 4, offset 128.
            const int u = (-11059 * r - 21709 * g + 32768 * b + (128 << 18) + (1 << 17)) >> 18;
            // The colour weights add up to zero, so grey gives 128. Pure red reaches 256 here,
            // which is why the result is clamped.
            const int v = (32768 * r - 27439 * g - 5329 * b + (128 << 18) + (1 << 17)) >> 18;
            // V comes before U, as the YVU pixel format set in the constructor requires.
            d[x] = clamp8(v);
            d[x + 1] = clamp8(u);
        }
    }
    frame_.frame_stamp = stamp;
}

} // namespace lprdemo

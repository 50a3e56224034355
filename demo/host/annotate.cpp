/*
 * Paints plate readings into an RGB picture and stores the picture as a PNG. annotate_frame draws
 * a box and a label for each reading, then the frame number; draw_label first turns its text into
 * glyph pointers and then paints their ink as small rectangles. All painting ends in fill and put,
 * which clip to the picture, so callers may pass coordinates outside it. write_png is separate: it
 * encodes into memory and then replaces the target file in one step.
 */
#include "annotate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <stb/stb_image_write.h>

namespace lprdemo {
namespace {

void put(RgbImage* img, int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= img->width || y >= img->height) return;
    uint8_t* q = img->at(x, y);
    q[0] = c.r;
    q[1] = c.g;
    q[2] = c.b;
}

void fill(RgbImage* img, int x0, int y0, int x1, int y1, Rgb c) {
    // The far edges are exclusive, and clamping the bounds keeps the loops inside the picture: x0
    // = -2 and x1 = 3 paint columns 0 to 2.
    for (int y = std::max(0, y0); y < std::min(img->height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img->width, x1); ++x) put(img, x, y, c);
}

size_t utf8_length(unsigned char lead) {
    // The length is read from the high bits of the lead byte alone; what matches none of the three
    // patterns counts as four bytes.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

// Glyphs of a label, one per character; null for a blank.
std::vector<const Glyph*> label_glyphs(const std::string& text, Alphabet a) {
    std::vector<const Glyph*> out;
    for (size_t i = 0; i < text.size();) {
        // A sequence cut off by the end of the text is shortened to what is left. The result is at
        // least 1, so the loop always advances.
        const size_t n = std::min(utf8_length(static_cast<unsigned char>(text[i])), text.size() - i);
        const std::string ch = text.substr(i, n);
        std::vector<int> cls;
        // Single-byte characters try the label set first; the alphabet's plate glyphs are the
        // second choice.
        if (n == 1 && label_glyph(ch[0]) != nullptr) {
            out.push_back(label_glyph(ch[0]));
        } else if (parse_plate_text(a, ch, &cls) && cls.size() == 1) {
            // The address is kept, so class_glyph has to return a reference to a glyph that
            // outlives the label.
            out.push_back(&class_glyph(a, cls[0]));
        } else {
            // A character without a glyph still takes a place, so the ones after it keep their
            // positions.
            out.push_back(nullptr);
        }
        i += n;
    }
    return out;
}

} // namespace

void draw_box(RgbImage* img, int x, int y, int w, int h, Rgb colour, int thickness) {
    // Each pass draws a ring one pixel further out, so a thicker frame does not cover more of the
    // plate. With x = 10 and w = 20 the side columns are 10 and 30 at first, 8 and 32 on the third
    // pass.
    for (int t = 0; t < thickness; ++t) {
        fill(img, x - t, y - t, x + w + t + 1, y - t + 1, colour);
        fill(img, x - t, y + h + t, x + w + t + 1, y + h + t + 1, colour);
        fill(img, x - t, y - t, x - t + 1, y + h + t + 1, colour);
        fill(img, x + w + t, y - t, x + w + t + 1, y + h + t + 1, colour);
    }
}

void draw_label(RgbImage* img, int x, int y, const std::string& text, Alphabet a, int scale, Rgb colour) {
    const std::vector<const Glyph*> glyphs = label_glyphs(text, a);
    // The extra column is the gap between characters, scaled like the glyphs.
    const int advance = (kGlyphCols + 1) * scale;
    // The backing must be painted before the ink. It reaches one scaled pixel beyond the glyphs at
    // the left, top and bottom.
    fill(img, x - scale, y - scale, x + static_cast<int>(glyphs.size()) * advance + scale,
         y + (kGlyphRows + 1) * scale, Rgb{0, 0, 0});
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i] == nullptr) continue;
        const int gx = x + static_cast<int>(i) * advance;
        for (int r = 0; r < kGlyphRows; ++r)
            for (int c = 0; c < kGlyphCols; ++c)
                if (glyphs[i]->ink(c, r)) fill(img, gx + c * scale, y + r * scale, gx + (c + 1) * scale, y + (r + 1) * scale, colour);
    }
}

void annotate_frame(RgbImage* img, const std::list<PlateResult>& readings, Alphabet a, int frame) {
    for (const PlateResult& p : readings) {
        const Rgb colour = p.report == 1 ? kReportedColour : kReadingColour;
        draw_box(img, p.x, p.y, p.w, p.h, colour, 3);
        // The search stops at the end of the array, so a text that fills it without a terminator
        // is still read within bounds.
        std::string text(p.text, std::find(p.text, p.text + sizeof p.text, '\0'));
        const std::string label = "#" + std::to_string(p.track_id) + " " + text + " " + std::to_string(p.confidence) + "%";
        // The label sits 40 pixels above the box. The minimum of 4 equals the scale, so the
        // backing of a label at the top edge starts at row 0.
        draw_label(img, p.x, std::max(4, p.y - 40), label, a, 4, colour);
    }
    draw_label(img, 16, 16, "FRAME " + std::to_string(frame), a, 4, Rgb{255, 255, 255});
}

bool write_png(const std::string& path, const RgbImage& img, std::string* error) {
    // This is a global of the stb library, so it also applies to later PNG writes elsewhere in the
    // process.
    stbi_write_png_compression_level = 3;  // a quick write; frames are large
    std::string png;
    // The encoder hands its output to this callback; collecting it in memory means an encoding
    // failure touches no file.
    const auto append = [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    if (stbi_write_png_to_func(append, &png, img.width, img.height, 3, img.px.data(), img.width * 3) == 0) {
        *error = "cannot encode " + path;
        return false;
    }
    // Written under a temporary name and renamed when complete: a failed
    // write (a full disk) leaves no file, never a truncated picture under
    // the frame's name.
    const std::string part = path + ".part";
    FILE* f = std::fopen(part.c_str(), "wb");
    if (f == nullptr) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    int err = 0;
    // The flush pushes buffered bytes out now, so that a full disk shows up here and not after the
    // rename.
    if (std::fwrite(png.data(), 1, png.size(), f) != png.size() || std::fflush(f) != 0) err = errno;
    // The file is closed even after a failed write, and the first error is the one kept for the
    // message.
    if (std::fclose(f) != 0 && err == 0) err = errno;
    if (err == 0 && std::rename(part.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        std::remove(part.c_str());
        *error = "cannot write " + path + ": " + std::strerror(err);
        return false;
    }
    return true;
}

} // namespace lprdemo

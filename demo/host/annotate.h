// Annotated frames: plate boxes, texts and track ids drawn into the RGB
// picture of a frame, written as PNG.
#ifndef LPR_DEMO_ANNOTATE_H
#define LPR_DEMO_ANNOTATE_H

#include <list>
#include <string>

#include "lpr_records.h"
#include "scene.h"

namespace lprdemo {

// Colours of the annotation: reported readings and the others.
constexpr Rgb kReportedColour{40, 230, 60};
constexpr Rgb kReadingColour{255, 190, 0};

void draw_box(RgbImage* img, int x, int y, int w, int h, Rgb colour, int thickness);
// Draws a UTF-8 label with the glyph set (plate characters of the alphabet,
// digits, capitals, a few signs) on a dark backing, top-left at (x, y).
void draw_label(RgbImage* img, int x, int y, const std::string& text, Alphabet a, int scale, Rgb colour);
// Boxes and labels ("#id TEXT conf") of every reading of a frame.
void annotate_frame(RgbImage* img, const std::list<PlateResult>& readings, Alphabet a, int frame);
// Writes the picture as a PNG file; on failure no file of that name (nor a
// partial one) is left and *error says why.
bool write_png(const std::string& path, const RgbImage& img, std::string* error);

} // namespace lprdemo

#endif

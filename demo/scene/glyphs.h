// The demo's built-in glyph set: one 5 x 7 pattern per character class of
// both plate alphabets, shared by the scene renderer (which draws plates
// with it) and the simulated character reader (which matches against it).
#ifndef LPR_DEMO_GLYPHS_H
#define LPR_DEMO_GLYPHS_H

#include <cstdint>
#include <string>
#include <vector>

namespace lprdemo {

// The two character alphabets of the plate library: 72 classes for plate
// areas 0, 3 and 5, 12 classes for plate area 4.
enum class Alphabet { Wide72, Area4 };

constexpr int kGlyphCols = 5;
constexpr int kGlyphRows = 7;

// Rows top to bottom; bit 4 of a row is its leftmost cell. Every glyph has
// ink in its first and last row and in every column, so the tight box
// around a drawn glyph is its whole cell.
struct Glyph {
    uint8_t rows[kGlyphRows];
    bool ink(int col, int row) const { return (rows[row] >> (kGlyphCols - 1 - col)) & 1; }
};

int class_count(Alphabet a);
Alphabet alphabet_for_area(int area);
// Glyph of class cls of the alphabet; cls must lie in [0, class_count(a)).
const Glyph& class_glyph(Alphabet a, int cls);
// UTF-8 text of a class as the plate library writes it.
std::string class_text(Alphabet a, int cls);
// Splits a UTF-8 plate text into classes; false when a character has no class.
bool parse_plate_text(Alphabet a, const std::string& text, std::vector<int>* classes);
// Glyph of a printable ASCII label character for annotations (digits,
// capitals, a few signs); null for characters the set does not draw.
const Glyph* label_glyph(char c);

} // namespace lprdemo

#endif

/*
 * Turns the classes of both plate alphabets into 5 x 7 bit patterns and UTF-8 text, and plate text
 * back into classes. Digits and Latin letters come from hand-drawn rows, while the province
 * classes get patterns generated from a fixed seed, so each process builds the same ones. The
 * class patterns sit in one table built at first use, and class_glyph hands out references into
 * it. class_text decides what a class reads as, and parse_plate_text searches through it instead
 * of keeping a reverse table. Labels have their own ASCII table, filled from the same drawings.
 */
#include "glyphs.h"

#include <array>
#include <cstring>

namespace lprdemo {
namespace {

// Text of each class of the wide alphabet, as the library composes it.
const char* const kAlnum = "0123456789ABCDEFGHIJKLMNPQRSTUVWXYZ";
// Each character takes three bytes, so class 35 + p starts at byte 3 * p; class 37, for example,
// starts at byte 6. A character of another length would shift all that follow it.
const char* const kProvinces =
    "\xe4\xba\xac\xe6\xb2\xaa\xe6\xb4\xa5\xe6\xb8\x9d\xe5\x86\x80\xe6\x99\x8b\xe8\x92\x99\xe8\xbe\xbd\xe5\x90\x89"
    "\xe9\xbb\x91\xe8\x8b\x8f\xe6\xb5\x99\xe7\x9a\x96\xe9\x97\xbd\xe8\xb5\xa3\xe9\xb2\x81\xe8\xb1\xab\xe9\x84\x82"
    "\xe6\xb9\x98\xe7\xb2\xa4\xe6\xa1\x82\xe7\x90\xbc\xe5\xb7\x9d\xe8\xb4\xb5\xe4\xba\x91\xe8\x97\x8f\xe9\x99\x95"
    "\xe7\x94\x98\xe9\x9d\x92\xe5\xae\x81\xe6\x96\xb0\xe6\xb5\xb7\xe5\x86\x9b\xe7\xa9\xba\xe6\x9c\xaa\xe7\x94\xb2";
const char* const kArea4Letters = "\xd7\x9e\xd7\xa6";  // mem, tsadi

constexpr int kProvinceCount = 36;
// One less than the 36 digits and capitals, because O is left out of kAlnum. O has class 71, after
// the provinces at 35 to 70.
constexpr int kAlnumCount = 35;

// Hand-drawn patterns: '#' is ink.
struct Drawn {
    char key;
    const char* rows[kGlyphRows];
};

// The diagonal in '0' is its only difference from 'O': three cells separate class 0 from class 71.
const Drawn kDrawn[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "#####"}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", "..#..", "..#..", "..#.."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".####", "#....", "#....", "#....", "#....", "#....", ".####"}},
    {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".####", "#....", "#....", "#.###", "#...#", "#...#", ".###."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'J', {"#####", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    // Label-only signs (not plate classes).
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
    {':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", "..#..", "..#.."}},
    {',', {".....", ".....", ".....", ".....", "..#..", "..#..", ".#..."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'%', {"##..#", "##..#", "...#.", "..#..", ".#...", "#..##", "#..##"}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
};

// The two area-4 letters, drawn after the Hebrew mem and tsadi.
const Drawn kMem = {'m', {"#.##.", ".#..#", "#...#", "#...#", "#...#", "#...#", "#.###"}};
// Both letters stay out of kDrawn: label_glyph would find the keys 'm' and 't' there before it
// falls back to capitals, and lowercase labels would show these letters.
const Drawn kTsadi = {'t', {"#...#", ".#..#", "..#.#", "...#.", "..#..", ".#...", "#####"}};

// Packs each row with its leftmost cell in bit 4, the order Glyph::ink reads. The row "#..##"
// becomes binary 10011, which is 0x13.
Glyph from_drawn(const Drawn& d) {
    Glyph g{};
    for (int r = 0; r < kGlyphRows; ++r)
        for (int c = 0; c < kGlyphCols; ++c)
            if (d.rows[r][c] == '#') g.rows[r] |= static_cast<uint8_t>(1u << (kGlyphCols - 1 - c));
    return g;
}

// Null means the key has no drawing. The Tables constructor dereferences the result unchecked, so
// each character of kAlnum, and 'O', must have an entry in kDrawn.
const Drawn* find_drawn(char key) {
    for (const Drawn& d : kDrawn)
        if (d.key == key) return &d;
    return nullptr;
}

// Number of cells in which the two patterns differ, from 0 to 35.
int distance(const Glyph& a, const Glyph& b) {
    int d = 0;
    for (int r = 0; r < kGlyphRows; ++r) d += __builtin_popcount(static_cast<unsigned>(a.rows[r] ^ b.rows[r]));
    return d;
}

// OR-ing the rows leaves one bit for each column that has ink anywhere, so 0x1F means that all
// five columns are used.
bool spans_cell(const Glyph& g) {
    uint8_t cols = 0;
    for (int r = 0; r < kGlyphRows; ++r) cols |= g.rows[r];
    return cols == 0x1F && g.rows[0] != 0 && g.rows[kGlyphRows - 1] != 0;
}

// Every two neighbouring columns have ink in a common row, so a drawn glyph
// never falls apart into pieces side by side.
bool columns_joined(const Glyph& g) {
    for (int c = 0; c + 1 < kGlyphCols; ++c) {
        // Mask of columns c and c + 1: 0x18 for the two leftmost, down to 0x03 for the two
        // rightmost.
        const uint8_t pair = static_cast<uint8_t>(3u << (kGlyphCols - 2 - c));
        bool joined = false;
        for (int r = 0; r < kGlyphRows; ++r) joined = joined || (g.rows[r] & pair) == pair;
        if (!joined) return false;
    }
    return true;
}

// Synthetic glyphs of the province characters: deterministic patterns of
// about half ink that span their cell, hold together across their columns
// and lie at least 8 cells away from every other glyph, so that no two
// classes can be mistaken for each other.
struct Tables {
    std::array<Glyph, 72> wide;
    std::array<Glyph, 12> area4;
    // The order matters: the drawn glyphs go into taken first, so that the province patterns are
    // chosen to keep clear of them.
    Tables() {
        for (int c = 0; c < kAlnumCount; ++c) wide[c] = from_drawn(*find_drawn(kAlnum[c]));
        wide[71] = from_drawn(*find_drawn('O'));
        std::vector<Glyph> taken(wide.begin(), wide.begin() + kAlnumCount);
        taken.push_back(wide[71]);
        // The shift-and-XOR generator below would stay at zero for good if it started there, so
        // the seed must not be zero. Another seed gives other province patterns.
        uint32_t state = 0x9E3779B9u;
        auto next = [&state]() {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        for (int p = 0; p < kProvinceCount; ++p) {
            // Draws whole patterns until one passes the tests. There is no limit on the attempts,
            // so stricter tests could make this loop run very long or never end.
            for (;;) {
                Glyph g{};
                int inked = 0;
                for (int r = 0; r < kGlyphRows; ++r) {
                    g.rows[r] = static_cast<uint8_t>(next() & 0x1F);
                    inked += __builtin_popcount(g.rows[r]);
                }
                // 15 to 22 inked cells out of 35, roughly 43 to 63 percent.
                if (!spans_cell(g) || !columns_joined(g) || inked < 15 || inked > 22) continue;
                bool far = true;
                for (const Glyph& t : taken) far = far && distance(g, t) >= 8;
                if (!far) continue;
                wide[kAlnumCount + p] = g;
                // Later provinces must keep their distance from this one too, so changing one
                // pattern can change those generated after it.
                taken.push_back(g);
                break;
            }
        }
        // The digits have the same class numbers and patterns in both alphabets; only classes 10
        // and 11 differ.
        for (int c = 0; c < 10; ++c) area4[c] = wide[c];
        area4[10] = from_drawn(kMem);
        area4[11] = from_drawn(kTsadi);
    }
};

// Built on the first call and kept until the process ends, so references into it stay valid. C++
// makes this first initialisation thread-safe.
const Tables& tables() {
    static const Tables t;
    return t;
}

// Sequence length taken from the lead byte alone. 0 marks a byte that cannot start a character,
// such as a continuation byte (0x80 to 0xBF).
size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

} // namespace

int class_count(Alphabet a) { return a == Alphabet::Area4 ? 12 : 72; }

Alphabet alphabet_for_area(int area) { return area == 4 ? Alphabet::Area4 : Alphabet::Wide72; }

// A class outside the table makes at() throw std::out_of_range; a negative one turns into a huge
// index and throws as well.
const Glyph& class_glyph(Alphabet a, int cls) {
    return a == Alphabet::Area4 ? tables().area4.at(static_cast<size_t>(cls)) : tables().wide.at(static_cast<size_t>(cls));
}

// Unlike class_glyph, an unknown class is no error here and gives an empty string.
std::string class_text(Alphabet a, int cls) {
    if (cls < 0 || cls >= class_count(a)) return std::string();
    if (a == Alphabet::Area4) {
        if (cls < 10) return std::string(1, kAlnum[cls]);
        return std::string(kArea4Letters + 2 * (cls - 10), 2);
    }
    if (cls < kAlnumCount) return std::string(1, kAlnum[cls]);
    if (cls < kAlnumCount + kProvinceCount) return std::string(kProvinces + 3 * (cls - kAlnumCount), 3);
    // Only class 71 gets this far.
    return "O";
}

// An empty text succeeds with no classes. On failure, classes keeps those found before the bad
// character, so callers should use it only when the result is true.
bool parse_plate_text(Alphabet a, const std::string& text, std::vector<int>* classes) {
    classes->clear();
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = utf8_length(static_cast<unsigned char>(text[i]));
        // Rejects a stray byte, and a character cut off by the end of the text, before substr
        // could shorten it silently.
        if (n == 0 || i + n > text.size()) return false;
        const std::string ch = text.substr(i, n);
        int found = -1;
        for (int c = 0; c < class_count(a) && found < 0; ++c)
            if (class_text(a, c) == ch) found = c;
        if (found < 0) return false;
        classes->push_back(found);
        i += n;
    }
    return true;
}

const Glyph* label_glyph(char c) {
    static const std::vector<Glyph> table = [] {
        std::vector<Glyph> t(128);
        for (const Drawn& d : kDrawn) t[static_cast<unsigned char>(d.key)] = from_drawn(d);
        return t;
    }();
    const unsigned char u = static_cast<unsigned char>(c);
    // The table has a blank entry for each undrawn character, so find_drawn is asked whether the
    // character is really drawn.
    if (u >= 128 || find_drawn(static_cast<char>(u)) == nullptr) {
        // Lowercase letters borrow the capital. kDrawn has all 26 capitals, so the call goes only
        // one level deep.
        if (u >= 'a' && u <= 'z') return label_glyph(static_cast<char>(u - 'a' + 'A'));
        return nullptr;
    }
    return &table[u];
}

} // namespace lprdemo

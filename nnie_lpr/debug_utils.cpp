/*
 * Text-file dumps and simple drawing for bringing up models.
 */
#include "debug_utils.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include "svp_convert.h"

namespace {

// Writes n values with `write(file, i, last)`; the file is left empty when
// there is nothing to write.
template <typename WriteOne>
void write_values(const std::string& path, int n, bool have_values, WriteOne write) {
    // The file is opened before have_values is looked at, so an earlier dump at the same path is
    // emptied even when there is nothing to write.
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    if (have_values) {
        // The third argument is true only for the final element. With n = 3 it is false, false,
        // true, which lets the callback leave out the trailing separator.
        for (int i = 0; i < n; ++i) write(f, i, i == n - 1);
    }
    std::fclose(f);
}

// Sets the first min(3, channels) bytes of every pixel of the clipped
// rectangle of columns [x0, x1] and rows [y0, y1] to b0, b1, b2.
void fill_span(unsigned char* img, int height, int width, int channels, int64_t x0, int64_t x1,
               int64_t y0, int64_t y1, const unsigned char b[3]) {
    // Past this check width - 1 and height - 1 are at least 0, which the clipping below relies on.
    if (img == nullptr || height <= 0 || width <= 0 || channels <= 0) return;
    // A rectangle wholly outside the image ends up with its start past its end, so the loops do
    // not run: columns 12 to 15 in an image of width 10 become 12 to 9.
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, int64_t(width) - 1);
    y1 = std::min<int64_t>(y1, int64_t(height) - 1);
    const int n = std::min(channels, 3);
    for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
            // Clipping has made x and y non-negative, so the casts keep their values. With width
            // 10 and 3 channels, pixel (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
            unsigned char* p = img + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
            for (int i = 0; i < n; ++i) p[i] = b[i];
        }
    }
}

} // namespace

void read_text_lines(const char* path, std::vector<std::string>& lines) {
    if (path == nullptr) return;
    // A stream that failed to open makes the first getline fail, so the list keeps what it already
    // held.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
}

void write_floats_text(const std::string& path, const float* values, int n) {
    write_values(path, n, values != nullptr, [values](std::FILE* f, int i, bool last) {
        // "%f" keeps six decimals, so 0.0000001 is written as 0.000000 and does not survive a
        // round trip through read_floats_text.
        std::fprintf(f, last ? "%f" : "%f\n", double(values[i]));
    });
}

void write_ints_text(const std::string& path, const float* values, int n) {
    write_values(path, n, values != nullptr, [values](std::FILE* f, int i, bool last) {
        std::fprintf(f, last ? "%d" : "%d ", SvpTruncToS32(values[i]));
    });
}

void write_array_text(const std::string& path, const void* data, int n, int type) {
    const bool known = type == 0 || type == 1 || type == 2;
    // An unknown type is folded into the "no values" case, so the final else of the callback is
    // reached for type 2 only.
    write_values(path, n, data != nullptr && known, [data, type](std::FILE* f, int i, bool last) {
        if (type == 0) {
            std::fprintf(f, last ? "%d" : "%d\n", int(static_cast<const unsigned char*>(data)[i]));
        } else if (type == 1) {
            std::fprintf(f, last ? "%d" : "%d\n", int(static_cast<const int32_t*>(data)[i]));
        } else {
            std::fprintf(f, last ? "%f" : "%f\n", double(static_cast<const float*>(data)[i]));
        }
    });
}

void read_floats_text(const std::string& path, float* values, int n) {
    if (values == nullptr || n <= 0) return;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return;
    for (int i = 0; i < n; ++i) {
        // Anything but 1 means the end of the file or a text that is no number. "%f" skips leading
        // white space itself, so blanks between values are accepted too.
        if (std::fscanf(f, i == n - 1 ? "%f" : "%f\n", &values[i]) != 1) break;
    }
    std::fclose(f);
}

size_t read_floats_stream(const std::string& path, float* values, size_t capacity) {
    if (values == nullptr) return 0;
    std::ifstream in(path);
    size_t count = 0;
    float v;
    // A text that is not a number stops the read: the stream would never
    // reach its end otherwise.
    while (count < capacity && in >> v) values[count++] = v;
    return count;
}

size_t read_bytes_stream(const std::string& path, char* bytes, size_t capacity) {
    if (bytes == nullptr) return 0;
    // The >> operator for char skips white space by default, so a file holding "a b" gives the two
    // bytes 'a' and 'b'.
    std::ifstream in(path);
    size_t count = 0;
    char ch;
    while (count < capacity && in >> ch) bytes[count++] = ch;
    return count;
}

void draw_line(unsigned char* img, int height, int width, int channels, const DebugLine& line) {
    // Thickness 1 gives half = 1 and a band 3 pixels wide; thickness 6 gives half = 3 and 7
    // pixels.
    const int64_t half = std::max(1, line.thickness / 2);
    const unsigned char b[3] = {line.color[2], line.color[1], line.color[0]};
    // A line whose two ends coincide also takes this branch and paints one row of 2 * half + 1
    // pixels.
    if (line.x1 == line.x2) {
        fill_span(img, height, width, channels, int64_t(line.x1) - half, int64_t(line.x1) + half,
                  std::min(line.y1, line.y2), std::max(line.y1, line.y2), b);
    } else if (line.y1 == line.y2) {
        fill_span(img, height, width, channels, std::min(line.x1, line.x2), std::max(line.x1, line.x2),
                  int64_t(line.y1) - half, int64_t(line.y1) + half, b);
    }
}

void draw_rectangle(unsigned char* img, int height, int width, int channels, int x1, int y1, int x2,
                    int y2, const unsigned char color[3], int thickness) {
    if (img == nullptr || color == nullptr) return;
    DebugLine l{};
    l.color[0] = color[0];
    l.color[1] = color[1];
    l.color[2] = color[2];
    l.thickness = thickness;
    // Each edge shares one coordinate between its ends, so draw_line always finds it vertical or
    // horizontal. Corners may come in either order because draw_line sorts the ends.
    const int32_t edges[4][4] = {
        {x1, y1, x2, y1}, // top
        {x1, y1, x1, y2}, // left
        {x1, y2, x2, y2}, // bottom
        {x2, y1, x2, y2}, // right
    };
    for (const auto& e : edges) {
        l.x1 = e[0];
        l.y1 = e[1];
        l.x2 = e[2];
        l.y2 = e[3];
        draw_line(img, height, width, channels, l);
    }
}

void draw_point(unsigned char* img, int x, int y, int r, uint32_t color, int width, int height,
                int channels) {
    // Unlike draw_line, the bytes are not reversed: 0x102030 is stored as 0x10, 0x20, 0x30.
    const unsigned char b[3] = {static_cast<unsigned char>((color >> 16) & 0xFFu),
                                static_cast<unsigned char>((color >> 8) & 0xFFu),
                                static_cast<unsigned char>(color & 0xFFu)};
    // This function takes width before height, while fill_span takes height first. The square has
    // a side of 2r + 1 pixels; r = 0 paints one pixel and a negative r none.
    fill_span(img, height, width, channels, int64_t(x) - r, int64_t(x) + r, int64_t(y) - r,
              int64_t(y) + r, b);
}

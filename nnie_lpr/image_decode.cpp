/*
 * Image-file decoding for the planar float images. stb_image is compiled
 * here with internal linkage and only the decoders the toolkit reads (JPEG,
 * PNG, PNM); its other decoders were not written for untrusted files.
 *
 * stb's JPEG decoder writes a Huffman table's symbols before it checks their
 * count, so a table of more than 256 codes overruns its arrays; the JPEG
 * walk below refuses such tables, scans that use a Huffman or quantisation
 * table the file never defined (stb's tables are memory it does not clear),
 * progressive and other processes, and any marker structure in which stb's
 * own walk could reach a segment this walk did not check. A PNG whose first IDAT chunk is empty and a 16-bit PNM
 * (stb takes the samples' low bytes) are refused too. The picture size is
 * read with stbi_info_from_memory and bounded before anything is decoded;
 * stb decodes the file's own channels and the conversion to the channels
 * asked for is done here, as stb's 16-bit paths convert wrongly.
 *
 * This file is compiled with -fwrapv: stb's integer arithmetic on hostile
 * coefficients (DC prediction, dequantisation, the scalar IDCT) and on long
 * PNM numbers overflows int, which then wraps to wrong pixels instead of
 * being undefined.
 */
#include "image_decode.h"

#include <climits>
#include <cstdint>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS kImgDecodeMaxSide
#include "stb_image.h"

namespace {

/* Bytes past the end read as 0, as stb's memory reader gives them. */
class Bytes {
public:
    Bytes(const unsigned char* p, size_t n) : m_p(p), m_n(n) {}
    unsigned at(size_t i) const { return i < m_n ? m_p[i] : 0u; }
    unsigned be16(size_t i) const { return (at(i) << 8) | at(i + 1); }
    size_t size() const { return m_n; }

private:
    const unsigned char* m_p;
    size_t m_n;
};

/* The start of a JPEG file as stb recognises it: 0xFF, fill bytes, SOI. */
bool is_jpeg(const Bytes& b, size_t* after_soi)
{
    if (b.at(0) != 0xFF) return false;
    size_t i = 1;
    while (i < b.size() && b.at(i) == 0xFF) ++i;
    if (i >= b.size() || b.at(i) != 0xD8) return false;
    *after_soi = i + 1;
    return true;
}

/* Tables a JPEG file has defined so far: stb keeps its decoder state in
 * memory it does not clear, so a scan that uses a Huffman table, or a frame
 * whose components use a quantisation table, that the file never defined
 * would decode with whatever that memory held (symbol ids past the tables). */
struct JpegTables {
    bool huffman[2][4] = {};  /* [DC, AC][id] */
    bool quant[4] = {};
    unsigned frame_quant = 0; /* bit t: a frame component uses table t */
};

/* stb's table loop over one DHT segment; false for a table stb would
 * write past its arrays (or that it refuses anyway). */
bool dht_ok(const Bytes& b, size_t seg, long len, JpegTables* t)
{
    long left = len - 2;
    size_t i = seg;
    while (left > 0) {
        const unsigned q = b.at(i++);
        if ((q >> 4) > 1 || (q & 15) > 3) return false;
        long n = 0;
        for (int k = 0; k < 16; ++k) n += b.at(i++);
        /* A table holds at most 256 codes: stb writes one size entry per
         * code into 257 entries and the symbols into 256. */
        if (n > 256) return false;
        t->huffman[q >> 4][q & 15] = true;
        i += size_t(n);
        left -= 17 + n;
    }
    return true;
}

/* stb's loop over one DQT segment, recording the tables it defines. */
void dqt_seen(const Bytes& b, size_t seg, long len, JpegTables* t)
{
    long left = len - 2;
    size_t i = seg;
    while (left > 0) {
        const unsigned q = b.at(i);
        t->quant[q & 3] = t->quant[q & 3] || (q & 15) <= 3;
        const long step = (q >> 4) != 0 ? 129 : 65;
        i += size_t(step);
        left -= step;
    }
}

/* The components of a frame header (SOF) and the quantisation tables they use. */
void sof_seen(const Bytes& b, size_t seg, JpegTables* t)
{
    const unsigned n = b.at(seg + 5);
    for (unsigned k = 0; k < n; ++k) t->frame_quant |= 1u << (b.at(seg + 6 + 3 * k + 2) & 3u);
}

/* A scan header (SOS): every table it and its frame use must be defined. */
bool sos_ok(const Bytes& b, size_t seg, const JpegTables& t)
{
    for (unsigned q = 0; q < 4; ++q) {
        if ((t.frame_quant >> q & 1u) != 0 && !t.quant[q]) return false;
    }
    const unsigned n = b.at(seg);
    for (unsigned k = 0; k < n; ++k) {
        const unsigned tables = b.at(seg + 2 + 2 * k);
        if ((tables >> 4) > 3 || (tables & 15) > 3) return false;
        if (!t.huffman[0][tables >> 4] || !t.huffman[1][tables & 15]) return false;
    }
    return true;
}

bool is_rst(unsigned m) { return m >= 0xD0 && m <= 0xD7; }

/* Position of the marker (its 0xFF) that ends the entropy-coded data from i:
 * 0xFF 0x00 stuffing and restart markers belong to the data. */
size_t end_of_scan(const Bytes& b, size_t i)
{
    while (i < b.size()) {
        if (b.at(i) != 0xFF) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < b.size() && b.at(j) == 0xFF) ++j;
        if (j >= b.size()) return b.size();
        const unsigned c = b.at(j);
        if (c != 0x00 && !is_rst(c)) return i;
        i = j + 1;
    }
    return b.size();
}

bool refuse(const char** reason, const char* why)
{
    *reason = why;
    return false;
}

unsigned be32(const Bytes& b, uint64_t i)
{
    return (b.at(size_t(i)) << 24) | (b.at(size_t(i) + 1) << 16) | (b.at(size_t(i) + 2) << 8) | b.at(size_t(i) + 3);
}

/* stb's PNG chunk walk. A zero-length IDAT before any picture data has stb
 * copy zero bytes to a null buffer (undefined, although nothing is written);
 * such a chunk holds nothing, and a file with one is refused. An IDAT that
 * runs past the end of the file is refused too: stb allocates its declared
 * length (up to 2 GB for a few bytes) before it finds the data missing. */
bool png_chunks_ok(const Bytes& b, const char** reason)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (size_t i = 0; i < 8; ++i) {
        if (b.at(i) != kSignature[i]) return true;
    }
    const unsigned kIdat = 0x49444154u;
    const unsigned kIend = 0x49454E44u;
    bool data = false;
    for (uint64_t i = 8; i + 8 <= b.size();) {
        const unsigned len = be32(b, i);
        const unsigned type = be32(b, i + 4);
        if (type == kIend) break;
        if (type == kIdat) {
            if ((len == 0 && !data) || i + 8u + uint64_t(len) > b.size()) return refuse(reason, "bad IDAT length");
            data = data || len > 0;
        }
        i += 12u + uint64_t(len);
    }
    return true;
}

/* The binary PNM signatures stb reads: "P5" (grey) and "P6" (colour). */
bool is_pnm(const unsigned char* bytes, size_t size)
{
    return size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
}

} // namespace

bool img_jpeg_structure_ok(const unsigned char* bytes, size_t size, const char** reason)
{
    const Bytes b(bytes, size);
    size_t i = 0;
    if (!is_jpeg(b, &i)) return true;
    int frames = 0;
    JpegTables tables;
    /* Every segment starts where the previous one ends: stb skips bytes
     * between segments, so a file with any is refused rather than walked two
     * ways. The end of the bytes (stb reads zeros there) ends the walk. */
    while (i < size) {
        if (b.at(i) != 0xFF) return refuse(reason, "bad JPEG marker structure");
        while (i < size && b.at(i) == 0xFF) ++i;
        if (i >= size) break;
        const unsigned m = b.at(i++);
        if (m == 0xD9) break; /* EOI: stb reads no further */
        if (m == 0x00 || m == 0x01 || m == 0xD8 || is_rst(m)) {
            return refuse(reason, "bad JPEG marker structure");
        }
        const long len = long(b.be16(i));
        if (len < 2) return refuse(reason, "bad JPEG segment length");
        if (m == 0xC4 && !dht_ok(b, i + 2, len, &tables)) return refuse(reason, "bad DHT header");
        if (m == 0xDB) dqt_seen(b, i + 2, len, &tables);
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            /* Baseline and extended sequential Huffman only, one frame. */
            if (m != 0xC0 && m != 0xC1) return refuse(reason, "JPEG process not supported");
            if (++frames > 1) return refuse(reason, "bad JPEG marker structure");
            sof_seen(b, i + 2, &tables);
        }
        if (m == 0xDA && !sos_ok(b, i + 2, tables)) return refuse(reason, "JPEG table not defined");
        i += size_t(len);
        if (m == 0xDA) i = end_of_scan(b, i);
    }
    return true;
}

unsigned char* img_decode(const unsigned char* bytes, size_t size, int channels, int* w, int* h, int* file_channels,
                          const char** reason)
{
    *w = *h = *file_channels = 0;
    *reason = nullptr;
    if (bytes == nullptr || size == 0) {
        *reason = "no image data";
        return nullptr;
    }
    if (size > kImgDecodeMaxFileBytes || size > size_t(INT_MAX)) {
        *reason = "file too large";
        return nullptr;
    }
    if (channels < 0 || channels > 4) {
        *reason = "unsupported channel count";
        return nullptr;
    }
    if (!img_jpeg_structure_ok(bytes, size, reason) || !png_chunks_ok(Bytes(bytes, size), reason)) return nullptr;
    const int len = int(size);
    int iw = 0, ih = 0, ic = 0;
    if (!stbi_info_from_memory(bytes, len, &iw, &ih, &ic)) {
        *reason = stbi_failure_reason();
        return nullptr;
    }
    /* stb reads 16-bit PNM samples in host byte order, not the format's
     * big-endian one: the pixels would be the samples' low bytes. */
    if (is_pnm(bytes, size) && stbi_is_16_bit_from_memory(bytes, len)) {
        *reason = "16-bit PNM not supported";
        return nullptr;
    }
    if (iw <= 0 || ih <= 0 || iw > kImgDecodeMaxSide || ih > kImgDecodeMaxSide ||
        static_cast<long long>(iw) * ih > kImgDecodeMaxPixels) {
        *reason = "picture too large";
        return nullptr;
    }
    /* The file's own channels, converted here: stb's loaders convert 16-bit
     * PNM samples as if they were bytes when asked for another count, and
     * then read past the converted pixels. */
    unsigned char* pixels = stbi_load_from_memory(bytes, len, w, h, file_channels, 0);
    if (pixels != nullptr && (*w != iw || *h != ih || *file_channels < 1 || *file_channels > 4)) {
        /* The load parses the same header the size came from. */
        stbi_image_free(pixels);
        pixels = nullptr;
        stbi__err("bad header", "Corrupt image");
    }
    if (pixels != nullptr && channels != 0 && channels != *file_channels) {
        pixels = stbi__convert_format(pixels, *file_channels, channels, unsigned(*w), unsigned(*h));
    }
    if (pixels == nullptr) {
        *reason = stbi_failure_reason();
        *w = *h = *file_channels = 0;
    }
    return pixels;
}

void img_decode_free(unsigned char* pixels)
{
    stbi_image_free(pixels);
}

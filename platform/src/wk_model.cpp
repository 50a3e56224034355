// The emulated NNIE's model image: encoder, parser and task-buffer sizing.
// Layout (little-endian throughout) is documented in docs/emulator.md.
#pragma GCC visibility push(default)
#include "wk_model.h"
#pragma GCC visibility pop

#include <cstdio>
#include <cstring>

#include "raw_field.h"
#include "wk_limits.h"

namespace wk {
namespace {

// Multi-byte values are built from u8 calls, low byte first, so the output does not depend on the
// host's byte order. No range is checked here: a value too wide for its field loses its high bits.
class Writer {
public:
    void u8(uint32_t v) { buf_.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        u8(v & 0xFFu);
        u8((v >> 8) & 0xFFu);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFFu);
        u16(v >> 16);
    }
    // A 16-bit byte count, then the bytes with no terminator. Prefix and content agree only up to
    // 65535 bytes; parse accepts at most kMaxStringLen.
    void str(const std::string& s) {
        u16(static_cast<uint32_t>(s.size()));
        buf_.insert(buf_.end(), s.begin(), s.end());
    }
    void node(const Node& n) {
        u32(emul_raw::raw(n.type));
        u32(n.width);
        u32(n.height);
        u32(n.chn);
    }
    // Overwrites bytes already appended. The index is unchecked, so at + 4 must not exceed the
    // current size.
    void patch_u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) buf_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::vector<uint8_t>& bytes() { return buf_; }

private:
    std::vector<uint8_t> buf_;
};

// Bounds-checked reader: every read first checks that the bytes lie inside
// [data, data + size); a failed read leaves the reader failed for good.
class Reader {
public:
    // The memory is borrowed, not copied, and must outlive the reader.
    Reader(const uint8_t* data, size_t size) : p_(data), size_(size) {}
    bool u16(uint32_t* v) {
        if (!need(2)) return false;
        *v = static_cast<uint32_t>(p_[pos_]) | (static_cast<uint32_t>(p_[pos_ + 1]) << 8);
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t* v) {
        if (!need(4)) return false;
        *v = static_cast<uint32_t>(p_[pos_]) | (static_cast<uint32_t>(p_[pos_ + 1]) << 8) |
             (static_cast<uint32_t>(p_[pos_ + 2]) << 16) | (static_cast<uint32_t>(p_[pos_ + 3]) << 24);
        pos_ += 4;
        return true;
    }
    // Hands out a pointer into the image itself, valid only as long as that memory is.
    bool bytes(const uint8_t** at, size_t n) {
        if (!need(n)) return false;
        *at = p_ + pos_;
        pos_ += n;
        return true;
    }
    size_t pos() const { return pos_; }

private:
    // Comparing pos_ with size_ - n, once n <= size_ is known, cannot wrap, whereas pos_ + n could
    // for a huge n. With size_ 20 and pos_ 18, n = 4 gives 18 <= 16 and is refused.
    bool need(size_t n) const { return n <= size_ && pos_ <= size_ - n; }
    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
};

// The length is judged before the bytes are fetched, so an overlong string gives kBadString even
// when the image also ends early. *out is assigned only on success.
int read_string(Reader& r, size_t max_len, bool allow_empty, std::string* out) {
    uint32_t len = 0;
    if (!r.u16(&len)) return kTooShort;
    if (len > max_len || (len == 0 && !allow_empty)) return kBadString;
    const uint8_t* at = nullptr;
    if (!r.bytes(&at, len)) return kTooShort;
    // An embedded zero byte would make the text look shorter to code that reads it as a C string.
    for (uint32_t i = 0; i < len; ++i) {
        if (at[i] == 0) return kBadString;
    }
    out->assign(reinterpret_cast<const char*>(at), len);
    return kOk;
}

int read_node(Reader& r, Node* n) {
    uint32_t type = 0, w = 0, h = 0, c = 0;
    if (!r.u32(&type) || !r.u32(&w) || !r.u32(&h) || !r.u32(&c)) return kTooShort;
    // Tested as an integer first, so the cast below only sees values under SVP_BLOB_TYPE_BUTT.
    if (type >= static_cast<uint32_t>(SVP_BLOB_TYPE_BUTT)) return kBadNode;
    if (w == 0 || h == 0 || c == 0 || w > kMaxDim || h > kMaxDim || c > kMaxChn) return kBadNode;
    // The side limits alone allow 2^14 * 2^14 * 2^12 = 2^40 elements, hence the 64-bit product. A
    // node of 16384 x 16384 x 1 passes them but is refused here, 2^28 being above 2^26.
    if (static_cast<uint64_t>(w) * h * c > kMaxNodeElems) return kBadNode;
    n->type = static_cast<SVP_BLOB_TYPE_E>(type);
    n->width = w;
    n->height = h;
    n->chn = c;
    return kOk;
}

} // namespace

// Writes the fields in the order parse reads them, but validates nothing: a spec beyond the limits
// still encodes, and parse then rejects it.
std::vector<uint8_t> encode(const ModelSpec& spec) {
    Writer w;
    w.u8(kMagic[0]);
    w.u8(kMagic[1]);
    w.u8(kMagic[2]);
    w.u8(kMagic[3]);
    w.u16(kVersion);
    w.u16(0);  // flags
    w.u32(0);  // total size, patched below
    w.u32(spec.tmp_buf_size);
    w.u32(static_cast<uint32_t>(spec.segments.size()));
    w.str(spec.behaviour);
    w.str(spec.name);
    for (const Segment& s : spec.segments) {
        w.u32(emul_raw::raw(s.net_type));
        w.u16(static_cast<uint32_t>(s.src.size()));
        w.u16(static_cast<uint32_t>(s.dst.size()));
        w.u16(s.roi_pool_num);
        w.u16(s.max_step);
        for (const Node& n : s.src) w.node(n);
        for (const Node& n : s.dst) w.node(n);
    }
    // The size is known only once everything is written; it counts the header too.
    w.patch_u32(kTotalSizeOffset, static_cast<uint32_t>(w.bytes().size()));
    // bytes() returns a reference, so without the move the whole buffer would be copied.
    return std::move(w.bytes());
}

bool write_file(const std::string& path, const ModelSpec& spec) {
    const std::vector<uint8_t> img = encode(spec);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(img.data(), 1, img.size(), f) == img.size();
    // fclose comes first so the file is closed even after a short write. Its result counts because
    // buffered data may reach the disk only then.
    return (std::fclose(f) == 0) && ok;
}

// Builds the result in a local spec and moves it to *out at the end, so a refused image leaves
// *out untouched. Null arguments are reported as kTooShort.
int parse(const uint8_t* data, size_t size, ModelSpec* out) {
    if (data == nullptr || out == nullptr) return kTooShort;
    if (size < kHeaderSize) return kTooShort;
    if (std::memcmp(data, kMagic, 4) != 0) return kBadMagic;

    Reader r(data, size);
    const uint8_t* skip = nullptr;
    // Results of these header reads can be ignored: kHeaderSize bytes are known to be present.
    r.bytes(&skip, 4);
    uint32_t version = 0, flags = 0, total = 0, tmp = 0, nseg = 0;
    r.u16(&version);
    r.u16(&flags);
    if (version != kVersion || flags != 0) return kBadVersion;
    r.u32(&total);
    if (total < kHeaderSize) return kBadSize;
    // A buffer longer than the stated size is accepted, and its surplus is ignored.
    if (total > size) return kTooShort;
    // From here on nothing beyond the image's own stated size is read.
    Reader body(data, total);
    // Skips the 12 bytes already read (magic, version, flags, total size), leaving the new reader
    // at the tmp-buffer size.
    body.bytes(&skip, kTotalSizeOffset + 4);
    r = body;
    r.u32(&tmp);
    r.u32(&nseg);
    if (tmp > kMaxTmpBufSize) return kBadCounts;
    if (nseg < 1 || nseg > SVP_NNIE_MAX_NET_SEG_NUM) return kBadCounts;

    ModelSpec spec;
    spec.tmp_buf_size = tmp;
    int rc = read_string(r, kMaxStringLen, false, &spec.behaviour);
    if (rc != kOk) return rc;
    rc = read_string(r, kMaxStringLen, true, &spec.name);
    if (rc != kOk) return rc;

    for (uint32_t s = 0; s < nseg; ++s) {
        uint32_t net = 0, nsrc = 0, ndst = 0, roi = 0, step = 0;
        if (!r.u32(&net) || !r.u16(&nsrc) || !r.u16(&ndst) || !r.u16(&roi) || !r.u16(&step)) return kTooShort;
        if (net >= static_cast<uint32_t>(SVP_NNIE_NET_TYPE_BUTT)) return kBadCounts;
        // Checked before the resizes below, so the counts in an image cannot force large
        // allocations. Zero nodes or zero ROI-pool layers are accepted.
        if (nsrc > SVP_NNIE_MAX_INPUT_NUM || ndst > SVP_NNIE_MAX_OUTPUT_NUM || roi > kMaxRoiPool) return kBadCounts;
        Segment seg;
        seg.net_type = static_cast<SVP_NNIE_NET_TYPE_E>(net);
        seg.roi_pool_num = static_cast<uint16_t>(roi);
        seg.max_step = static_cast<uint16_t>(step);
        seg.src.resize(nsrc);
        seg.dst.resize(ndst);
        for (Node& n : seg.src) {
            rc = read_node(r, &n);
            if (rc != kOk) return rc;
        }
        for (Node& n : seg.dst) {
            rc = read_node(r, &n);
            if (rc != kOk) return rc;
        }
        spec.segments.push_back(std::move(seg));
    }
    // The stated size must be exactly what the content occupies.
    if (r.pos() != total) return kBadSize;
    *out = std::move(spec);
    return kOk;
}

// One source, one destination, one input image and no regions give 1024 + 2 * 64 + 256 = 1408
// bytes.
uint32_t task_buf_size(const Segment& seg, uint32_t max_input_num, uint32_t max_roi_num) {
    // base + per node + per input image + per region of interest, 16-byte aligned;
    // computed wide and saturated so that no argument can wrap it.
    const uint64_t nodes = seg.src.size() + seg.dst.size();
    // A segment without ROI-pool layers still counts as one layer, so max_roi_num always adds to
    // the size.
    uint64_t v = kTaskBase + kTaskPerNode * nodes + kTaskPerInput * static_cast<uint64_t>(max_input_num) +
                 kTaskPerRoi * static_cast<uint64_t>(max_roi_num) * (seg.roi_pool_num > 0 ? seg.roi_pool_num : 1);
    v = (v + 15u) & ~static_cast<uint64_t>(15u);
    // 0xFFFFFFF0 is the largest 32-bit multiple of 16, so the saturated result stays aligned.
    return v > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(v);
}

} // namespace wk

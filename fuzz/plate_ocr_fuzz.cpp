// The character reader's output as the NNIE hands it over: plate_ocr_decode on
// arbitrary S32 destination blobs (0 to 5 of them, any grid, stride, image
// count and channel split) for either plate alphabet, every blob in a heap
// block of exactly the size its record describes.
//
// Input:
//   u8   area: 0 -> 0, 1 -> 4, 2 -> 3, 3 -> 5, else a 32-bit code that follows
//   u8   destination blob count, 0..5
//   u8   value mode: 0 raw s32, 1 s16 x 16, 2 s16, 3 mostly 0 with large peaks
//   u16  plate width, u16 plate height
//   per blob: u8 width (0..8), u8 height (0..3), u16 channels (0..199),
//             u8 stride form, u8 image count (0..2)
//
// The grids are smaller than the reader's 21 x 7 so that a run takes well
// under a millisecond (the per-class NMS compares every pair of a grid's
// 2 x w x h candidates for every class); up to 48 candidates still exceed
// the ten characters a plate holds.
//   rest: tensor values, repeated as often as needed
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "lpr_records.h"
#include "plate_ocr.h"
#include "svp_platform.h"

namespace {

constexpr int kMaxBlobs = 5;

struct BlobMemory {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

int32_t NextValue(fuzz::Cycle& c, uint32_t mode)
{
    switch (mode) {
    case 0:
        return c.s32();
    case 1:
        return c.s16() * 16;
    case 2:
        return c.s16();
    default: {
        const uint8_t b = c.u8();
        if (b < 0xC0) return 0;
        return (b & 1) != 0 ? 7 * 65536 : -7 * 65536 + b;
    }
    }
}

HI_U32 StrideFor(HI_U32 w, uint8_t form)
{
    const int64_t row = 4 * static_cast<int64_t>(w);
    int64_t s;
    if ((form & 0x80u) != 0) {
        s = row - 4 * (1 + (form & 0x03u));  // rows shorter than the grid
    } else {
        s = (row + 15) / 16 * 16 + 16 * (form & 0x03u);
    }
    if ((form & 0x20u) != 0) s += 1 + ((form >> 2) & 0x03u);  // odd strides
    return static_cast<HI_U32>(s < 0 ? 0 : s);
}

struct Case {
    HI_S32 area = 0;
    HI_U32 num = 0;
    SVP_BLOB_S blobs[kMaxBlobs];
    BlobMemory memory[kMaxBlobs];
    SVP_BLOB_S plate;
};

void Decode(const Case& c, PlateResult* rec)
{
    std::memset(rec, 0x5A, sizeof *rec);
    std::memset(rec->text, 0, sizeof rec->text);
    rec->char_count = 0;
    std::memset(rec->char_boxes, 0, sizeof rec->char_boxes);
    std::memset(rec->char_conf, 0, sizeof rec->char_conf);
    rec->two_rows = 0;
    plate_ocr_decode(c.num == 0 && (c.area & 1) != 0 ? nullptr : c.blobs, c.num, &c.plate, rec, c.area);
}

void CheckReading(const PlateResult& rec)
{
    FUZZ_CHECK(rec.char_count >= 0 && rec.char_count <= 10);
    FUZZ_CHECK(rec.two_rows == 0 || rec.two_rows == 16);
    // The text holds exactly char_count characters, then zeros.
    int chars = 0;
    size_t len = 0;
    while (len < sizeof rec.text && rec.text[len] != 0) {
        if ((static_cast<uint8_t>(rec.text[len]) & 0xC0u) != 0x80u) ++chars;
        ++len;
    }
    for (size_t i = len; i < sizeof rec.text; ++i) FUZZ_CHECK(rec.text[i] == 0);
    FUZZ_CHECK(chars == rec.char_count);
    // Fields the character reader does not own are left alone.
    PlateResult pattern;
    std::memset(&pattern, 0x5A, sizeof pattern);
    FUZZ_CHECK(rec.x == pattern.x && rec.w == pattern.w && rec.confidence == pattern.confidence);
    FUZZ_CHECK(rec.track_id == pattern.track_id && rec.frame_stamp == pattern.frame_stamp);
    FUZZ_CHECK(rec.report == pattern.report && rec.hit_streak == pattern.hit_streak);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    Case c;
    static const HI_S32 kAreas[4] = {0, 4, 3, 5};
    const uint32_t sel = in.u8() % 5u;
    c.num = in.u8() % (kMaxBlobs + 1u);
    const uint32_t mode = in.u8() % 4u;
    c.area = sel < 4 ? kAreas[sel] : in.s32();
    c.plate = SVP_BLOB_S();
    c.plate.enType = SVP_BLOB_TYPE_U8;
    c.plate.u32Num = 1;
    c.plate.u32Chn = 3;
    c.plate.u32Width = in.u16();
    c.plate.u32Height = in.u16();
    c.plate.u32Stride = (c.plate.u32Width + 15u) / 16u * 16u;

    struct Shape {
        HI_U32 w, h, chn, stride, images;
    } shapes[kMaxBlobs] = {};
    for (HI_U32 b = 0; b < c.num; ++b) {
        Shape& s = shapes[b];
        s.w = in.u8() % 9u;
        s.h = in.u8() % 4u;
        s.chn = in.u16() % 200u;
        s.stride = StrideFor(s.w, in.u8());
        s.images = in.u8() % 3u;
    }

    fuzz::Cycle values(in.rest(), in.remaining());
    for (HI_U32 b = 0; b < c.num; ++b) {
        const Shape& s = shapes[b];
        BlobMemory& m = c.memory[b];
        m.size = static_cast<size_t>(s.images) * s.chn * s.h * s.stride;
        m.bytes.reset(new uint8_t[m.size]);
        size_t at = 0;
        for (; at + 4 <= m.size; at += 4) {
            const int32_t v = NextValue(values, mode);
            std::memcpy(m.bytes.get() + at, &v, 4);
        }
        for (; at < m.size; ++at) m.bytes[at] = 0;
        SVP_BLOB_S& blob = c.blobs[b];
        blob = SVP_BLOB_S();
        blob.enType = SVP_BLOB_TYPE_S32;
        blob.u32Num = s.images;
        blob.u32Width = s.w;
        blob.u32Height = s.h;
        blob.u32Chn = s.chn;
        blob.u32Stride = s.stride;
        blob.u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(m.bytes.get()));
        blob.u64PhyAddr = 0x40000000u + 0x100000u * b;
    }

    PlateResult first;
    PlateResult second;
    Decode(c, &first);
    CheckReading(first);
    if (std::getenv("FUZZ_VERBOSE") != nullptr)
        std::printf("plate_ocr: %d characters \"%.20s\" two_rows %d\n", first.char_count, first.text, first.two_rows);
    // The decoding depends on the blobs alone.
    Decode(c, &second);
    FUZZ_CHECK(std::memcmp(&first, &second, sizeof first) == 0);
    return 0;
}

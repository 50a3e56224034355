// The input of the raw-image readers' targets (raw_readers, person_readers):
// a blob record with its memory, raw image files and a list file naming them,
// all written to the process's scratch directory.
//
// Input:
//   u8   blob type (value % 6), u8 width (0..40), u8 height (0..20),
//   u8   planes (0..4), u8 images (0..3)
//   u8   stride form: bits 0-1 extra 16-byte steps; bit 7 a stride one byte
//        short of a row (list readers only: the raw frame readers take the
//        record as consistent, and are given the stride of bit 7 clear)
//   u8   list form: bits 0-1 names in the list (0..3), bit 2 a name of a
//        missing file first, bit 3 an empty list file
//   per file (3): u16 length (at most what is left), then its bytes
//   rest: ignored
#ifndef FUZZ_RAW_READER_INPUT_H
#define FUZZ_RAW_READER_INPUT_H

#include <cstring>
#include <memory>
#include <string>

#include "fuzz_files.h"
#include "fuzz_input.h"
#include "svp_platform.h"

namespace fuzz {

struct RawReaderCase {
    hiSVP_BLOB_S blob;          // type, sizes and stride as given; memory below
    hiSVP_BLOB_S frame_blob;    // the same with a stride of whole rows
    std::unique_ptr<uint8_t[]> memory;
    size_t bytes = 0;
    std::string files[3];       // raw image files
    std::string list;           // the list file
};

inline uint32_t RawElemSize(uint32_t type) { return (type == 0 || type == 4 || type == 5) ? 4u : 1u; }

// Parses the input and writes the files; the blobs share one heap block of
// exactly the size the larger stride needs for all images.
inline void MakeRawReaderCase(const uint8_t* data, size_t size, RawReaderCase* c)
{
    Input in(data, size);
    const uint32_t type = in.u8() % 6u;
    const uint32_t w = in.u8() % 41u;
    const uint32_t h = in.u8() % 21u;
    const uint32_t chn = in.u8() % 5u;
    const uint32_t num = in.u8() % 4u;
    const uint8_t stride_form = in.u8();
    const uint8_t list_form = in.u8();

    const uint32_t row = w * RawElemSize(type);
    const uint32_t whole = (row + 15u) / 16u * 16u + 16u * (stride_form & 3u);
    const uint32_t stride = (stride_form & 0x80u) != 0 && row > 0 ? row - 1u : whole;
    std::memset(&c->blob, 0, sizeof c->blob);
    std::memcpy(&c->blob.enType, &type, sizeof type);
    c->blob.u32Num = num;
    c->blob.u32Width = w;
    c->blob.u32Height = h;
    c->blob.u32Chn = chn;
    c->blob.u32Stride = stride;
    c->bytes = static_cast<size_t>(num) * chn * h * (stride > whole ? stride : whole);
    c->memory.reset(new uint8_t[c->bytes]);
    std::memset(c->memory.get(), 0xEE, c->bytes);
    c->blob.u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(c->memory.get()));
    c->blob.u64PhyAddr = 0x60000000u;
    c->frame_blob = c->blob;
    c->frame_blob.u32Stride = whole;
    // A frame reader fills one image: rows of width bytes, whole-row stride.
    if (num == 0) c->frame_blob.u32Height = 0;

    const std::string& dir = ScratchDir::path();
    for (int i = 0; i < 3; ++i) {
        const size_t asked = in.u16();  // read before what is left is measured
        const size_t len = asked % (in.remaining() + 1u);
        c->files[i] = dir + "/raw" + std::to_string(i);
        WriteFile(c->files[i], in.rest(), len);
        for (size_t k = 0; k < len; ++k) (void)in.u8();
    }
    std::string text;
    if ((list_form & 8u) == 0) {
        if ((list_form & 4u) != 0) text += dir + "/missing\n";
        for (uint32_t i = 0; i < (list_form & 3u); ++i) text += c->files[i] + "\n";
    }
    c->list = dir + "/list.txt";
    WriteFile(c->list, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace fuzz

#endif

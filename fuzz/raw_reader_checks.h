// Properties of the raw-image readers shared by raw_readers and person_readers.
#ifndef FUZZ_RAW_READER_CHECKS_H
#define FUZZ_RAW_READER_CHECKS_H

#include <cstdio>
#include <string>
#include <vector>

#include "raw_reader_input.h"

namespace fuzz {

inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// A raw frame reader read file 0 into the frame blob: it succeeds exactly when
// the file holds every row, and then the rows hold the file's bytes and the
// bytes between rows are untouched.
inline void CheckFrameRead(const RawReaderCase& c, bool ok)
{
    const hiSVP_BLOB_S& b = c.frame_blob;
    const std::vector<uint8_t> file = ReadAll(c.files[0]);
    const size_t need = static_cast<size_t>(b.u32Chn) * b.u32Height * b.u32Width;
    FUZZ_CHECK(ok == (file.size() >= need));
    if (!ok) return;
    const uint8_t* m = c.memory.get();
    size_t at = 0;
    for (uint32_t r = 0; r < b.u32Chn * b.u32Height; ++r) {
        for (uint32_t x = 0; x < b.u32Stride; ++x) {
            const uint8_t v = m[static_cast<size_t>(r) * b.u32Stride + x];
            FUZZ_CHECK(x < b.u32Width ? v == file[at + x] : v == 0xEE);
        }
        at += b.u32Width;
    }
}

// A list reader refuses a stride shorter than a row without writing, and
// never writes the bytes between rows.
inline void CheckListRead(const RawReaderCase& c, int32_t ret)
{
    const hiSVP_BLOB_S& b = c.blob;
    const uint32_t row = b.u32Width * RawElemSize(static_cast<uint32_t>(b.enType));
    if (b.u32Stride < row) {
        FUZZ_CHECK(ret != 0);
        for (size_t i = 0; i < c.bytes; ++i) FUZZ_CHECK(c.memory[i] == 0xEE);
        return;
    }
    const size_t rows = static_cast<size_t>(b.u32Num) * b.u32Chn * b.u32Height;
    for (size_t r = 0; r < rows; ++r)
        for (uint32_t x = row; x < b.u32Stride; ++x) FUZZ_CHECK(c.memory[r * b.u32Stride + x] == 0xEE);
}

// Runs the list reader on the case's list file (memory refilled first) and
// checks it.
template <typename ListReader>
void RunListRead(RawReaderCase& c, ListReader read)
{
    std::memset(c.memory.get(), 0xEE, c.bytes);
    FILE* list = std::fopen(c.list.c_str(), "r");
    FUZZ_CHECK(list != nullptr);
    const int32_t ret = read(list, &c.blob);
    std::fclose(list);
    CheckListRead(c, ret);
}

} // namespace fuzz

#endif

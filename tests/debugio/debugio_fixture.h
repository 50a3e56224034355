// Helpers for the test-input and debug-aid tests: blobs in MMZ with a
// sentinel fill, image files written byte by byte, and captured output.
#ifndef DEBUGIO_FIXTURE_H
#define DEBUGIO_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "concat_SvpSampleCom.h"
#include "runtime/runtime_helpers.h"

namespace dio_test {

using rt::capture;
using rt::Output;
using rt::TempDir;
using rt::write_bytes;

constexpr uint8_t kSentinel = 0xAB;

// An MMZ blob whose every byte starts as kSentinel; freed at the end.
class Blob {
public:
    Blob(SVP_BLOB_TYPE_E type, uint32_t num, uint32_t chn, uint32_t w, uint32_t h) {
        std::memset(&blob_, 0, sizeof blob_);
        ok_ = SvpSampleMallocBlobNoCtx(&blob_, type, num, chn, w, h, 16) == 0;
        if (ok_) std::memset(bytes(), kSentinel, size());
    }
    ~Blob() { SvpSampleFreeBlob(&blob_); }
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    bool ok() const { return ok_; }
    SVP_BLOB_S* get() { return &blob_; }
    uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(blob_.u64VirAddr)); }
    size_t size() const {
        return static_cast<size_t>(blob_.u32Num) * blob_.u32Chn * blob_.u32Height * blob_.u32Stride;
    }
    // Byte x of row y of plane c of image n.
    uint8_t at(uint32_t n, uint32_t c, uint32_t y, uint32_t x) const {
        return bytes()[((static_cast<size_t>(n) * blob_.u32Chn + c) * blob_.u32Height + y) * blob_.u32Stride + x];
    }
    std::vector<uint8_t> snapshot() const { return std::vector<uint8_t>(bytes(), bytes() + size()); }

private:
    SVP_BLOB_S blob_;
    bool ok_ = false;
};

// A binary PPM file of w x h pixels, three bytes a pixel in file order.
inline std::string write_ppm(const TempDir& dir, const std::string& name, int w, int h,
                             const std::vector<uint8_t>& rgb) {
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    const std::string path = dir.path() + "/" + name;
    write_bytes(path, bytes);
    return path;
}

} // namespace dio_test

#endif

// Helpers for the plate library's NNIE-layer tests: model files in scratch
// directories, captured log output, and checks over the emulator's call log.
#ifndef RUNTIME_HELPERS_H
#define RUNTIME_HELPERS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "capture_output.h"
#include "test_temp_dir.h"
#include "mpi_emul.h"
#include "svp_platform.h"
#include "wk_model.h"

namespace rt {

// A record of T on the heap with every byte zero, as the layer's owners make them.
template <class T>
std::unique_ptr<T> zeroed() {
    std::unique_ptr<T> p(new T);
    std::memset(p.get(), 0, sizeof(T));
    return p;
}

// Whether every byte of a record is zero (a torn-down record is).
template <class T>
bool all_zero(const T& v) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
    for (size_t i = 0; i < sizeof(T); ++i)
        if (p[i] != 0) return false;
    return true;
}

// A directory below base whose full path has exactly len characters.
inline std::string make_dir_of_length(const std::string& base, size_t len) {
    std::string dir = base + "/";
    while (dir.size() < len) dir += (dir.size() - base.size()) % 100 == 0 ? '/' : 'd';
    if (dir.back() == '/') dir.back() = 'd';
    std::filesystem::create_directories(dir);
    return dir;
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline wk::Node node(SVP_BLOB_TYPE_E t, uint32_t w, uint32_t h, uint32_t c) {
    wk::Node n;
    n.type = t;
    n.width = w;
    n.height = h;
    n.chn = c;
    return n;
}

inline wk::Segment segment(std::vector<wk::Node> src, std::vector<wk::Node> dst,
                           SVP_NNIE_NET_TYPE_E type = SVP_NNIE_NET_TYPE_CNN, uint16_t roi_pool = 0) {
    wk::Segment s;
    s.net_type = type;
    s.roi_pool_num = roi_pool;
    s.src = std::move(src);
    s.dst = std::move(dst);
    return s;
}

// One-segment model shaped like the plate detector: a 460 x 350 three-plane input.
inline wk::ModelSpec detector_spec(const std::string& behaviour = "rt_detector") {
    wk::ModelSpec m;
    m.behaviour = behaviour;
    m.name = "detector";
    m.tmp_buf_size = 4096;
    m.segments.push_back(segment({node(SVP_BLOB_TYPE_U8, 460, 350, 3)},
                                 {node(SVP_BLOB_TYPE_S32, 4, 100, 1), node(SVP_BLOB_TYPE_S32, 3, 100, 1)}));
    return m;
}

// One-segment model shaped like the corner-point network: three vector outputs.
inline wk::ModelSpec corner_spec(const std::string& behaviour = "rt_corner") {
    wk::ModelSpec m;
    m.behaviour = behaviour;
    m.name = "corner";
    m.tmp_buf_size = 2048;
    m.segments.push_back(segment({node(SVP_BLOB_TYPE_U8, 48, 24, 3)},
                                 {node(SVP_BLOB_TYPE_VEC_S32, 2, 1, 1), node(SVP_BLOB_TYPE_VEC_S32, 4, 1, 1),
                                  node(SVP_BLOB_TYPE_VEC_S32, 8, 1, 1)}));
    return m;
}

// One-segment model shaped like a character reader with the given output depth.
inline wk::ModelSpec reader_spec(uint32_t depth, const std::string& behaviour = "rt_reader") {
    wk::ModelSpec m;
    m.behaviour = behaviour;
    m.name = "reader";
    m.tmp_buf_size = 1024;
    m.segments.push_back(segment({node(SVP_BLOB_TYPE_U8, 168, 56, 3)}, {node(SVP_BLOB_TYPE_S32, 21, 7, depth)}));
    return m;
}

using ::TempDir;
using test_support::capture;
using test_support::count;
using test_support::hex;
using test_support::Output;

// Frees in the call log since the last reset: how many, and whether every one
// named a live block (a second free of one buffer answers non-zero).
struct FreeStats {
    size_t frees = 0;
    size_t refused = 0;
    size_t allocs_ok = 0;
};

inline FreeStats free_stats() {
    FreeStats s;
    for (const auto& r : mpi_emul::call_log()) {
        if (r.call == mpi_emul::Call::MmzFree) {
            ++s.frees;
            if (r.status != 0) ++s.refused;
        } else if (r.call == mpi_emul::Call::MmzAlloc && r.status == 0) {
            ++s.allocs_ok;
        }
    }
    return s;
}

// Whether host address v lies in a live MMZ block; the block's size when it starts there.
inline bool live_block_at(uint64_t virt, uint32_t* size = nullptr) {
    for (const auto& b : mpi_emul::mmz_blocks()) {
        if (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b.virt)) == virt) {
            if (size != nullptr) *size = b.size;
            return true;
        }
    }
    return false;
}

} // namespace rt

#endif

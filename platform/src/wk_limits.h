// Internal constants of the emulated model image (docs/emulator.md).
#ifndef WK_LIMITS_H
#define WK_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace wk {

constexpr uint8_t kMagic[4] = {'E', 'M', 'W', 'K'};
constexpr uint32_t kVersion = 1;
constexpr size_t kTotalSizeOffset = 8;
// magic, version, flags, total size, tmp-buffer size, segment count
constexpr size_t kHeaderSize = 20;
constexpr size_t kMaxStringLen = 255;
constexpr uint32_t kMaxDim = 16384;        // width and height of a node
constexpr uint32_t kMaxChn = 4096;         // channels of a node
constexpr uint64_t kMaxNodeElems = 1u << 26;
constexpr uint32_t kMaxRoiPool = 16;
constexpr uint32_t kMaxTmpBufSize = 256u << 20;

// Task-buffer formula: base + per node + per input image + per ROI (times ROI-pool layers).
constexpr uint64_t kTaskBase = 1024;
constexpr uint64_t kTaskPerNode = 64;
constexpr uint64_t kTaskPerInput = 256;
constexpr uint64_t kTaskPerRoi = 32;

} // namespace wk

#endif

// Host frame records of any size, stride, format and plane addresses through
// DoRecog of an initialised plate recogniser whose networks find one plate.
// Only a YVU420SP frame of 1920 x 1080 with both planes and a stride of at
// least its width is read; every other record gives no readings and sets
// LastError, and no byte outside the planes it describes is read (each plane
// is a heap block of exactly the extent the record states).
//
// Input:
//   byte 0     bits 0-1 size: 0 = 1920 x 1080, 1 = 1080 x 1920, 2 and 3 = the
//              u16 width and height below (at most 1023 each);
//              bit 2 null Y plane, bit 3 null VU plane;
//              bits 4-5 format: 0 and 1 YVU420SP, 2 the u32 below, 3 the
//              u32 below plus one
//   u16 width, u16 height, s16 stride change (stride = width + change,
//   at least 0), u32 format, u64 frame stamp
//   the rest   pixel bytes, cycled
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>

#include "ILicensePlateRecognition.h"
#include "fuzz_input.h"
#include "plate_fuzz_models.h"

namespace {

ILicensePlateRecognition* Recogniser()
{
    static ILicensePlateRecognition* p = [] {
        fuzzplate::RegisterBehaviours(fuzzplate::OnePlate);
        ILicensePlateRecognition* r = Create(ILicensePlateRecognition::LPR_MODE_80010001);
        FUZZ_CHECK(r != nullptr);
        LPRInitParam param{};
        FUZZ_CHECK(r->Init(nullptr, 0, fuzzplate::ModelDir().c_str(), param) == 0);
        return r;
    }();
    return p;
}

// A plane of `bytes` bytes (a heap block of exactly that size) filled from c.
std::unique_ptr<uint8_t[]> Plane(size_t bytes, fuzz::Cycle* c)
{
    std::unique_ptr<uint8_t[]> p(new uint8_t[bytes == 0 ? 1 : bytes]);
    const size_t pattern = bytes < 4096 ? bytes : 4096;
    for (size_t i = 0; i < pattern; ++i) p[i] = c->u8();
    for (size_t i = pattern; i < bytes; i += pattern) std::memcpy(&p[i], &p[0], bytes - i < pattern ? bytes - i : pattern);
    return p;
}

// Bytes of a plane of `rows` rows of `width` bytes at `stride`, as a reader
// of the record takes them (the last row ends at its width).
size_t Extent(uint32_t width, uint32_t rows, uint32_t stride)
{
    if (width == 0 || rows == 0) return 0;
    return static_cast<size_t>(stride) * (rows - 1) + width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ILicensePlateRecognition* rec = Recogniser();
    fuzz::Input in(data, size);
    const uint8_t ctl = in.u8();
    uint32_t w = in.u16() % 1024;
    uint32_t h = in.u16() % 1024;
    const int32_t change = in.s16();
    const uint32_t fmt = in.u32();
    const uint64_t stamp = static_cast<uint64_t>(in.u32()) | (static_cast<uint64_t>(in.u32()) << 32);
    if ((ctl & 3) == 0) {
        w = 1920;
        h = 1080;
    } else if ((ctl & 3) == 1) {
        w = 1080;
        h = 1920;
    }
    const int64_t s = static_cast<int64_t>(w) + change % 256;
    const uint32_t stride = s < 0 ? 0 : static_cast<uint32_t>(s);
    const uint32_t format = ((ctl >> 4) & 3) < 2 ? IMG_FRAME_FMT_YVU420SP : fmt + ((ctl >> 4) & 1);

    fuzz::Cycle pixels(in.rest(), in.remaining());
    // YVU420SP: the Y plane, then rows of interleaved V, U pairs for every two rows.
    const uint32_t cw = (w + 1) / 2;
    const uint32_t ch = (h + 1) / 2;
    std::unique_ptr<uint8_t[]> yp = Plane(Extent(w, h, stride), &pixels);
    std::unique_ptr<uint8_t[]> vu = Plane(Extent(2 * cw, ch, stride), &pixels);

    Img_Frame f;
    std::memset(&f, 0, sizeof f);
    f.width = w;
    f.height = h;
    f.stride = stride;
    f.pixel_format = format;
    f.vir_addr[0] = (ctl & 4) != 0 ? 0 : reinterpret_cast<uintptr_t>(yp.get());
    f.vir_addr[1] = (ctl & 8) != 0 ? 0 : reinterpret_cast<uintptr_t>(vu.get());
    f.frame_stamp = stamp;

    const bool readable = format == IMG_FRAME_FMT_YVU420SP && w == 1920 && h == 1080 && stride >= 1920 &&
                          f.vir_addr[0] != 0 && f.vir_addr[1] != 0;
    mpi_emul::reset();
    std::list<PlateResult> out(3);
    const int32_t got = rec->DoRecog(f, 0, out);
    if (std::getenv("FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "readings %d last error %d\n", got, rec->LastError());
    FUZZ_CHECK(got == static_cast<int32_t>(out.size()));
    if (!readable) {
        FUZZ_CHECK(out.empty());
        FUZZ_CHECK(rec->LastError() == -1);
        FUZZ_CHECK(mpi_emul::call_count(mpi_emul::Call::Forward) == 0);
    }
    for (const PlateResult& r : out) {
        FUZZ_CHECK(r.frame_stamp == stamp);
        FUZZ_CHECK(r.char_count >= 0 && r.char_count <= 10);
    }
    return 0;
}

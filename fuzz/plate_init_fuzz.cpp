// Model files from outside through a whole plate Init: one of the four model
// files is replaced by the input's image, the recogniser is created and
// initialised on the directory (the other files are the stages' own), and
// when Init succeeds one frame runs through DoRecog with network outputs
// taken from the input's tail. Whatever the file, Init answers 0 or
// ERR_ALLOC_FAILED, a failed Init leaves the recogniser refusing frames, and
// after Destroy nothing but loaded models' images stays in MMZ.
//
// Input:
//   byte 0     bits 0-1 the file replaced (0 detector, 1 corner points,
//              2 character model of area 0, 3 that of area 4);
//              bit 2 plate area 3 instead of 0 (files 0-2)
//   bytes 1-2  u16 length n of the image, then n bytes of image (cut at the end)
//   the rest   network output values, cycled (s32 little-endian)
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "ILicensePlateRecognition.h"
#include "fuzz_input.h"
#include "plate_fuzz_models.h"

namespace {

const uint8_t* g_tail = nullptr;
size_t g_tail_size = 0;

std::vector<int32_t> FromTail(int, size_t, size_t count)
{
    fuzz::Cycle c(g_tail, g_tail_size);
    std::vector<int32_t> v(count);
    for (int32_t& x : v) x = c.s32();
    return v;
}

// One mid-grey 1920 x 1080 frame in host memory.
const Img_Frame& GreyFrame()
{
    static std::vector<uint8_t> pixels(1920 * 1080 * 3 / 2, 128);
    static Img_Frame f = [] {
        Img_Frame r;
        std::memset(&r, 0, sizeof r);
        r.width = 1920;
        r.height = 1080;
        r.stride = 1920;
        r.pixel_format = IMG_FRAME_FMT_YVU420SP;
        r.vir_addr[0] = reinterpret_cast<uintptr_t>(pixels.data());
        r.vir_addr[1] = reinterpret_cast<uintptr_t>(pixels.data() + 1920 * 1080);
        return r;
    }();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        fuzzplate::RegisterBehaviours(FromTail);
        return true;
    }();
    (void)registered;
    fuzz::Input in(data, size);
    const uint8_t ctl = in.u8();
    const int file = ctl & 3;
    const int16_t area = file == 3 ? 4 : ((ctl & 4) != 0 ? 3 : 0);
    const size_t want = in.u16();
    const size_t n = want < in.remaining() ? want : in.remaining();
    const uint8_t* image = in.rest();
    g_tail = image + n;
    g_tail_size = in.remaining() - n;

    const std::string& dir = fuzzplate::ModelDir();
    FILE* f = std::fopen((dir + fuzzplate::kFiles[file]).c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(n == 0 || std::fwrite(image, 1, n, f) == n);
    std::fclose(f);

    mpi_emul::reset();
    const size_t live = mpi_emul::mmz_live_count();
    const size_t loaded = mpi_emul::loaded_model_count();
    ILicensePlateRecognition* p = Create(ILicensePlateRecognition::LPR_MODE_80010001);
    FUZZ_CHECK(p != nullptr);
    LPRInitParam param{};
    param.area = area;
    const int32_t r = p->Init(nullptr, 0, dir.c_str(), param);
    FUZZ_CHECK(r == 0 || r == ERR_ALLOC_FAILED);
    FUZZ_CHECK(p->LastError() == r);
    std::list<PlateResult> out;
    const int32_t got = p->DoRecog(GreyFrame(), 0, out);
    FUZZ_CHECK(got == static_cast<int32_t>(out.size()));
    if (r != 0) {
        FUZZ_CHECK(got == 0 && p->LastError() == ERR_NOT_INITIALISED);
    }
    for (const PlateResult& rec : out) FUZZ_CHECK(rec.char_count >= 0 && rec.char_count <= 10);
    Destroy(p);
    FUZZ_CHECK(p == nullptr);
    // Only the images of loaded models stay.
    FUZZ_CHECK(mpi_emul::mmz_live_count() - live == mpi_emul::loaded_model_count() - loaded);

    fuzzplate::ForgetModel(file);
    FUZZ_CHECK(mpi_emul::mmz_live_count() == mpi_emul::loaded_model_count());
    return 0;
}

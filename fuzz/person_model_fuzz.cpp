// The person library's model loader on arbitrary model and patch files:
// vexo_load_NNIE_MODEL in the plain mode and in the patch mode, with both
// files written to the process's scratch directory (neither is ever missing:
// a missing file costs the loader's one-second pause). After a load the image
// must be the file laid under the patches, and after the model is released,
// or after a failed load, nothing may be left in MMZ or loaded.
//
// Input:
//   u8   bit 0: patch mode (hallway_mode 1), else the plain mode
//   u16  model file length (at most what is left), then the model file
//   rest: the patch file; its SrcfileLen and DstfileLen (bytes 64-71) are
//        taken modulo 65536 (sign kept), so that no run fills megabytes
#include <cstring>
#include <string>
#include <vector>

#include "SvpSampleNetCom.h"
#include "fuzz_files.h"
#include "fuzz_input.h"
#include "mpi_emul.h"

namespace {

int32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at + i < b.size() ? b[at + i] : 0) << (8 * i);
    int32_t s;
    std::memcpy(&s, &v, sizeof s);
    return s;
}

void PutLe32(std::vector<uint8_t>* b, size_t at, int32_t s)
{
    uint32_t v;
    std::memcpy(&v, &s, sizeof v);
    for (int i = 0; i < 4 && at + i < b->size(); ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The buffer a successful patch-mode load must hold (the larger of the two
// lengths; patches may lie past the image's own length): -1 where neither
// the file nor a patch wrote.
std::vector<int> Expected(const std::vector<uint8_t>& model, const std::vector<uint8_t>& delta, int32_t src,
                          int32_t dst)
{
    std::vector<int> img(static_cast<size_t>(src > dst ? src : dst), -1);
    for (size_t i = 0; i < model.size() && i < img.size(); ++i) img[i] = model[i];
    const int32_t n = Le32(delta, 140);
    size_t data = 152 + 8 * static_cast<size_t>(n > 0 ? n : 0);
    for (int32_t r = 0; r < n; ++r) {
        const uint32_t off = static_cast<uint32_t>(Le32(delta, 152 + 8 * static_cast<size_t>(r)));
        const uint32_t len = static_cast<uint32_t>(Le32(delta, 156 + 8 * static_cast<size_t>(r)));
        for (uint32_t k = 0; k < len; ++k) img[static_cast<size_t>(off) + k] = delta[data++];
    }
    return img;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const bool patch = (in.u8() & 1u) != 0;
    const size_t asked = in.u16();  // read before what is left is measured
    const size_t model_len = asked % (in.remaining() + 1u);
    const std::vector<uint8_t> model(in.rest(), in.rest() + model_len);
    for (size_t k = 0; k < model_len; ++k) (void)in.u8();
    std::vector<uint8_t> delta(in.rest(), in.rest() + in.remaining());
    for (size_t at : {size_t(64), size_t(68)}) PutLe32(&delta, at, Le32(delta, at) % 65536);

    const std::string path = fuzz::ScratchDir::path() + "/m.wk";
    fuzz::WriteFile(path, model.data(), model.size());
    fuzz::WriteFile(path + ".delta", delta.data(), delta.size());

    const size_t blocks = mpi_emul::mmz_live_count();
    const size_t loaded = mpi_emul::loaded_model_count();
    VEXO_NNIE_MODEL_S m;
    std::memset(&m, 0, sizeof m);
    const int32_t ret = vexo_load_NNIE_MODEL(path.c_str(), &m, SVP_NNIE_ID_0, SVP_SAMPLE_DET_UNKNOWN, patch ? 1 : 0);
    if (ret != 0) {
        FUZZ_CHECK(mpi_emul::mmz_live_count() == blocks);
        FUZZ_CHECK(mpi_emul::loaded_model_count() == loaded);
        return 0;
    }
    FUZZ_CHECK(mpi_emul::loaded_model_count() == loaded + 1);
    const uint8_t* image = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(m.stModelImage.u64VirAddr));
    if (!patch) {
        FUZZ_CHECK(m.stModelImage.u32Size == model.size());
        FUZZ_CHECK(std::memcmp(image, model.data(), model.size()) == 0);
    } else {
        const int32_t dst = Le32(delta, 68);
        FUZZ_CHECK(dst > 0 && m.stModelImage.u32Size == static_cast<uint32_t>(dst));
        const std::vector<int> want = Expected(model, delta, Le32(delta, 64), dst);
        for (size_t i = 0; i < static_cast<size_t>(dst); ++i) FUZZ_CHECK(want[i] < 0 || image[i] == want[i]);
    }
    HI_MPI_SVP_NNIE_UnloadModel(&m.stModel);
    SvpSampleMemFree(&m.stModelImage);
    FUZZ_CHECK(mpi_emul::mmz_live_count() == blocks);
    FUZZ_CHECK(mpi_emul::loaded_model_count() == loaded);
    return 0;
}

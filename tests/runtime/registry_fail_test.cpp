// Requests the model registry cannot serve. Each test uses a model file of its
// own (a registry slot no other test here touches), so the tests stay
// independent although the registry is process-wide.
#include <cstring>

#include "nnie_model_lpr.h"
#include "runtime_helpers.h"

namespace {

using mpi_emul::Call;

void put_dir(char* buf, const std::string& dir) { std::memcpy(buf, dir.data(), dir.size()); }

using rt::all_zero;

TEST(RuntimeRegistryFailure, MissingDirectoryFailsAndIsLoadedOnceTheFileExists) {
    rt::TempDir tmp;
    const std::string dir = tmp.path() + "/no_models_here";
    const std::string path = dir + "/sfd_detect_3519a_chip_lpr.wk";
    mpi_emul::reset();
    const size_t live = mpi_emul::mmz_live_count();

    put_dir(path_sfd, dir);
    NNIE_MODEL_LPR* h = nullptr;
    rt::Output o = rt::capture([&] { h = get_lpr_model(0, 0); });
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(lpr_model_loaded(h));
    EXPECT_TRUE(all_zero(h->model));
    // The reader's open failure, the loader's read failure, the holder's failure.
    EXPECT_NE(o.err.find("[File]:nnie_lpr/concat_SvpSampleNetCom, [Line]:"), std::string::npos);
    EXPECT_NE(o.err.find(", [Error]: Error(0xa0338043): open model file(" + path + ") failed\n"), std::string::npos)
        << o.err;
    const std::string loader = "Error(0xa0338043): read model file(" + path + ") failed";
    const std::string holder = "vexo_load_NNIE_MODEL_LPR failed,s32Ret:0xa0338043\n";
    EXPECT_NE(o.out.find("---read wk file:" + path + "\n,at line:"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(loader + holder), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("---load nnie_model ok!"), std::string::npos);
    EXPECT_EQ(mpi_emul::mmz_live_count(), live);
    EXPECT_EQ(mpi_emul::call_count(Call::MmzFree), 0u);  // nothing was allocated, nothing freed

    // Once the file exists, the next request loads it into the same holder
    // (no new holder line), and the one after that reads nothing.
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(wk::write_file(path, rt::detector_spec()));
    put_dir(path_sfd, dir);
    NNIE_MODEL_LPR* again = nullptr;
    o = rt::capture([&] { again = get_lpr_model(0, 3); });
    EXPECT_EQ(again, h);
    EXPECT_TRUE(lpr_model_loaded(again));
    EXPECT_EQ(o.out.find("---nnie_lpr/nnie_model_lpr,at "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("---read wk file:" + path + "\n,at line:"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("---load nnie_model ok!\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(mpi_emul::call_count(Call::MmzAlloc), 1u);
    EXPECT_EQ(mpi_emul::mmz_live_count(), live + 1);  // the model image, the registry's from now on

    put_dir(path_sfd, dir);
    o = rt::capture([&] { EXPECT_EQ(get_lpr_model(0, 0), h); });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(mpi_emul::call_count(Call::MmzAlloc), 1u);
}

// The corner-point file name has 27 characters, so its directory may have 100.
TEST(RuntimeRegistryFailure, DirectoryThatDoesNotFitIsRefusedWithoutWritingPastTheBuffer) {
    rt::TempDir tmp;
    const std::string fits = rt::make_dir_of_length(tmp.path() + "/a", 100);
    const std::string tooLong = rt::make_dir_of_length(tmp.path() + "/b", 101);
    ASSERT_EQ(fits.size(), 100u);
    ASSERT_EQ(tooLong.size(), 101u);
    ASSERT_TRUE(wk::write_file(fits + "/onet_pts_3519a_chip_lpr.wk", rt::corner_spec()));
    ASSERT_TRUE(wk::write_file(tooLong + "/onet_pts_3519a_chip_lpr.wk", rt::corner_spec()));
    mpi_emul::reset();

    std::string full(LPR_MODEL_PATH_LEN, 'x');  // a buffer with no terminator at all
    for (const std::string& dir : {tooLong, full}) {
        SCOPED_TRACE(dir.size());
        char sfdBefore[LPR_MODEL_PATH_LEN];
        char ocrBefore[LPR_MODEL_PATH_LEN];
        std::memcpy(sfdBefore, path_sfd, sizeof sfdBefore);
        std::memcpy(ocrBefore, path_ocr, sizeof ocrBefore);
        put_dir(path_onet, dir);
        NNIE_MODEL_LPR* h = nullptr;
        rt::Output o = rt::capture([&] { h = get_lpr_model(1, 0); });
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(lpr_model_loaded(h));
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(std::memcmp(sfdBefore, path_sfd, sizeof sfdBefore), 0);
        EXPECT_EQ(std::memcmp(ocrBefore, path_ocr, sizeof ocrBefore), 0);
        EXPECT_EQ(mpi_emul::call_count(Call::MmzAlloc), 0u);
    }

    // Nothing was published: a directory that fits exactly loads the model.
    put_dir(path_onet, fits);
    NNIE_MODEL_LPR* h = nullptr;
    rt::Output o = rt::capture([&] { h = get_lpr_model(1, 0); });
    EXPECT_TRUE(lpr_model_loaded(h));
    const std::string path = fits + "/onet_pts_3519a_chip_lpr.wk";
    EXPECT_EQ(path.size(), LPR_MODEL_PATH_LEN - 1u);
    EXPECT_NE(o.out.find("---read wk file:" + path + "\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("---load nnie_model ok!\n"), std::string::npos);
    EXPECT_EQ(h->model.stModel.u32NetSegNum, 1u);
    EXPECT_EQ(get_lpr_model(1, 0), h);
}

// Files that exist but hold no loadable model: the holder is published as
// failed and its image memory given back; the next request tries again.
TEST(RuntimeRegistryFailure, UnloadableFilesGiveFailedHolders) {
    rt::TempDir tmp;
    rt::write_bytes(tmp.path() + "/yolov2_ocr_3519a_chip_lpr.wk", {});
    rt::write_bytes(tmp.path() + "/israel_yolov2_ocr_3519a_chip_lpr.wk", std::vector<uint8_t>(200, 0x42));
    const struct {
        int32_t area;
        int32_t status;
        const char* what;
    } cases[] = {
        // An empty file asks the platform for 0 bytes of MMZ, which it refuses.
        {0, HI_ERR_SYS_ILLEGAL_PARAM, "Malloc model buf failed!"},
        {4, HI_ERR_SVP_NNIE_BAD_MODEL, "LoadModel from "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        mpi_emul::reset();
        const size_t live = mpi_emul::mmz_live_count();
        const size_t models = mpi_emul::loaded_model_count();
        put_dir(path_ocr, tmp.path());
        NNIE_MODEL_LPR* h = nullptr;
        rt::Output o = rt::capture([&] { h = get_lpr_model(2, c.area); });
        EXPECT_FALSE(lpr_model_loaded(h));
        EXPECT_TRUE(all_zero(h->model));
        EXPECT_NE((o.out + o.err).find(c.what), std::string::npos) << o.out << o.err;
        EXPECT_NE(o.out.find("vexo_load_NNIE_MODEL_LPR failed,s32Ret:" + rt::hex(c.status) + "\n"), std::string::npos)
            << o.out;
        EXPECT_EQ(mpi_emul::mmz_live_count(), live);
        EXPECT_EQ(mpi_emul::loaded_model_count(), models);
        put_dir(path_ocr, tmp.path());
        o = rt::capture([&] { EXPECT_EQ(get_lpr_model(2, c.area), h); });
        EXPECT_EQ(rt::count(o.out, "---read wk file:"), 1u) << o.out;
        EXPECT_NE(o.out.find("vexo_load_NNIE_MODEL_LPR failed,s32Ret:" + rt::hex(c.status) + "\n"), std::string::npos)
            << o.out;
        EXPECT_FALSE(lpr_model_loaded(h));
        EXPECT_EQ(mpi_emul::mmz_live_count(), live);
        EXPECT_EQ(mpi_emul::loaded_model_count(), models);
    }
}

} // namespace

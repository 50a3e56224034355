// Both libraries in one camera process, loaded with dlopen as a camera
// application loads its plug-ins: each library's factory functions are its
// own symbols, and the plate recogniser and the person recogniser run side
// by side on the one emulated platform of the process (the plate library
// takes the MPP from the process, the person library from its own link to
// the same libmpi_emul).
#include <dlfcn.h>

#include <list>
#include <string>

#include "objrecog_fixture.h"
#include "recogniser/recogniser_fixture.h"

namespace {

const char kPlateCreate[] = "_Z6CreateN24ILicensePlateRecognition7LPRModeE";
const char kPlateDestroy[] = "_Z7DestroyRP24ILicensePlateRecognition";
const char kPersonCreate[] = "_Z6CreateN15IObjRecognition9RecogModeE";
const char kPersonDestroy[] = "_Z7DestroyRP15IObjRecognition";

using PlateCreate = ILicensePlateRecognition* (*)(ILicensePlateRecognition::LPRMode);
using PlateDestroy = void (*)(ILicensePlateRecognition*&);
using PersonCreate = IObjRecognition* (*)(IObjRecognition::RecogMode);
using PersonDestroy = void (*)(IObjRecognition*&);

// The library at path, kept loaded: the plate library's models stay with it
// for the life of the process.
void* Load(const char* path) {
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << path << ": " << dlerror();
    return h;
}

template <class Fn>
Fn Symbol(void* lib, const char* name) {
    return reinterpret_cast<Fn>(dlsym(lib, name));
}

TEST(TwoLibraries, LoadIntoOneProcessAndRunSideBySide) {
    void* plateLib = Load(LPR_PLATE_LIBRARY);
    void* personLib = Load(LPR_PERSON_LIBRARY);
    ASSERT_NE(plateLib, nullptr);
    ASSERT_NE(personLib, nullptr);

    const auto plateCreate = Symbol<PlateCreate>(plateLib, kPlateCreate);
    const auto plateDestroy = Symbol<PlateDestroy>(plateLib, kPlateDestroy);
    const auto personCreate = Symbol<PersonCreate>(personLib, kPersonCreate);
    const auto personDestroy = Symbol<PersonDestroy>(personLib, kPersonDestroy);
    ASSERT_NE(plateCreate, nullptr);
    ASSERT_NE(plateDestroy, nullptr);
    ASSERT_NE(personCreate, nullptr);
    ASSERT_NE(personDestroy, nullptr);
    // Neither library answers for the other's overloads.
    for (const char* name : {kPlateCreate, kPlateDestroy}) EXPECT_EQ(dlsym(personLib, name), nullptr) << name;
    for (const char* name : {kPersonCreate, kPersonDestroy}) EXPECT_EQ(dlsym(plateLib, name), nullptr) << name;

    mpi_emul::reset();
    pipe_test::PlateModels plateModels;
    ASSERT_TRUE(plateModels.ok());
    orx::TempDir personModels;
    orx::write_person_model(personModels.path());
    rec_test::script_plates({rec_test::kPlatePrior});
    mpi_emul::script_outputs(orx::kBehaviour, {orx::logits({{0, 2}})});

    ILicensePlateRecognition* plate = nullptr;
    IObjRecognition* person = nullptr;
    int32_t plateInit = -1;
    int32_t personInit = -1;
    orx::capture([&] {
        plate = plateCreate(rec_test::Mode(rec_test::kModeA));
        person = personCreate(IObjRecognition::RECOG_MODE_80020001);
        if (plate != nullptr) plateInit = plate->Init(nullptr, 0, plateModels.dir(), rec_test::Param(0));
        if (person != nullptr) personInit = person->Init(nullptr, nullptr, personModels.path().c_str(), 1920, 1080);
    });
    ASSERT_NE(plate, nullptr);
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(plateInit, 0);
    EXPECT_EQ(personInit, 0);

    // Frames alternate between the two: the plate is reported on its third
    // frame, and every person box is recognised.
    pipe_test::Frame frame;
    std::vector<int32_t> reports;
    for (int i = 0; i < 3; ++i) {
        std::list<PlateResult> plates;
        orx::capture([&] { plate->DoRecog(*frame.get(), 0, plates); });
        ASSERT_EQ(plates.size(), 1u) << "frame " << i;
        reports.push_back(plates.front().report);

        DetResult det = orx::box(100, 200, 64, 128, 40 + i);
        RecogResult r;
        std::memset(&r, 0, sizeof r);
        EXPECT_EQ(person->DoRecog(*frame.get(), det, r), 0) << "frame " << i;
        EXPECT_EQ(r.track_id, static_cast<uint32_t>(40 + i));
        EXPECT_EQ(r.attr5.value, 2);
    }
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(plate->LastError(), 0);
    EXPECT_EQ(person->LastError(), 0);

    orx::capture([&] {
        personDestroy(person);
        plateDestroy(plate);
    });
    EXPECT_EQ(person, nullptr);
    EXPECT_EQ(plate, nullptr);
    // The person library gave back all it took; the plate models stay loaded.
    EXPECT_EQ(orx::blocks_named("ai_mem0"), 0u);
    EXPECT_EQ(orx::blocks_named("ai_mem1"), 0u);
    EXPECT_EQ(orx::blocks_named(personModels.path() + "/" + orx::kModelFile), 0u);
    EXPECT_GT(mpi_emul::loaded_model_count(), 0u);
}

}  // namespace

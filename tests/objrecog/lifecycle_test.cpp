// The person library's factory, trivial operations, Init and destruction,
// through the exported interface on the emulated platform.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "objrecog_fixture.h"
#include "vexonnie.h"

namespace {

using orx::capture;
using orx::count;

// Nothing of the library is left in MMZ or loaded.
void expect_clean() {
    // Both counts cover the whole process, so call this only after every recogniser of the test
    // has been destroyed.
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
    EXPECT_EQ(mpi_emul::loaded_model_count(), 0u);
}

// The refused codes are near misses of the accepted ones: 0x80020000 differs in the low half,
// 0x00020001 lacks the top bit, and 0x80030001 lies between two valid modes. This rules out a
// check that looks at part of the code only.
TEST(ObjRecogFactory, AcceptsExactlyTheFourCodes) {
    struct Case {
        uint32_t code;
        bool accepted;
    };
    const Case cases[] = {{0x80020001u, true},  {0x80060001u, true},  {0x80050001u, true},
                          {0x80070001u, true},  {0x80010001u, false}, {0x80030001u, false},
                          {0x80040001u, false}, {0x80020000u, false}, {0x00020001u, false},
                          {0x800A0001u, false}, {0u, false},          {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        IObjRecognition* p = nullptr;
        const auto o = capture([&] { p = Create(static_cast<IObjRecognition::RecogMode>(c.code)); });
        // The line is printed before the code is judged, so it appears for refused codes too.
        EXPECT_EQ(o.out, "---will create Class IObjRecognition...\n") << std::hex << c.code;
        EXPECT_EQ(p != nullptr, c.accepted) << std::hex << c.code;
        if (p != nullptr) {
            EXPECT_EQ(static_cast<uint32_t>(p->Mode()), c.code);
            capture([&] { Destroy(p); });
        }
    }
}

TEST(ObjRecogFactory, FreshRecogniserAnswers) {
    IObjRecognition* p = nullptr;
    capture([&] { p = Create(IObjRecognition::RECOG_MODE_80070001); });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->LastError(), 0);
    EXPECT_EQ(p->GetNNIECoreNumber(), 1);
    EXPECT_EQ(p->GetNNIECoreID(), 0);
    EXPECT_STREQ(p->AlgVersion(), "1.0.4");
    EXPECT_STREQ(p->SDKVersion(), "1.0.4");
    // Setting core 1 succeeds but changes nothing: the recogniser goes on answering 0.
    EXPECT_EQ(p->SetNNIECoreID(1), 0);
    EXPECT_EQ(p->GetNNIECoreID(), 0);

    // Before Init nothing runs: no blob, no net.
    orx::Frame frame(64, 64);
    DetResult det = orx::box(0, 0, 32, 32, 9);
    RecogResult result;
    // The fill pattern makes any write visible. A refused DoRecog must leave the result alone, so
    // track_id has to read back as four bytes of 0x5A.
    memset(&result, 0x5A, sizeof(result));
    EXPECT_EQ(p->DoRecog(frame.get(), det, result), OBJRECOG_ERR_NOT_INITIALISED);
    EXPECT_EQ(result.track_id, 0x5A5A5A5Au);
    char path[] = "/nonexistent";
    // The check for Init comes before the file is opened: the path does not exist, yet the answer
    // is the error for a recogniser that is not initialised.
    EXPECT_EQ(p->DoRecog(path, result), OBJRECOG_ERR_NOT_INITIALISED);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u);

    // Empties the call counts, so that the count of MmzFree below belongs to Destroy alone. A
    // recogniser that was not initialised owns no blocks and must free none.
    mpi_emul::reset();
    const auto o = capture([&] { Destroy(p); });
    // Destroy takes the pointer by reference and sets it to null, which makes a second Destroy on
    // the same variable harmless, as the null case below shows.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(o.out, "~~IObjRecognition\n");
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::MmzFree), 0u);
    expect_clean();

    IObjRecognition* none = nullptr;
    EXPECT_EQ(capture([&] { Destroy(none); }).out, "");
    EXPECT_EQ(none, nullptr);
}

// Checks a plain successful Init from three sides: the printed lines, the blocks in MMZ, and the
// mutex. The width of 1000 is chosen because it is not a multiple of 16, so the stride must be
// rounded up to 1008 and each frame-sized block holds 1008 * 3 * 500 = 1512000 bytes.
TEST(ObjRecogInit, SetsUpBlobsNetAndSharedModel) {
    orx::TempDir dir;
    orx::write_person_model(dir.path());
    mpi_emul::reset();
    IObjRecognition* p = nullptr;
    capture([&] { p = Create(IObjRecognition::RECOG_MODE_80020001); });
    int32_t ret = -1;
    const auto o = capture([&] { ret = p->Init("a", "b", dir.path().c_str(), 1000, 500); });
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(p->LastError(), 0);
    const std::string path = dir.path() + "/" + orx::kModelFile;
    EXPECT_NE(o.out.find("[wk model]loading " + path + "\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("---model/nnie_model,at "), std::string::npos);
    EXPECT_NE(o.out.find("---model_path name:" + path + ",hallway_mode:0\n"), std::string::npos);
    EXPECT_NE(o.out.find("---load nnie_model ok!\n"), std::string::npos);
    EXPECT_EQ(o.out.find("---file name:"), std::string::npos);  // plain mode: no patch file
    EXPECT_EQ(mpi_emul::loaded_model_count(), 1u);

    // Frame and crop blobs: stride 1008, 1008 x 3 x 500 bytes each; net blobs
    // in "ai_mem0", temporary and task buffers in "ai_mem1", the image under its path.
    size_t frameSized = 0;
    for (const auto& b : mpi_emul::mmz_blocks()) frameSized += b.size == 1008u * 3 * 500 && b.name == "ai_mem0";
    EXPECT_EQ(frameSized, 2u);
    // Four are the frame, crop, source and destination blobs. With the two buffers in "ai_mem1"
    // and the model image they make the seven live blocks, so a new allocation in Init changes
    // these numbers.
    EXPECT_EQ(orx::blocks_named("ai_mem0"), 4u);
    EXPECT_EQ(orx::blocks_named("ai_mem1"), 2u);
    EXPECT_EQ(orx::blocks_named(path), 1u);
    EXPECT_EQ(mpi_emul::mmz_live_count(), 7u);

    // The lock is free again.
    ASSERT_EQ(pthread_mutex_trylock(&getClass_mutex0), 0);
    // Must be given back before Destroy, whose destructor takes the same mutex and would otherwise
    // wait forever.
    pthread_mutex_unlock(&getClass_mutex0);

    const auto d = capture([&] { Destroy(p); });
    EXPECT_EQ(d.out, "~~IObjRecognition\n");
    expect_clean();
}

TEST(ObjRecogInit, EveryRefusedAllocationFailsWithTwoAndDestructionGivesAllBack) {
    orx::TempDir dir;
    orx::write_person_model(dir.path());
    // Allocations in order: frame blob, model image, temporary, task, source,
    // destination, crop blob.
    const char* lines[] = {"---malloc RawBlob mmz faild...",  "vexo_load_NNIE_MODEL failed,s32Ret:0x",
                           "SvpSampleOneSegDetCnnInitMem_step2 failed", "SvpSampleOneSegDetCnnInitMem_step2 failed",
                           "SvpSampleOneSegDetCnnInitMem_step2 failed", "SvpSampleOneSegDetCnnInitMem_step2 failed",
                           "---malloc subBlob mmz faild..."};
    // Round n lets the nth allocation of Init fail. Rounds 1 to 7 hit the seven allocations in
    // turn; round 8 finds nothing left to refuse, so Init succeeds and the loop ends. An
    // allocation added to Init needs a new entry in lines and a higher final n.
    for (int n = 1;; ++n) {
        mpi_emul::reset();
        IObjRecognition* p = nullptr;
        capture([&] { p = Create(IObjRecognition::RECOG_MODE_80050001); });
        mpi_emul::mmz_fail_nth_alloc(n);
        int32_t ret = -1;
        const auto o = capture([&] { ret = p->Init(nullptr, nullptr, dir.path().c_str(), 320, 240); });
        // The refused request is counted as well. In round 3 the count reaches 3 and the refusal
        // is spent; in round 8 it stops at 7.
        const bool spent = mpi_emul::mmz_alloc_count() >= static_cast<uint64_t>(n);
        if (!spent) {
            mpi_emul::reset();  // the refusal is unspent: disarm it
            EXPECT_EQ(ret, 0);
            EXPECT_EQ(n, 8);
            capture([&] { Destroy(p); });
            expect_clean();
            break;
        }
        EXPECT_EQ(ret, OBJRECOG_ERR_ALLOC_FAILED) << n;
        EXPECT_EQ(p->LastError(), OBJRECOG_ERR_ALLOC_FAILED) << n;
        EXPECT_NE(o.out.find(lines[n - 1]), std::string::npos) << n << o.out;
        // A failing path that returned with the mutex held would block the Destroy below, so this
        // is checked first.
        EXPECT_EQ(pthread_mutex_trylock(&getClass_mutex0), 0) << n;
        pthread_mutex_unlock(&getClass_mutex0);
        // Clears the log, so that the frees examined below are those made by Destroy.
        mpi_emul::reset();
        capture([&] { Destroy(p); });
        // Every free named a live block: nothing freed twice.
        for (const auto& r : mpi_emul::call_log()) {
            if (r.call == mpi_emul::Call::MmzFree) {
                EXPECT_EQ(r.status, 0) << n;
            }
        }
        expect_clean();
        // Keeps the loop finite should Init go on failing for a reason other than the refused
        // allocation.
        ASSERT_LT(n, 20);
    }
}

// Runs three Inits on one recogniser: without a file, with a file that is no model, and with a
// valid one. A failed load must leave the holder in a state from which the next Init starts the
// load again, instead of remembering the failure or keeping a half-loaded model.
TEST(ObjRecogInit, FailedLoadIsRetriedByTheNextInit) {
    orx::TempDir dir;
    IObjRecognition* p = nullptr;
    capture([&] { p = Create(IObjRecognition::RECOG_MODE_80020001); });
    int32_t ret = -1;
    // No model file: the open failure lines, the holder's failure line, 2.
    auto o = capture([&] { ret = p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64); });
    EXPECT_EQ(ret, OBJRECOG_ERR_ALLOC_FAILED);
    EXPECT_NE(o.out.find("---file," + dir.path() + "/" + orx::kModelFile + ", not exist."), std::string::npos);
    EXPECT_NE(o.err.find("Error(0xa0338043): open model file("), std::string::npos);
    EXPECT_NE(o.out.find("vexo_load_NNIE_MODEL failed,s32Ret:0xa0338043\n"), std::string::npos);
    // The set-up of the network's memory needs a loaded model, so its failure line must not appear
    // after a failed load.
    EXPECT_EQ(o.out.find("SvpSampleOneSegDetCnnInitMem_step2"), std::string::npos);  // no set-up on it

    // A model the platform refuses: LoadModel's line, then 2; nothing stays loaded.
    orx::write_bytes(dir.path() + "/" + orx::kModelFile, {1, 2, 3, 4, 5, 6, 7, 8});
    o = capture([&] { ret = p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64); });
    EXPECT_EQ(ret, OBJRECOG_ERR_ALLOC_FAILED);
    EXPECT_NE(o.out.find("LoadModel from " + dir.path()), std::string::npos);
    EXPECT_EQ(mpi_emul::loaded_model_count(), 0u);

    // Once the file is there, the next Init loads it.
    orx::write_person_model(dir.path());
    o = capture([&] { ret = p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64); });
    // The return value is what tells whether this Init worked. LastError still holds the earlier
    // failure, so it cannot be used for that.
    EXPECT_EQ(ret, 0);
    EXPECT_NE(o.out.find("---load nnie_model ok!"), std::string::npos);
    EXPECT_EQ(p->LastError(), OBJRECOG_ERR_ALLOC_FAILED);  // never cleared
    capture([&] { Destroy(p); });
    expect_clean();
}

// These files load as models but do not have the shape the recogniser needs. Init must answer with
// 2, and Destroy must still release whatever had been loaded by then.
TEST(ObjRecogInit, ModelsThatCannotServeTheRoadAreRefused) {
    // Fewer than 25 outputs, and a two-segment model.
    wk::ModelSpec two = orx::person_spec();
    two.segments.push_back(two.segments[0]);
    // 24 is the largest output count that is too small, so this case pins the limit of 25 from
    // below.
    const wk::ModelSpec specs[] = {orx::person_spec(24), two};
    for (const auto& spec : specs) {
        orx::TempDir dir;
        orx::write_person_model(dir.path(), spec);
        IObjRecognition* p = nullptr;
        capture([&] { p = Create(IObjRecognition::RECOG_MODE_80020001); });
        int32_t ret = -1;
        capture([&] { ret = p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64); });
        EXPECT_EQ(ret, OBJRECOG_ERR_ALLOC_FAILED);
        capture([&] { Destroy(p); });
        expect_clean();
    }
}

// The road fills input 0 and reads output 0 only: a model with one input or
// one output node more is refused with a line that names the file and the
// counts, and Destroy gives everything back.
TEST(ObjRecogInit, ModelsWithAnotherNodeCountAreRefused) {
    // Each spec differs from the valid one by a single duplicated node, so the refusal can only
    // come from the count. Copying an element into its own vector is fine, as push_back handles a
    // reference to one of its elements.
    wk::ModelSpec in2 = orx::person_spec();
    in2.segments[0].src.push_back(in2.segments[0].src[0]);
    wk::ModelSpec out2 = orx::person_spec();
    out2.segments[0].dst.push_back(out2.segments[0].dst[0]);
    const struct {
        wk::ModelSpec spec;
        const char* counts;
    } cases[] = {{in2, "found 2 source node(s) and 1 destination node(s)\n"},
                 {out2, "found 1 source node(s) and 2 destination node(s)\n"}};
    for (const auto& c : cases) {
        orx::TempDir dir;
        orx::write_person_model(dir.path(), c.spec);
        IObjRecognition* p = nullptr;
        capture([&] { p = Create(IObjRecognition::RECOG_MODE_80020001); });
        int32_t ret = -1;
        const orx::Output o = capture([&] { ret = p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64); });
        EXPECT_EQ(ret, OBJRECOG_ERR_ALLOC_FAILED);
        EXPECT_EQ(p->LastError(), OBJRECOG_ERR_ALLOC_FAILED);
        // Joined with the counts and searched as one string, so the file name and the numbers
        // found have to stand in the same line.
        const std::string line = "model file(" + dir.path() + "/" + orx::kModelFile +
                                 ") cannot serve the person network: it needs 1 source node and 1 destination node; ";
        EXPECT_NE(o.out.find(line + c.counts), std::string::npos) << o.out;
        capture([&] { Destroy(p); });
        expect_clean();
    }
}

// The output must equal the one failure line exactly. That also fixes the order: the frame size is
// judged before the model path is printed, and before anything is allocated or loaded.
TEST(ObjRecogInit, RefusesFrameSizesWithoutAllocating) {
    orx::TempDir dir;
    orx::write_person_model(dir.path());
    // The last pair is there for overflow. 70000 * 3 * 70000 is 14700000000 bytes, which in 32
    // bits would wrap to 1815098112 and look like a size that could be allocated. The size
    // therefore has to be worked out in a wider type before it is judged.
    const int32_t sizes[][2] = {{0, 10}, {10, 0}, {-16, 10}, {70000, 70000}};
    for (const auto& s : sizes) {
        IObjRecognition* p = nullptr;
        capture([&] { p = Create(IObjRecognition::RECOG_MODE_80020001); });
        // Create has already run, so the allocation count below covers Init alone.
        mpi_emul::reset();
        int32_t ret = -1;
        const auto o = capture([&] { ret = p->Init(nullptr, nullptr, dir.path().c_str(), s[0], s[1]); });
        EXPECT_EQ(ret, OBJRECOG_ERR_ALLOC_FAILED);
        EXPECT_EQ(o.out, "---malloc RawBlob mmz faild...\n");
        EXPECT_EQ(mpi_emul::mmz_alloc_count(), 0u);
        capture([&] { Destroy(p); });
    }
    expect_clean();
}

TEST(ObjRecogInit, LongDirectoryIsCutTo249Characters) {
    orx::TempDir dir;
    std::string longDir = dir.path() + "/";
    while (longDir.size() < 300) longDir += 'd';
    IObjRecognition* p = nullptr;
    capture([&] { p = Create(IObjRecognition::RECOG_MODE_80020001); });
    // The result is not looked at, because this part is about the printed path. The directory
    // alone is longer than 249 characters, so nothing of the file name is left in the line.
    const auto o = capture([&] { p->Init(nullptr, nullptr, longDir.c_str(), 64, 64); });
    EXPECT_NE(o.out.find("[wk model]loading " + longDir.substr(0, 249) + "\n"), std::string::npos) << o.out;
    capture([&] { Destroy(p); });

    // A later Init with a shorter directory loads from exactly its own path.
    orx::write_person_model(dir.path());
    capture([&] { p = Create(IObjRecognition::RECOG_MODE_80020001); });
    int32_t ret = -1;
    const auto o2 = capture([&] { ret = p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64); });
    EXPECT_EQ(ret, 0);
    const std::string path = dir.path() + "/" + orx::kModelFile;
    // The comma straight after the path matters: any remainder of the long directory behind the
    // shorter path would break the match.
    EXPECT_NE(o2.out.find("---model_path name:" + path + ",hallway_mode:0\n"), std::string::npos) << o2.out;
    capture([&] { Destroy(p); });
    expect_clean();
}

// The model is shared and counted by its users. The first Init loads it, later ones join, and the
// last Destroy unloads it and frees its image. The directory passed to Init therefore matters only
// while no model is loaded.
TEST(ObjRecogInit, SharedModelIsLoadedOnceAndReleasedByTheLastRecogniser) {
    orx::TempDir dirA;
    orx::TempDir dirB;
    orx::write_person_model(dirA.path());
    IObjRecognition* a = nullptr;
    IObjRecognition* b = nullptr;
    capture([&] {
        a = Create(IObjRecognition::RECOG_MODE_80020001);
        b = Create(IObjRecognition::RECOG_MODE_80020001);
    });
    ASSERT_EQ(capture([&] { a->Init(nullptr, nullptr, dirA.path().c_str(), 64, 64); }).out.find("ok!") !=
                  std::string::npos,
              true);
    // dirB holds no model: the second Init uses the loaded one.
    int32_t ret = -1;
    // dirB is empty, so success is possible only by using the model that a has loaded. The missing
    // path line confirms that no load was tried.
    const auto o = capture([&] { ret = b->Init(nullptr, nullptr, dirB.path().c_str(), 64, 64); });
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(o.out.find("---model_path name:"), std::string::npos);
    EXPECT_EQ(mpi_emul::loaded_model_count(), 1u);

    // a goes first: b still runs on the model.
    capture([&] { Destroy(a); });
    EXPECT_EQ(mpi_emul::loaded_model_count(), 1u);
    mpi_emul::script_outputs(orx::kBehaviour, {orx::logits({})});
    orx::Frame frame(64, 64);
    DetResult det = orx::box(0, 0, 64, 64);
    RecogResult r;
    // A real recognition, not just the count, shows that b's buffers and the model outlive a.
    EXPECT_EQ(b->DoRecog(frame.get(), det, r), 0);

    // The last one unloads it and frees its image; the next Init loads it again.
    capture([&] { Destroy(b); });
    expect_clean();
    capture([&] { a = Create(IObjRecognition::RECOG_MODE_80020001); });
    const auto o2 = capture([&] { ret = a->Init(nullptr, nullptr, dirA.path().c_str(), 64, 64); });
    EXPECT_EQ(ret, 0);
    // Exactly one load line shows that the holder started afresh after the last release.
    EXPECT_EQ(count(o2.out, "---load nnie_model ok!"), 1u);
    capture([&] { Destroy(a); });
    expect_clean();
}

// Holds the class mutex in the test while another thread runs Init, then lets go and checks that
// Init completes. This protects the rule that the shared model is looked up, created and loaded
// inside the lock; otherwise two recognisers could each load their own.
TEST(ObjRecogInit, TheSharedModelIsCreatedAndLoadedUnderTheClassMutex) {
    orx::TempDir dir;
    orx::write_person_model(dir.path());
    IObjRecognition* p = nullptr;
    capture([&] { p = Create(IObjRecognition::RECOG_MODE_80020001); });
    // Atomic because it is read while the thread may still be running. ret can be a plain integer,
    // since it is read after join.
    std::atomic<bool> done{false};
    int32_t ret = -1;
    // The capture has to span the thread's whole run, from before its start until after join, so
    // it is opened and closed by hand here.
    testing::internal::CaptureStdout();
    ASSERT_EQ(pthread_mutex_lock(&getClass_mutex0), 0);
    std::thread t([&] {
        ret = p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64);
        done = true;
    });
    // While the test holds the mutex, Init cannot create or load the model.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // EXPECT and not ASSERT: returning early would leave the mutex locked and destroy a thread
    // that has not been joined, which ends the process. The pause only gives Init time to reach
    // the lock, so a slow machine weakens the check but does not make it fail.
    EXPECT_FALSE(done.load());
    EXPECT_EQ(mpi_emul::loaded_model_count(), 0u);
    pthread_mutex_unlock(&getClass_mutex0);
    t.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, 0);
    // The path line comes before the lock, the holder's lines after it.
    EXPECT_LT(out.find("[wk model]loading"), out.find("---model/nnie_model,at "));
    EXPECT_EQ(mpi_emul::loaded_model_count(), 1u);
    capture([&] { Destroy(p); });
    expect_clean();
}

// Covers the longest path that fits (249), the first that does not (250), and one that is far too
// long (277). The last two must be refused before anything is allocated, including the frame blob.
TEST(ObjRecogInit, ModelPathThatDoesNotFitIsRefused) {
    // The path "dir/name" keeps 249 characters. A directory one character too
    // long would cut the name to "person_resnet-18_inst_224x224_3519a.w" and
    // open that file: it holds a valid model here, so a cut path would load.
    orx::TempDir root;
    const std::string name = orx::kModelFile;
    for (const size_t pathLen : {size_t(249), size_t(250), size_t(277)}) {
        std::string dir = root.path() + "/";
        // Pads the directory so that directory, slash and name add up to pathLen. The name has 38
        // characters, so a path of 249 needs a directory of 210. The temporary root must be
        // shorter than that, because the subtraction is unsigned and would wrap.
        dir += std::string(pathLen - name.size() - 1 - dir.size(), 'd');
        std::filesystem::create_directories(dir);
        orx::write_person_model(dir);
        const std::string full = dir + "/" + name;
        ASSERT_EQ(full.size(), pathLen);
        if (pathLen > 249) {
            // Moves the valid model to where a cut path would point. For 277 the directory has 238
            // characters, so the cut still falls inside the name and leaves its first 10,
            // "person_res".
            std::filesystem::rename(full, full.substr(0, 249));
        }
        IObjRecognition* p = nullptr;
        capture([&] { p = Create(IObjRecognition::RECOG_MODE_80020001); });
        // Sets the allocation count to zero, so that the check for 0 below speaks about this Init.
        mpi_emul::reset();
        int32_t ret = -1;
        const auto o = capture([&] { ret = p->Init(nullptr, nullptr, dir.c_str(), 64, 64); });
        if (pathLen <= 249) {
            EXPECT_EQ(ret, 0) << o.out;
            EXPECT_NE(o.out.find("---model_path name:" + full + ",hallway_mode:0\n"), std::string::npos) << o.out;
        } else {
            EXPECT_EQ(ret, OBJRECOG_ERR_ALLOC_FAILED) << pathLen;
            EXPECT_EQ(p->LastError(), OBJRECOG_ERR_ALLOC_FAILED);
            EXPECT_NE(o.out.find("---model path too long (" + std::to_string(pathLen) +
                                 " characters, at most 249), not loaded: " + full + "\n"),
                      std::string::npos)
                << o.out;
            EXPECT_EQ(o.out.find("---model_path name:"), std::string::npos) << o.out;
            EXPECT_EQ(mpi_emul::mmz_alloc_count(), 0u);
            EXPECT_EQ(mpi_emul::loaded_model_count(), 0u);
        }
        capture([&] { Destroy(p); });
        expect_clean();
    }
}

// The counterpart for release: Destroy runs in another thread while the test holds the mutex.
// Counting down and unloading must happen inside the lock, or an Init in another thread could join
// a model that is just being unloaded.
TEST(ObjRecogInit, DestructionCountsAndUnloadsUnderTheClassMutex) {
    orx::TempDir dir;
    orx::write_person_model(dir.path());
    IObjRecognition* p = nullptr;
    int32_t ret = -1;
    capture([&] {
        p = Create(IObjRecognition::RECOG_MODE_80020001);
        ret = p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64);
    });
    ASSERT_EQ(ret, 0);
    std::atomic<bool> done{false};
    testing::internal::CaptureStdout();
    ASSERT_EQ(pthread_mutex_lock(&getClass_mutex0), 0);
    std::thread t([&] {
        Destroy(p);
        done = true;
    });
    // While the test holds the mutex, the destructor cannot release the model.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Not an ASSERT, for the same reason as in the Init test: the thread still has to be released
    // and joined.
    EXPECT_FALSE(done.load());
    EXPECT_EQ(mpi_emul::loaded_model_count(), 1u);
    pthread_mutex_unlock(&getClass_mutex0);
    t.join();
    // The text is not needed, but the capture must be ended, since gtest allows one capture of
    // stdout at a time.
    testing::internal::GetCapturedStdout();
    expect_clean();
}

TEST(ObjRecogInit, InitAndDestroyInTwoThreadsLeaveNothingBehind) {
    // Each thread creates, initialises and destroys its own recognisers; the
    // shared model passes between them. Every Init must find a usable model
    // and the last Destroy must take it and its image away.
    orx::TempDir dir;
    orx::write_person_model(dir.path());
    std::atomic<int> failures{0};
    testing::internal::CaptureStdout();
    // Create and Destroy are called without the capture helper, and one capture spans both threads
    // instead. Failures are counted in an atomic and judged after both joins. With 40 rounds in
    // each thread there are 80 Inits, some meeting a loaded model and some having to load it,
    // depending on timing.
    auto cycle = [&] {
        for (int i = 0; i < 40; ++i) {
            IObjRecognition* p = Create(IObjRecognition::RECOG_MODE_80020001);
            if (p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64) != 0) ++failures;
            Destroy(p);
        }
    };
    std::thread a(cycle);
    std::thread b(cycle);
    a.join();
    b.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(failures.load(), 0);
    expect_clean();
}

// A second Init on the same recogniser must release or reuse its earlier blobs and buffers. If it
// simply allocated again, the number of live blocks would grow.
TEST(ObjRecogInit, RepeatedInitGivesBackWhatTheFirstTook) {
    orx::TempDir dir;
    orx::write_person_model(dir.path());
    IObjRecognition* p = nullptr;
    capture([&] { p = Create(IObjRecognition::RECOG_MODE_80020001); });
    int32_t ret = -1;
    capture([&] { ret = p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64); });
    ASSERT_EQ(ret, 0);
    const size_t live = mpi_emul::mmz_live_count();
    capture([&] { ret = p->Init(nullptr, nullptr, dir.path().c_str(), 64, 64); });
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(mpi_emul::mmz_live_count(), live);
    EXPECT_EQ(mpi_emul::loaded_model_count(), 1u);
    // One Destroy has to be enough after two Inits. Had the second Init counted this recogniser as
    // a further user, the model would stay loaded here.
    capture([&] { Destroy(p); });
    expect_clean();
}

} // namespace

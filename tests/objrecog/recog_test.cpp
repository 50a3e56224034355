// Per-box recognition through the exported interface: box and track copy,
// the nine attributes from scripted network outputs, the clothing colours
// from synthetic frames, the three DoRecog variants and their failures.
#include "objrecog_fixture.h"

namespace {

using orx::capture;

class ObjRecogRecog : public ::testing::Test {
protected:
    void SetUp() override {
        mpi_emul::reset();
        mpi_emul::clear_script(orx::kBehaviour);
        ASSERT_EQ(rec.init_status, 0);
    }
    void script(const std::vector<int32_t>& outputs) { mpi_emul::script_outputs(orx::kBehaviour, {outputs}); }

    orx::Recogniser rec{640, 480};
};

TEST_F(ObjRecogRecog, BoxIsCopiedAndCroppedEven) {
    script(orx::logits({}));
    orx::Frame frame(640, 480);
    DetResult det = orx::box(11, 20, 101, 64, 42, 7);
    RecogResult r;
    memset(&r, 0xC3, sizeof(r));
    RecogResult before = r;
    ASSERT_EQ(rec.p->DoRecog(frame.get(), det, r), 0);
    EXPECT_EQ(r.track_id, 42u);
    const int32_t expectBox[5] = {11, 20, 101, 64, 7};
    EXPECT_EQ(memcmp(r.box, expectBox, sizeof(expectBox)), 0);

    // Every reserved byte keeps the host's value; every pair is written.
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&r);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&before);
    const std::pair<size_t, size_t> reserved[] = {{0, 8},     {32, 80},   {96, 208}, {232, 272},
                                                  {288, 360}, {368, 384}, {388, 400}, {420, 624}};
    for (const auto& range : reserved)
        for (size_t i = range.first; i < range.second; ++i) EXPECT_EQ(a[i], b[i]) << i;
    EXPECT_EQ(r.attr1.value, 0);
    EXPECT_EQ(r.attr1.confidence, 100);

    // The network ran on the crop scaled to 224 x 224 (the grey frame stays grey).
    const auto in = mpi_emul::last_inputs(orx::kBehaviour);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].size(), 224u * 224 * 3);
    // Grey upper and lower bands: colour 2 with all votes.
    EXPECT_EQ(r.upper_color.value, 2);
    EXPECT_EQ(r.upper_color.confidence, 100);
    EXPECT_EQ(r.lower_color.value, 2);

    // The file variant now reads the last box's geometry: 3 x 64 rows of 100 bytes.
    orx::TempDir dir;
    const std::string raw = dir.path() + "/crop.raw";
    orx::write_bytes(raw, std::vector<uint8_t>(3u * 64 * 100 - 1, 0));  // one byte short
    std::vector<char> path(raw.begin(), raw.end());
    path.push_back('\0');
    RecogResult fr;
    memset(&fr, 0, sizeof(fr));
    fr.track_id = 5;
    RecogResult before_fr = fr;
    const size_t forwards = mpi_emul::call_count(mpi_emul::Call::Forward);
    int32_t ret = 0;
    const auto o = capture([&] { ret = rec.p->DoRecog(path.data(), fr); });
    // A short file is a failure: the network does not run on what the crop held.
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(o.out, "fread failed, (n,c,h)=(0,2,63)!\n");
    EXPECT_EQ(memcmp(&fr, &before_fr, sizeof(fr)), 0);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), forwards);

    // The full file is read and recognised (black planes).
    orx::write_bytes(raw, std::vector<uint8_t>(3u * 64 * 100, 0));
    ret = -1;
    EXPECT_EQ(capture([&] { ret = rec.p->DoRecog(path.data(), fr); }).out, "");
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(fr.track_id, 5u);  // not written by the file variant
    EXPECT_EQ(fr.upper_color.value, 1);
}

TEST_F(ObjRecogRecog, FileVariantRefusesAnEmptyFileAfterABox) {
    // A recognised box leaves its crop in the blob; an empty file must not
    // report that crop's attributes as its own.
    script(orx::logits({{0, 5}}));
    orx::Frame frame(640, 480);
    DetResult det = orx::box(0, 0, 100, 64);
    RecogResult r;
    ASSERT_EQ(rec.p->DoRecog(frame.get(), det, r), 0);
    ASSERT_EQ(r.attr5.value, 2);
    orx::TempDir dir;
    const std::string raw = dir.path() + "/empty.raw";
    orx::write_bytes(raw, {});
    std::vector<char> path(raw.begin(), raw.end());
    path.push_back('\0');
    RecogResult fr;
    memset(&fr, 0x5A, sizeof(fr));
    const RecogResult before = fr;
    int32_t ret = 0;
    const auto o = capture([&] { ret = rec.p->DoRecog(path.data(), fr); });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(o.out, "fread failed, (n,c,h)=(0,0,0)!\n");
    EXPECT_EQ(memcmp(&fr, &before, sizeof(fr)), 0);
}

TEST_F(ObjRecogRecog, FileVariantAfterInitReadsTheFrameGeometry) {
    script(orx::logits({{0, 1}}));
    orx::TempDir dir;
    const std::string raw = dir.path() + "/frame.raw";
    orx::write_bytes(raw, std::vector<uint8_t>(3u * 480 * 640, 255));
    std::vector<char> path(raw.begin(), raw.end());
    path.push_back('\0');
    RecogResult r;
    memset(&r, 0, sizeof(r));
    int32_t ret = -1;
    const auto o = capture([&] { ret = rec.p->DoRecog(path.data(), r); });
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(r.attr5.value, 2);
    EXPECT_EQ(r.upper_color.value, 3);  // white
    EXPECT_EQ(r.lower_color.value, 3);

    // A missing file: -1, the open lines, result untouched.
    char missing[] = "/nonexistent/raw";
    RecogResult untouched;
    memset(&untouched, 0x11, sizeof(untouched));
    RecogResult copy = untouched;
    const auto m = capture([&] { ret = rec.p->DoRecog(missing, untouched); });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(m.out, "---file,/nonexistent/raw, not exist.open file(/nonexistent/raw) failed!\n");
    EXPECT_EQ(memcmp(&untouched, &copy, sizeof(copy)), 0);
}

TEST_F(ObjRecogRecog, ColoursOfUpperAndLowerBody) {
    script(orx::logits({}));
    // Upper half blue, lower half red (YVU chosen so BT.601 gives saturated colours).
    orx::Frame frame(640, 480, 29, 255, 107, 76, 85, 255, 240);
    DetResult det = orx::box(100, 0, 224, 480);
    RecogResult r;
    ASSERT_EQ(rec.p->DoRecog(frame.get(), det, r), 0);
    EXPECT_EQ(r.upper_color.value, 8);
    EXPECT_EQ(r.upper_color.confidence, 100);
    EXPECT_EQ(r.lower_color.value, 4);
    EXPECT_EQ(r.lower_color.confidence, 100);
}

TEST_F(ObjRecogRecog, AttributesFollowTheDecisionTree) {
    // Chains and single rules with decided, undecided and all-negative cases.
    script(orx::logits({{24, -5},
                        {22, -1}, {23, 3},
                        {13, -2}, {14, 2},
                        {4, -1}, {5, -1}, {6, 5},
                        {0, 1},
                        {1, -2}, {2, 3}, {3, 10},
                        {7, -1},
                        {8, 0},
                        {11, 40}}));
    orx::Frame frame(640, 480);
    DetResult det = orx::box(0, 0, 640, 480);
    RecogResult r;
    ASSERT_EQ(rec.p->DoRecog(frame.get(), det, r), 0);
    const RecogPair got[] = {r.attr1, r.attr2, r.attr3, r.attr4, r.attr5, r.attr6, r.attr7, r.attr8, r.attr9};
    const RecogPair want[] = {{4, 98}, {1, 90}, {2, 76}, {2, 98}, {2, 46}, {4, 90}, {3, 46}, {0, 100}, {1, 100}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(got[i].value, want[i].value) << "attr" << i + 1;
        EXPECT_EQ(got[i].confidence, want[i].confidence) << "attr" << i + 1;
    }

    // A chain stops at its first non-negative output even when it is undecided;
    // a chain of negatives reads (0, 100).
    script(orx::logits({{1, -1}, {2, 0}, {3, 9}, {22, -3}, {23, -4}}));
    ASSERT_EQ(rec.p->DoRecog(frame.get(), det, r), 0);
    EXPECT_EQ(r.attr6.value, 0);
    EXPECT_EQ(r.attr6.confidence, 100);
    EXPECT_EQ(r.attr2.value, 0);
    EXPECT_EQ(r.attr2.confidence, 100);
}

TEST_F(ObjRecogRecog, SigmoidPercentagesAndCertaintiesByLogit) {
    // Output 0 decides attr5: (2, K) for v >= 1, (1, K) for v < 0, (0, 100) for v = 0.
    struct Row {
        int32_t raw;
        int32_t value;
        int32_t conf;
    };
    const Row rows[] = {{-38 * 4096, 1, 100}, {-37 * 4096, 1, 99}, {-6 * 4096, 1, 99}, {-5 * 4096, 1, 98},
                        {-4 * 4096, 1, 96},   {-3 * 4096, 1, 90},  {-2 * 4096, 1, 76}, {-1 * 4096, 1, 46},
                        {-4095, 0, 100},      {0, 0, 100},         {4095, 0, 100},     {1 * 4096, 2, 46},
                        {2 * 4096, 2, 76},    {3 * 4096, 2, 90},   {4 * 4096, 2, 96},  {5 * 4096, 2, 98},
                        {6 * 4096, 2, 99},    {36 * 4096, 2, 99},  {37 * 4096, 2, 100}, {INT32_MIN, 1, 100},
                        {INT32_MAX, 2, 100}};
    orx::Frame frame(640, 480);
    DetResult det = orx::box(0, 0, 64, 64);
    for (const Row& row : rows) {
        std::vector<int32_t> out(orx::kOutputs, 0);
        out[0] = row.raw;
        script(out);
        RecogResult r;
        ASSERT_EQ(rec.p->DoRecog(frame.get(), det, r), 0);
        EXPECT_EQ(r.attr5.value, row.value) << row.raw;
        EXPECT_EQ(r.attr5.confidence, row.conf) << row.raw;
    }
}

TEST_F(ObjRecogRecog, ForwardAndQueryFailuresLeaveThePairsUntouched) {
    script(orx::logits({}));
    orx::Frame frame(640, 480);
    DetResult det = orx::box(2, 4, 50, 60, 77, 3);
    struct Case {
        mpi_emul::Call call;
        const char* first;
        int firstLine;
    };
    const Case cases[] = {{mpi_emul::Call::Forward, "Error(0xa0338006): CNN_Forward failed!", 196},
                          {mpi_emul::Call::Query, "Error(0xa0338006): query failed!", 204}};
    for (const Case& c : cases) {
        mpi_emul::reset();
        mpi_emul::fail_nth(c.call, 1, static_cast<int32_t>(0xA0338006));
        RecogResult r;
        memset(&r, 0x77, sizeof(r));
        int32_t ret = 0;
        const auto o = capture([&] { ret = rec.p->DoRecog(frame.get(), det, r); });
        EXPECT_EQ(ret, static_cast<int32_t>(0xA0338006));
        const std::string want = "[File]:src/nnie_objrecognition, [Line]:" + std::to_string(c.firstLine) +
                                 ", [Error]: " + c.first +
                                 "\n[File]:src/nnie_objrecognition, [Line]:538, [Error]: Error(0xa0338006): Total "
                                 "Forward failed!\n";
        EXPECT_EQ(o.err, want);
        EXPECT_EQ(r.track_id, 77u);
        EXPECT_EQ(r.box[4], 3);
        EXPECT_EQ(r.attr1.value, 0x77777777);
        EXPECT_EQ(r.upper_color.value, 0x77777777);
    }

    // Busy answers are polled through.
    mpi_emul::reset();
    mpi_emul::set_busy_answers(3);
    RecogResult r;
    EXPECT_EQ(rec.p->DoRecog(frame.get(), det, r), 0);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Query), 4u);
}

TEST_F(ObjRecogRecog, BoxesOutsideTheFrameAreRefused) {
    script(orx::logits({}));
    orx::Frame frame(640, 480);
    const DetResult bad[] = {orx::box(-2, 0, 64, 64), orx::box(0, -1, 64, 64), orx::box(600, 0, 64, 64),
                             orx::box(0, 440, 64, 64), orx::box(0, 0, 1, 64),  orx::box(0, 0, 64, 1),
                             orx::box(0, 0, -64, 64),  orx::box(0x7FFFFFF0, 0, 0x7FFFFFF0, 64)};
    for (DetResult det : bad) {
        mpi_emul::reset();
        RecogResult r;
        memset(&r, 0, sizeof(r));
        EXPECT_EQ(rec.p->DoRecog(frame.get(), det, r), static_cast<int32_t>(0xA0338003)) << det.x << "," << det.w;
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u);
    }
    // A box reaching exactly to the frame's edges is fine.
    DetResult edge = orx::box(576, 416, 64, 64);
    RecogResult r;
    EXPECT_EQ(rec.p->DoRecog(frame.get(), edge, r), 0);

    // A frame of another size is refused by the conversion.
    orx::Frame other(320, 240);
    DetResult det = orx::box(0, 0, 64, 64);
    EXPECT_NE(rec.p->DoRecog(other.get(), det, r), 0);
}

TEST_F(ObjRecogRecog, VideoVariantTakesTheFirstItemOnly) {
    script(orx::logits({{0, 2}}));
    orx::Frame frame(640, 480);
    ImageResult image;
    for (uint32_t id : {7u, 8u, 9u}) {
        ImageResultItem item;
        memset(item.host_data, 0, sizeof(item.host_data));
        item.det = orx::box(10, 10, 100, 100, id, static_cast<int32_t>(id) * 10);
        image.items.push_back(item);
    }
    VideoRecogResult video;
    video.host_word0 = 5;
    video.host_word1 = 9;
    video.copy0 = video.copy1 = 0;
    video.results.resize(4);
    ASSERT_EQ(rec.p->DoRecog(frame.get(), image, video), 0);
    EXPECT_EQ(video.copy0, 5);
    EXPECT_EQ(video.copy1, 9);
    ASSERT_EQ(video.results.size(), 1u);
    const RecogResult& r = video.results[0];
    EXPECT_EQ(r.track_id, 7u);
    EXPECT_EQ(r.box[4], 70);
    EXPECT_EQ(r.attr5.value, 2);
    EXPECT_EQ(r.attr5.confidence, 76);
    EXPECT_EQ(r.reserved7[0], 0);  // reserved bytes of the new record are zero

    // No items: emptied and copied all the same, 0.
    image.items.clear();
    video.host_word0 = 6;
    EXPECT_EQ(rec.p->DoRecog(frame.get(), image, video), 0);
    EXPECT_TRUE(video.results.empty());
    EXPECT_EQ(video.copy0, 6);

    // A failed forward appends nothing and names line 297.
    image.items.push_back(ImageResultItem{orx::box(0, 0, 64, 64), {}});
    mpi_emul::fail_nth(mpi_emul::Call::Forward, 1, static_cast<int32_t>(0xA0338003));
    int32_t ret = 0;
    const auto o = capture([&] { ret = rec.p->DoRecog(frame.get(), image, video); });
    EXPECT_EQ(ret, static_cast<int32_t>(0xA0338003));
    EXPECT_NE(o.err.find("[Line]:297, [Error]: Error(0xa0338003): Total Forward failed!"), std::string::npos);
    EXPECT_TRUE(video.results.empty());
}

} // namespace

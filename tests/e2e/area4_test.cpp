// Plate area 4 end to end. The character model is chosen by the first
// set-up of the process, so this scene runs in a process of its own.
#include <gtest/gtest.h>

#include <list>

#include "lpr_host.h"

using namespace lprdemo;

namespace {

TEST(E2eArea4, PlatesOfTheSecondAlphabetGiveItsBytes) {
    RunOptions opt;
    ASSERT_TRUE(make_scene("area4", 1, 0, &opt.scene));
    ASSERT_EQ(opt.scene.area, 4);
    opt.area = 4;
    opt.model_dir = default_model_dir();
    opt.library = default_library_path();
    RunResult r;
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_EQ(run_scene(opt, &r, &error), 0) << error;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("lpr area init for 4"), std::string::npos);
    std::multiset<std::string> texts;
    for (const Reading& x : r.reported) {
        texts.insert(reading_text(x.rec));
        EXPECT_EQ(x.rec.char_count, 7);
    }
    // 1 2 mem 3 4 5 6 and 7 8 tsadi 9 0 1 2.
    const std::multiset<std::string> want = {"12\xd7\x9e" "3456", "78\xd7\xa6" "9012"};
    EXPECT_EQ(texts, want);
}

} // namespace

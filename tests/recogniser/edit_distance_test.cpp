/*
 * Checks how many bytes a UTF-8 lead byte announces, and the edit distance built on characters
 * rather than bytes. Each table row holds two texts and the expected number of insertions,
 * deletions and replacements, and is run in both argument orders, so the distance must be
 * symmetric. Rows with stray or cut sequences fix what happens to malformed text, and later tests
 * add long texts and null pointers.
 */
#include <gtest/gtest.h>

#include <string>

#include "edit_distance.h"

namespace {

std::string Repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) {
        r += s;
    }
    return r;
}

// All three characters are written as byte escapes, so the expected distances do not depend on the
// encoding the compiler assumes for the source.
const std::string kJing = "\xE4\xBA\xAC"; /* three-byte character */
const std::string kHu = "\xE6\xB2\xAA";   /* another one */
const std::string kFourByte = "\xF0\x9F\x9A\x97"; /* four-byte character */

} // namespace

TEST(RecogniserUtf8CharLen, ByLeadByte)
{
    // The rows sit on both sides of each length change: continuation bytes 0x80 to 0xBF count as
    // 1, and values above 0xF7 stay at 4.
    const struct {
        uint8_t lead;
        int32_t len;
    } cases[] = {
        {0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
        {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 4}, {0xFF, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8CharLen(c.lead), c.len) << std::hex << int(c.lead);
    }
}

TEST(RecogniserEditDistance, CountsCharactersNotBytes)
{
    const std::string plate = kJing + "A12345";
    const struct {
        std::string a;
        std::string b;
        int32_t d;
    } cases[] = {
        {"", "", 0},
        {"", "ABC", 3},
        {"ABC", "", 3},
        {"ABC", "ABD", 1},
        {"ABC", "AC", 1},
        {"ABC", "CBA", 2},
        {"ABC", "ABC", 0},
        {plate, plate, 0},
        {plate, kHu + "A12345", 1},       /* one 3-byte character replaced */
        {plate, "A12345", 1},             /* and deleted */
        {plate, "A" + kJing + "12345", 2},
        {kFourByte + kJing, kJing + kFourByte, 2},
        {kJing, "\xE4\xBA\xAD", 1},       /* differs in the last byte only */
        {"\x80\x80", "", 2},              /* stray continuation bytes count one each */
        {"A\xE4", "A\xE4\xBA", 1},        /* cut characters compare the bytes that are there */
        {"A\xE4\xBA", "A\xE4\xBA", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditDistanceUtf8(c.a.c_str(), c.b.c_str()), c.d) << "'" << c.a << "' vs '" << c.b << "'";
        EXPECT_EQ(EditDistanceUtf8(c.b.c_str(), c.a.c_str()), c.d) << "'" << c.b << "' vs '" << c.a << "'";
    }
}

TEST(RecogniserEditDistance, TextsLongerThanAPlate)
{
    // Expected values follow from the lengths: 40 characters against their first 25 need 15
    // deletions, and three replaced positions give 3.
    const std::string a19 = Repeat("A", 19);
    const std::string a20 = Repeat("A", 20);
    const std::string longText = Repeat("AB", 20); /* 40 characters */
    std::string changed = longText;
    changed[0] = 'X';
    changed[21] = 'Y';
    changed[39] = 'Z';
    const struct {
        std::string a;
        std::string b;
        int32_t d;
    } cases[] = {
        {a19, a20, 1},
        {a20, "", 20},
        {Repeat("A", 300), "", 300},
        {longText, changed, 3},
        {longText, longText.substr(0, 25), 15},
        {Repeat(kJing, 24), Repeat(kJing, 23), 1},
        {Repeat(kJing, 30), Repeat(kHu, 30), 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditDistanceUtf8(c.a.c_str(), c.b.c_str()), c.d);
        EXPECT_EQ(EditDistanceUtf8(c.b.c_str(), c.a.c_str()), c.d);
    }
}

TEST(RecogniserEditDistance, NullCountsAsEmpty)
{
    // Null on either side costs the other text's full length, here three and two characters.
    EXPECT_EQ(EditDistanceUtf8(nullptr, "ABC"), 3);
    EXPECT_EQ(EditDistanceUtf8("AB", nullptr), 2);
    EXPECT_EQ(EditDistanceUtf8(nullptr, nullptr), 0);
}

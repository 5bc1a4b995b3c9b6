// Chinese numerals: the table of readings, text after the numerals, and digits that
// outgrow the buffer they are written into.
#include "zorvek.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Converts in a buffer of exactly BUFFER_SIZE bytes, so the sanitizer sees any overrun.
std::string convert(const std::string &text) {
    std::vector<char> buf(BUFFER_SIZE, '\0');
    str_copy(buf.data(), text.c_str(), BUFFER_SIZE);
    ctoi(buf.data());
    return std::string(buf.data());
}

TEST(Ctoi, ReadsTheNumeralsOfTheTable) {
    const struct {
        const char *text;
        const char *digits;
    } cases[] = {
        {"一", "1"},
        {"十", "10"},
        {"十一", "11"},
        {"二十一", "21"},
        {"九十九", "99"},
        {"一百零一", "101"},
        {"一百一十", "110"},
        {"一百十", "100"},
        {"一千零一十", "1010"},
        {"三千零五", "3005"},
        {"一千二百三十四", "1234"},
        {"一万二千", "12000"},
        {"一万零一", "10001"},
        {"十万", "100000"},
        {"五千万", "50000000"},
        {"三萬", "30000"},
        {"兩", "2"},
        {"两", "0"}, // U+4E24 is not one of the numerals
        {"一二三", "123"},
        {"零", "0"},
        {"", "0"},
        {"x一", "0"},
        {"二十 apples", "20"}, // reading stops at the first other character
        {"三\xe4", "3"},       // and at a last, incomplete character
        {"八十\xe4\xb8", "80"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convert(c.text), c.digits) << c.text;
}

TEST(Ctoi, DigitsAreCutWhereTheBufferEnds) {
    // After a unit every 万 adds four zeros for its three bytes.
    std::string text = "十";
    for (int i = 0; i < 1300; i++)
        text += "万";
    ASSERT_LT(text.size(), static_cast<size_t>(BUFFER_SIZE));
    EXPECT_EQ(convert(text), "1" + std::string(MAX_TEXT - 1, '0'));

    // A pending digit whose place lies beyond the cut is lost with it.
    text = "一";
    for (int i = 0; i < 1300; i++)
        text += "万";
    text += "五";
    EXPECT_EQ(convert(text), "1" + std::string(MAX_TEXT - 1, '0'));

    // Short of the cut, the pending digit takes the last place.
    EXPECT_EQ(convert("一万万五"), "100000005");
}

} // namespace

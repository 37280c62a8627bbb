// What reads as Office's escape, with a lower-case x or a capital X: the
// writer escapes what starts like one, and a Calc workbook that holds a whole
// one is saved by patchsheet's writer instead of Calc's filter.

#include "sheetfile/textcodec.h"

#include <gtest/gtest.h>

namespace patchsheet::sheetfile {
namespace {

struct EscapeCase {
    const char* intent;
    std::string_view text;
    bool holds;      // a whole "_xHHHH_" somewhere
    bool startsLike; // "_x" and four hexadecimal digits at the start
};

const EscapeCase kCases[] = {
    {"nominal: an escape", "_x0041_", true, true},
    {"nominal: a capital X", "_X0041_", true, true},
    {"nominal: lower-case digits inside a text", "ab_x00e9_cd", true, false},
    {"nominal: a capital X after a plain start", "a__X004A_", true, false},
    {"edge: no closing underscore", "_x0041", false, true},
    {"edge: a capital X, no closing underscore", "_X0041", false, true},
    {"edge: three digits", "_x041_", false, false},
    {"edge: a digit that is no hexadecimal", "_x00G1_", false, false},
    {"edge: another letter", "_y0041_", false, false},
    {"edge: empty", "", false, false},
};

TEST(OfficeEscape, nominalBothSpellingsReadAsAnEscape)
{
    for (const EscapeCase& c : kCases) {
        SCOPED_TRACE(c.intent);
        EXPECT_EQ(holdsOfficeEscape(c.text), c.holds);
        EXPECT_EQ(startsLikeOfficeEscape(c.text, 0), c.startsLike);
    }
}

} // namespace
} // namespace patchsheet::sheetfile

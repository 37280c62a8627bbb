// UTF-8 paths as Windows' calls take them: built and run on Windows (Wine) only.

#include "common/widepath.h"

#include <gtest/gtest.h>
#include <string>

namespace patchsheet {
namespace {

// Converts each text there and each wide text back. The way back has its own column because what
// is malformed does not return as it was: it becomes U+FFFD, in UTF-8 the bytes EF BF BD.
TEST(WidePath, TextRoundTripsAndMendsWhatIsMalformed)
{
    const struct {
        const char* name;
        // The literals are split where a letter after a hex escape would be read as one more of
        // its digits, as the b after \x9C would.
        std::string utf8;
        std::wstring wide;
        std::string back; // utf8Text(wide)
    } cases[] = {
        {"ASCII", "site1.xml", L"site1.xml", "site1.xml"},
        {"Latin and Latvian",
         "\xC3\x9C"
         "berpr\xC3\xBC"
         "fung_\xC4\xB7",
         L"\u00DCberpr\u00FCfung_\u0137",
         "\xC3\x9C"
         "berpr\xC3\xBC"
         "fung_\xC4\xB7"},
        {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"past the BMP: a surrogate pair", "\xF0\x9F\x98\x80", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"a stray byte",
         "a\xFF"
         "b",
         L"a\uFFFDb",
         "a\xEF\xBF\xBD"
         "b"},
        {"a sequence cut short", "a\xE6\x97", L"a\uFFFD\uFFFD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty", "", L"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wideText(c.utf8), c.wide);
        EXPECT_EQ(utf8Text(c.wide), c.back);
    }
    // Half a surrogate pair cannot come out of the UTF-8 rows above, so it is built by hand; each
    // half becomes one U+FFFD.
    EXPECT_EQ(utf8Text(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a\xEF\xBF\xBD"
                                                                     "b")
        << "a lone high surrogate";
    EXPECT_EQ(utf8Text(std::wstring(1, wchar_t(0xDC00))), "\xEF\xBF\xBD") << "a lone low one";
}

TEST(WidePath, ALongPathTakesTheLongFormOfItsFullPath)
{
    // With "C:/" and a separator, 3 + 200 + 1 + 60 = 264 characters, past the 260 of Windows'
    // MAX_PATH.
    const std::string folder(200, 'f');
    const std::string name(60, 'n');
    const struct {
        const char* name;
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"short, relative: separators only", "sub/site1.xml", L"sub\\site1.xml"},
        {"short, absolute: as it is", "C:/x/site1.xml", L"C:\\x\\site1.xml"},
        {"a device", "NUL", L"NUL"},
        {"long, with a drive", "C:/" + folder + "/./" + name,
         L"\\\\?\\C:\\" + std::wstring(folder.begin(), folder.end()) + L"\\" +
             std::wstring(name.begin(), name.end())},
        {"long, on a share", "//server/share/" + folder + "/" + name,
         L"\\\\?\\UNC\\server\\share\\" + std::wstring(folder.begin(), folder.end()) + L"\\" +
             std::wstring(name.begin(), name.end())},
        {"long, in the long form already", "\\\\?\\C:\\" + folder + "\\" + name,
         L"\\\\?\\C:\\" + std::wstring(folder.begin(), folder.end()) + L"\\" +
             std::wstring(name.begin(), name.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows takes a path in the long form literally, so slashes have to be turned and "."
        // steps resolved before the prefix goes on. A share gets UNC in place of its two leading
        // backslashes, and a path already in the long form gets no second prefix.
        EXPECT_EQ(widePath(c.utf8), c.wide);
    }
    // The full path depends on the folder the test runs in, so only the prefix and the absence of
    // ".." are checked.
    const std::wstring relative = widePath(folder + "/../" + folder + "/" + name);
    EXPECT_EQ(relative.rfind(L"\\\\?\\", 0), 0u) << "a long relative path made full";
    EXPECT_EQ(relative.find(L".."), std::wstring::npos);
}

} // namespace
} // namespace patchsheet

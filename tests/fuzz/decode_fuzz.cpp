// The loader's decoding of arbitrary bytes: UTF-16 or UTF-32 after its byte
// order mark or when its first character past blanks is "<"; otherwise valid UTF-8 comes through
// exactly and every other byte gives its Windows-1252 character, its line noted when the file
// also holds multi-byte UTF-8 or a sequence of UTF-8's shape that UTF-8 refuses, and the whole
// file noted as Windows-1252 when it holds neither. The size of the text is known beforehand. The
// loader's own UTF-8 check agrees with strict UTF-8 on every input.

#include "loader/module1.h"
#include "utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, std::size_t at)
{
    std::fprintf(stderr, "decoding property broken: %s (at %zu)\n", what, at);
    std::abort();
}

// Windows-1252, from the code page's published table; the five bytes it
// leaves unassigned stand for the C1 control of the same number.
char32_t cp1252(unsigned char b)
{
    static constexpr char32_t k80[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : b;
}

// UTF-16 or UTF-32, as the bytes choose it: a byte order mark (UTF-32's
// first), or else a "<" in one of them as the first character past blanks.
struct Wide {
    std::size_t unit = 0; // 0: neither
    bool little = false;
    std::size_t start = 0;
};

char32_t unitValue(const std::string& bytes, std::size_t i, const Wide& w)
{
    char32_t v = 0;
    for (std::size_t k = 0; k < w.unit; ++k)
        v = v * 256u + static_cast<unsigned char>(bytes[w.little ? i + w.unit - 1 - k : i + k]);
    return v;
}

Wide wideOf(const std::string& bytes)
{
    const auto starts = [&](const std::string& mark) { return bytes.rfind(mark, 0) == 0; };
    if (starts(std::string("\xFF\xFE\0\0", 4)))
        return {4, true, 4};
    if (starts(std::string("\0\0\xFE\xFF", 4)))
        return {4, false, 4};
    if (starts("\xFF\xFE"))
        return {2, true, 2};
    if (starts("\xFE\xFF"))
        return {2, false, 2};
    for (const Wide w : {Wide{4, true}, Wide{4, false}, Wide{2, true}, Wide{2, false}}) {
        std::size_t i = 0;
        for (; i + w.unit <= bytes.size(); i += w.unit) {
            const char32_t v = unitValue(bytes, i, w);
            if (v != ' ' && v != '\t' && v != '\r' && v != '\n')
                break;
        }
        if (i + w.unit <= bytes.size() && unitValue(bytes, i, w) == '<')
            return w;
    }
    return {};
}

// Each unit pair or lone unit as the decoder should give it; unpaired
// surrogates, values past U+10FFFF and bytes left over as U+FFFD, their lines noted.
std::string wideText(const std::string& bytes, const Wide& w, std::vector<std::size_t>& lines)
{
    using patchsheet::fuzzing::appendCodePoint;
    std::string out;
    std::vector<char32_t> chars;
    std::vector<bool> replaced;
    std::size_t i = w.start;
    for (; i + w.unit <= bytes.size(); i += w.unit) {
        const char32_t u = unitValue(bytes, i, w);
        if (w.unit == 2 && u >= 0xD800 && u < 0xDC00 && i + 2 * w.unit <= bytes.size() &&
            unitValue(bytes, i + 2, w) >= 0xDC00 && unitValue(bytes, i + 2, w) < 0xE000) {
            chars.push_back(0x10000 + (u - 0xD800) * 0x400 + (unitValue(bytes, i + 2, w) - 0xDC00));
            replaced.push_back(false);
            i += 2;
        } else {
            const bool bad = (u >= 0xD800 && u < 0xE000) || u > 0x10FFFF;
            chars.push_back(bad ? 0xFFFD : u);
            replaced.push_back(bad);
        }
    }
    if (i < bytes.size()) {
        chars.push_back(0xFFFD);
        replaced.push_back(true);
    }
    std::size_t line = 1;
    for (std::size_t k = 0; k < chars.size(); ++k) {
        appendCodePoint(out, chars[k]);
        if (replaced[k] && (lines.empty() || lines.back() != line))
            lines.push_back(line);
        if (chars[k] == '\n' ||
            (chars[k] == '\r' && (k + 1 == chars.size() || chars[k + 1] != '\n')))
            ++line;
    }
    return out;
}

// The length of a sequence of UTF-8's shape at i that strict UTF-8 refuses:
// its lead byte's leading ones announce 2 to 6 bytes, the rest are 10xxxxxx;
// 0 for any other.
std::size_t shapedButRefused(const std::string& bytes, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t n = 0;
    while (n < 8 && (lead & (0x80u >> n)) != 0)
        ++n;
    if (n < 2 || n > 6 || i + n > bytes.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
            return 0;
    char32_t c;
    return patchsheet::fuzzing::readCodePoint(bytes, i, c) == n ? 0 : n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using patchsheet::fuzzing::appendCodePoint;
    using patchsheet::fuzzing::isUtf8;
    using patchsheet::fuzzing::readCodePoint;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    patchsheet::TextNotes notes;
    const std::string text = patchsheet::decodeText(bytes, &notes);
    if (patchsheet::planDecoding(bytes).textSize != text.size())
        fail("the text's size was not known from the bytes", text.size());
    if (patchsheet::isValidUtf8(bytes) != isUtf8(bytes))
        fail("the loader's UTF-8 check disagrees with strict UTF-8", 0);
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (const Wide w = wideOf(bytes); w.unit != 0) {
        std::vector<std::size_t> replacedLines;
        if (text != wideText(bytes, w, replacedLines))
            fail("UTF-16 or UTF-32 was not decoded unit by unit", 0);
        if (notes.replacedLineCount != replacedLines.size())
            fail("the number of U+FFFD lines differs", notes.replacedLineCount);
        replacedLines.resize(std::min(replacedLines.size(), patchsheet::TextNotes::kListedLines));
        if (notes.replacedLines != replacedLines)
            fail("the U+FFFD lines differ", 0);
        if (notes.readAs.empty() || notes.windows1252)
            fail("UTF-16 or UTF-32 not told as such", 0);
        return 0;
    }
    if (isUtf8(bytes)) {
        if (text != bytes)
            fail("valid UTF-8 was changed", 0);
        if (notes.windows1252LineCount != 0 || notes.windows1252 || !notes.readAs.empty())
            fail("valid UTF-8 noted as Windows-1252", 0);
        return 0;
    }
    // Valid sequences as they are, every other byte its Windows-1252 character;
    // the lines of those bytes noted only when valid multi-byte sequences or
    // refused ones of UTF-8's shape are there too.
    std::string expected;
    std::vector<std::size_t> lines;
    bool multiByte = false;
    std::size_t line = 1;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        const std::size_t n = readCodePoint(bytes, i, c);
        if (n > 0) {
            expected.append(bytes, i, n);
            multiByte = multiByte || n > 1;
            if (c == '\n' || (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
                ++line;
            i += n;
            continue;
        }
        const std::size_t shaped = std::max<std::size_t>(shapedButRefused(bytes, i), 1);
        multiByte = multiByte || shaped > 1;
        for (std::size_t k = 0; k < shaped; ++k)
            appendCodePoint(expected, cp1252(b(i + k)));
        if (lines.empty() || lines.back() != line)
            lines.push_back(line);
        i += shaped;
    }
    if (text != expected)
        fail("a byte did not become its UTF-8 or its Windows-1252 character", 0);
    if (notes.windows1252 == multiByte || notes.readAs.empty() != multiByte)
        fail("a file with nothing of UTF-8 not told as read as Windows-1252, or one with some told "
             "so",
             0);
    if (!multiByte)
        lines.clear();
    if (notes.windows1252LineCount != lines.size())
        fail("the number of Windows-1252 lines differs", notes.windows1252LineCount);
    lines.resize(std::min(lines.size(), patchsheet::TextNotes::kListedLines));
    if (notes.windows1252Lines != lines)
        fail("the Windows-1252 lines differ", 0);
    return 0;
}

// The loader's decoding of arbitrary bytes: UTF-16 after its byte order mark;
// otherwise valid UTF-8 comes through exactly and every other byte gives its
// Windows-1252 character, its line noted when the file mixes the two. The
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

// UTF-16 after its byte order mark, each unit pair or lone unit as the
// decoder should give it; unpaired surrogates and a lone last byte as U+FFFD.
std::string utf16(const std::string& bytes, bool little)
{
    using patchsheet::fuzzing::appendCodePoint;
    std::string out;
    std::size_t i = 2;
    const auto unit = [&](std::size_t k) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[k]);
        const auto b = static_cast<unsigned char>(bytes[k + 1]);
        return little ? a + 256u * b : 256u * a + b;
    };
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            appendCodePoint(out, 0x10000 + (u - 0xD800) * 0x400 + (unit(i + 2) - 0xDC00));
            i += 2;
        } else {
            appendCodePoint(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
        }
    }
    if (i < bytes.size())
        appendCodePoint(out, 0xFFFD);
    return out;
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
    if (patchsheet::isValidUtf8(bytes) != isUtf8(bytes))
        fail("the loader's UTF-8 check disagrees with strict UTF-8", 0);
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (size >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
        if (text != utf16(bytes, b(0) == 0xFF))
            fail("UTF-16 was not decoded unit by unit", 0);
        return 0;
    }
    if (isUtf8(bytes)) {
        if (text != bytes)
            fail("valid UTF-8 was changed", 0);
        if (notes.windows1252LineCount != 0)
            fail("valid UTF-8 noted as Windows-1252", 0);
        return 0;
    }
    // Valid sequences as they are, every other byte its Windows-1252 character;
    // the lines of those bytes noted only when valid multi-byte sequences are there too.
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
        appendCodePoint(expected, cp1252(b(i)));
        if (lines.empty() || lines.back() != line)
            lines.push_back(line);
        ++i;
    }
    if (text != expected)
        fail("a byte did not become its UTF-8 or its Windows-1252 character", 0);
    if (!multiByte)
        lines.clear();
    if (notes.windows1252LineCount != lines.size())
        fail("the number of Windows-1252 lines differs", notes.windows1252LineCount);
    lines.resize(std::min(lines.size(), patchsheet::TextNotes::kListedLines));
    if (notes.windows1252Lines != lines)
        fail("the Windows-1252 lines differ", 0);
    return 0;
}

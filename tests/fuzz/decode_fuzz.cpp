// The loader's decoding of arbitrary bytes: valid UTF-8 comes through exactly;
// anything else gives one character per byte through Windows-1252.

#include "module1.h"
#include "utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using patchsheet::fuzzing::isUtf8;
    using patchsheet::fuzzing::readCodePoint;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = patchsheet::decodeText(bytes);
    if (isUtf8(bytes)) {
        if (text != bytes)
            fail("valid UTF-8 was changed", 0);
        return 0;
    }
    // One character per byte, each the byte's Windows-1252 character.
    char32_t c;
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (at >= text.size())
            fail("fewer characters than bytes", i);
        const std::size_t n = readCodePoint(text, at, c);
        if (n == 0)
            fail("the decoded text is not UTF-8", at);
        if (c != cp1252(static_cast<unsigned char>(bytes[i])))
            fail("a byte did not become its Windows-1252 character", i);
        at += n;
    }
    if (at != text.size())
        fail("more characters than bytes", at);
    return 0;
}

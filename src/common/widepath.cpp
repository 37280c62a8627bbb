/*
 * Converts text between UTF-8 and the UTF-16 that Windows calls take, and turns paths into a form
 * those calls accept at any usual length. Neither conversion fails: what is malformed becomes
 * U+FFFD, so such text does not survive a round trip. widePath() builds on wideText() and adds the
 * long-path prefix only where the length calls for it.
 */
#include "common/widepath.h"

#include "common/utf8.h"

#include <windows.h>

namespace patchsheet {
namespace {

// Below this a path needs no long form: CreateDirectoryW's limit (MAX_PATH
// less room for an 8.3 name) is the lowest of the calls the program makes.
constexpr std::size_t kLongPath = 248;

// Six payload bits go into each continuation byte, the rest into the lead byte: U+00E9 gives C3
// (C0 | 3) and A9 (80 | 29).
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool startsWith(std::wstring_view s, std::wstring_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

std::wstring wideText(std::string_view utf8)
{
    std::wstring wide;
    // Enough for any input: a sequence of 1 to 3 bytes gives one unit, one of 4 bytes gives two.
    wide.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = utf8SequenceLength(utf8, i);
        if (n == 0) {
            wide += L'\xFFFD';
            // Steps over one byte only, so a valid sequence right after a bad byte is still found.
            ++i;
            continue;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(utf8.data()) + i;
        char32_t c = n == 1 ? p[0] : n == 2 ? p[0] & 0x1F : n == 3 ? p[0] & 0x0F : p[0] & 0x07;
        for (std::size_t k = 1; k < n; ++k)
            c = (c << 6) | (p[k] & 0x3F);
        if (c >= 0x10000) {
            // U+1F600 leaves F600 here: its upper ten bits, 3D, give D83D and its lower ten, 200,
            // give DE00.
            c -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (c >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(c);
        }
        i += n;
    }
    return wide;
}

std::string utf8Text(std::wstring_view wide)
{
    std::string utf8;
    utf8.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char32_t c = static_cast<char16_t>(wide[i]);
        // A high surrogate counts only with a low one right behind it; alone, or last in the text,
        // it falls to the next branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() &&
            static_cast<char16_t>(wide[i + 1]) >= 0xDC00 &&
            static_cast<char16_t>(wide[i + 1]) <= 0xDFFF) {
            appendUtf8(utf8, 0x10000 + ((c - 0xD800) << 10) +
                                 (static_cast<char16_t>(wide[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            appendUtf8(utf8, 0xFFFD);
        } else {
            appendUtf8(utf8, c);
        }
    }
    return utf8;
}

std::wstring widePath(std::string_view utf8)
{
    std::wstring path = wideText(utf8);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    // A path already in a device or long form is the caller's own.
    if (path.size() < kLongPath || startsWith(path, L"\\\\?\\") || startsWith(path, L"\\\\.\\"))
        return path;
    // The long form takes no "." or "..", nor a relative path: the full path
    // resolves them first.
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    // Asked with no buffer, the call returns the size including the closing null; the second call
    // returns the length without it, so a result of `needed` or more means the path did not fit.
    if (needed == 0)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\"))
        return full;
    // A network path trades its two leading backslashes for the UNC prefix: \\server\share becomes
    // \\?\UNC\server\share.
    if (startsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

} // namespace patchsheet

#include "loader/module1.h"

#include "loader/filereading.h"

#include <array>
#include <cerrno>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace patchsheet {
namespace {

constexpr std::string_view kNotFoundText = "File not found. Check if the file is Currently exists.";
constexpr std::string_view kNotFoundTitle = "Sorry";
constexpr std::string_view kErrorTitle = "Error";

// Windows-1252 to Unicode for 0x80..0x9F; the five unassigned bytes map to the
// C1 control of the same value, so every byte still gives one character.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-16 after its byte order mark, as UTF-8; an unpaired surrogate or a lone
// last byte becomes U+FFFD, so nothing is skipped without a trace.
std::string decodeUtf16(const std::string& bytes, bool littleEndian)
{
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(littleEndian ? a | (b << 8) : (a << 8) | b);
    };
    std::size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : u);
    }
    if (i < bytes.size())
        appendUtf8(out, 0xFFFD);
    return out;
}

} // namespace

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_size >= 0;
}

std::string decodeText(std::string bytes, TextNotes* notes, Progress& progress)
{
    if (notes)
        *notes = {};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const bool littleEndian = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
    const bool bigEndian = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
    if (littleEndian || bigEndian)
        return decodeUtf16(bytes, littleEndian);
    if (isValidUtf8(bytes))
        return bytes;

    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    bool multiByte = false; // valid UTF-8 beyond ASCII seen
    std::vector<std::size_t> lines;
    std::size_t lineCount = 0;
    std::size_t line = 1;
    std::size_t lastNoted = 0;
    // Byte by byte only here, so that is where the bytes decoded are told.
    constexpr std::size_t kProgressBytes = std::size_t{1} << 20;
    std::size_t told = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (i - told >= kProgressBytes) {
            told = i;
            progress.advance(i, bytes.size(), Progress::Unit::Bytes);
        }
        const unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            line += b == '\n' || (b == '\r' && (i + 1 == bytes.size() || byte(i + 1) != '\n'));
            ++i;
            continue;
        }
        const std::size_t n = utf8SequenceLength(bytes, i);
        if (n > 0) {
            out.append(bytes, i, n);
            multiByte = true;
            i += n;
            continue;
        }
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b});
        if (line != lastNoted) {
            lastNoted = line;
            if (lines.size() < TextNotes::kListedLines)
                lines.push_back(line);
            ++lineCount;
        }
        ++i;
    }
    if (notes && multiByte) {
        notes->windows1252Lines = std::move(lines);
        notes->windows1252LineCount = lineCount;
    }
    return out;
}

std::string ReadTextFile(const std::string& path, Prompts& prompts, TextNotes* notes,
                         Progress& progress)
{
    if (notes)
        *notes = {};
    if (!FileExists(path)) {
        prompts.message(Prompts::Icon::Stop, kNotFoundTitle, kNotFoundText);
        return {};
    }
    std::string bytes;
    ReadError error;
    MemoryClaim claim;
    if (!readWholeListing(path, ListingSource::File, bytes, error, claim)) {
        prompts.message(Prompts::Icon::Stop, kErrorTitle,
                        "Error " + std::to_string(error.number) + "\r\n" + error.description);
        return {};
    }
    progress.advance(bytes.size(), bytes.size(), Progress::Unit::Bytes);
    const std::size_t size = bytes.size();
    try {
        return decodeText(std::move(bytes), notes, progress);
    } catch (const std::bad_alloc&) {
        prompts.message(Prompts::Icon::Stop, kErrorTitle,
                        "Error " + std::to_string(ENOMEM) + "\r\n" + noMemoryDescription(size));
        return {};
    }
}

} // namespace patchsheet

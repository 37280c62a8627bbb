/*
 * Turns a file on disk into UTF-8 text in two stages: the bytes are read whole, then decoded.
 * ReadTextFile looks for the file, reads it and hands the bytes to decodeText; a failure goes to
 * the user through the prompts and gives an empty text. decodeText tries the forms in a fixed
 * order: UTF-16 or UTF-32, then valid UTF-8, which is returned untouched, and last a byte by byte
 * mix of UTF-8 and Windows-1252. The lines of bytes read otherwise than as plain UTF-8 are
 * gathered on the way and handed over in the notes at the end.
 */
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

// The lead byte carries the top bits and each further byte six more: U+20AC gives E2 82 AC.
// Surrogates and values past U+10FFFF are not tested here, so a caller has to replace them first.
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

// A listing in UTF-16 or UTF-32, and the order of its bytes.
struct WideForm {
    unsigned unitSize = 0; // 2 or 4; 0: neither
    bool littleEndian = false;
    std::size_t start = 0; // past the byte order mark
};

// Takes the most significant byte first in either order, so one shift serves both: 3C 00 in
// little-endian UTF-16 is read from i + 1, then i, and gives 0x003C. At least unitSize bytes must
// be left from i on.
char32_t unitAt(std::string_view bytes, std::size_t i, const WideForm& form)
{
    char32_t u = 0;
    for (unsigned k = 0; k < form.unitSize; ++k) {
        const auto b =
            static_cast<unsigned char>(bytes[i + (form.littleEndian ? form.unitSize - 1 - k : k)]);
        u = (u << 8) | b;
    }
    return u;
}

// A byte order mark chooses the form, UTF-32's first as UTF-16's is its start;
// without one, the first character other than a blank tells it when it is a
// "<" written in one of them.
WideForm wideForm(std::string_view bytes)
{
    const auto startsWith = [&](std::string_view mark) {
        return bytes.substr(0, mark.size()) == mark;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero bytes in the marks. As plain C strings this one would shrink to
    // FF FE and the next to nothing, which every text starts with.
    if (startsWith("\xFF\xFE\0\0"sv))
        return {4, true, 4};
    if (startsWith("\0\0\xFE\xFF"sv))
        return {4, false, 4};
    if (startsWith("\xFF\xFE"sv))
        return {2, true, 2};
    if (startsWith("\xFE\xFF"sv))
        return {2, false, 2};
    // The bytes 3C 00 00 00 read as "<" in little-endian UTF-16 too, so UTF-32 has to be tried
    // first here as well. ASCII text matches no form: "<P" pairs to 0x503C or 0x3C50, neither a
    // blank nor "<".
    for (const WideForm form :
         {WideForm{4, true}, WideForm{4, false}, WideForm{2, true}, WideForm{2, false}}) {
        for (std::size_t i = 0; i + form.unitSize <= bytes.size(); i += form.unitSize) {
            const char32_t u = unitAt(bytes, i, form);
            if (u == ' ' || u == '\t' || u == '\r' || u == '\n')
                continue;
            if (u == '<')
                return form;
            // Any other character rules this form out; the next form starts again at the first
            // byte.
            break;
        }
    }
    return {};
}

// UTF-16 or UTF-32 as UTF-8; an unpaired surrogate, a value past U+10FFFF or
// bytes at the end that make no whole unit become U+FFFD, noted by line, so
// nothing is skipped without a trace.
std::string decodeWide(std::string_view bytes, const WideForm& form, TextNotes* notes)
{
    std::string out;
    out.reserve(form.unitSize == 2 ? bytes.size() : bytes.size() / 2);
    std::vector<std::size_t> lines;
    std::size_t lineCount = 0;
    std::size_t line = 1;
    std::size_t lastNoted = 0;
    bool lastWasCr = false;
    const auto put = [&](char32_t c, bool replaced = false) {
        // A line is noted once however many of its characters are replaced. Lines count from 1, so
        // the starting 0 in lastNoted matches none.
        if (replaced && line != lastNoted) {
            lastNoted = line;
            if (lines.size() < TextNotes::kListedLines)
                lines.push_back(line);
            ++lineCount;
        }
        // A lone CR ends a line as LF and CR LF do.
        line += c == '\n' ? !lastWasCr : c == '\r';
        // Kept for the next character: an LF right after a CR adds nothing, so CR LF moves the
        // line on by one, not two.
        lastWasCr = c == '\r';
        appendUtf8(out, c);
    };
    const std::size_t unit = form.unitSize;
    std::size_t i = form.start;
    for (; i + unit <= bytes.size(); i += unit) {
        const char32_t u = unitAt(bytes, i, form);
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high surrogate without a low
        // one after it falls through and is replaced alone; the unit after it is then read in its
        // own right.
        if (unit == 2 && u >= 0xD800 && u <= 0xDBFF && i + 2 * unit <= bytes.size()) {
            const char32_t v = unitAt(bytes, i + unit, form);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                put(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += unit;
                continue;
            }
        }
        const bool replaced = (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF;
        put(replaced ? char32_t{0xFFFD} : u, replaced);
    }
    // Fewer than `unit` bytes are left here, and together they give a single U+FFFD.
    if (i < bytes.size())
        put(0xFFFD, true);
    if (notes) {
        notes->replacedLines = std::move(lines);
        notes->replacedLineCount = lineCount;
    }
    return out;
}

} // namespace

bool FileExists(const std::string& path)
{
    struct stat st {};
    // stat needs no right to read the file itself, so a true answer does not promise that reading
    // will succeed; ReadTextFile still checks the read.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_size >= 0;
}

std::string decodeText(std::string bytes, TextNotes* notes, Progress& progress)
{
    if (notes)
        *notes = {};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Has to come before the UTF-8 test: unmarked UTF-16 of ASCII characters, such as 3C 00, is
    // valid UTF-8 as well, with a NUL after each letter.
    if (const WideForm form = wideForm(bytes); form.unitSize != 0)
        return decodeWide(bytes, form, notes);
    // `bytes` is a parameter taken by value, so returning it moves the buffer and copies nothing.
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
        // Measured from the last report and not by exact multiples, as a multi-byte sequence can
        // step over one.
        if (i - told >= kProgressBytes) {
            told = i;
            progress.advance(i, bytes.size(), Progress::Unit::Bytes);
        }
        const unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            // A CR counts only when no LF follows it, so CR LF counts once, at its LF; a CR as the
            // very last byte counts too.
            line += b == '\n' || (b == '\r' && (i + 1 == bytes.size() || byte(i + 1) != '\n'));
            ++i;
            continue;
        }
        // A length of 0 sends just this one byte to Windows-1252 and the scan goes on at the next,
        // so E9 20 becomes U+00E9 and a blank: a broken sequence takes no later byte with it.
        const std::size_t n = utf8SequenceLength(bytes, i);
        if (n > 0) {
            out.append(bytes, i, n);
            multiByte = true;
            i += n;
            continue;
        }
        // Outside 0x80 to 0x9F a Windows-1252 byte equals its code point, so 0xE9 stands for
        // itself, while 0x80 is looked up at index 0 and gives U+20AC.
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b});
        if (line != lastNoted) {
            lastNoted = line;
            if (lines.size() < TextNotes::kListedLines)
                lines.push_back(line);
            ++lineCount;
        }
        ++i;
    }
    // Without any valid multi-byte sequence the whole file is taken as Windows-1252, which is not
    // noted; only a mix of both is.
    if (notes && multiByte) {
        notes->windows1252Lines = std::move(lines);
        notes->windows1252LineCount = lineCount;
    }
    return out;
}

std::string ReadTextFile(const std::string& path, Prompts& prompts, TextNotes* notes,
                         Progress& progress)
{
    // Cleared before the first return, so that `read` is false and no lines of an earlier file
    // remain when a message is shown.
    if (notes)
        *notes = {};
    if (!FileExists(path)) {
        prompts.message(Prompts::Icon::Stop, kNotFoundTitle, kNotFoundText);
        return {};
    }
    std::string bytes;
    ReadError error;
    // Lives until the function returns, so it spans the decoding as well as the read.
    MemoryClaim claim;
    if (!readWholeListing(path, ListingSource::File, bytes, error, claim)) {
        prompts.message(Prompts::Icon::Stop, kErrorTitle,
                        "Error " + std::to_string(error.number) + "\r\n" + error.description);
        return {};
    }
    progress.advance(bytes.size(), bytes.size(), Progress::Unit::Bytes);
    // Kept for the message below, as `bytes` has been moved from by then.
    const std::size_t size = bytes.size();
    try {
        std::string text = decodeText(std::move(bytes), notes, progress);
        if (notes)
            notes->read = true;
        return text;
    } catch (const std::bad_alloc&) {
        // `read` is still false here, which tells this empty text from that of an empty file.
        prompts.message(Prompts::Icon::Stop, kErrorTitle,
                        "Error " + std::to_string(ENOMEM) + "\r\n" + noMemoryDescription(size));
        return {};
    }
}

} // namespace patchsheet

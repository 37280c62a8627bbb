/*
 * Turns a listing's raw bytes into UTF-8 text in two passes: planDecoding picks the form and
 * counts the size of the text, then decodeText writes it. Both passes read the wide forms through
 * eachWideCharacter, so the count and the text agree. Between them claimDecoded sets the memory
 * claim from the planned size, before a second buffer is allocated. ReadTextFile runs the whole
 * chain for the window and tells failures through the prompts. A plan holds only for the bytes it
 * was made of.
 */
#include "loader/module1.h"

#include "common/files.h"
#include "common/lines.h"
#include "loader/filereading.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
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

// Expects a value up to U+10FFFF and does not filter surrogates; eachWideCharacter replaces those
// before they get here. U+20AC takes the third branch and gives E2 82 AC.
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

// The bounds must stay those of appendUtf8: the planned size is summed from these lengths and
// appendUtf8 then fills the buffer reserved for it.
std::size_t utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Only 0x80..0x9F needs the table: 0x80 gives U+20AC, while 0xE9 is its own code point, U+00E9.
char32_t windows1252Character(unsigned char b)
{
    return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b};
}

// The caller must make sure that a whole unit lies at `i`; there is no check here.
char32_t unitAt(std::string_view bytes, std::size_t i, const DecodePlan& form)
{
    char32_t u = 0;
    for (unsigned k = 0; k < form.unitSize; ++k) {
        // The most significant byte is taken first, so little-endian units are walked from their
        // last byte: 3C 00 is read as 00, then 3C, and gives 0x3C.
        const auto b =
            static_cast<unsigned char>(bytes[i + (form.littleEndian ? form.unitSize - 1 - k : k)]);
        u = (u << 8) | b;
    }
    return u;
}

// A byte order mark chooses the form, UTF-32's first as UTF-16's is its start;
// without one, the first character other than a blank tells it when it is a
// "<" written in one of them. Unit size 1 when neither.
DecodePlan wideForm(std::string_view bytes)
{
    const auto startsWith = [&](std::string_view mark) {
        return bytes.substr(0, mark.size()) == mark;
    };
    using namespace std::string_view_literals;
    const auto marked = [](unsigned unit, bool little) {
        DecodePlan plan;
        plan.unitSize = unit;
        plan.littleEndian = little;
        // A mark is exactly one unit long in both forms, so the text starts one unit in and the
        // mark never becomes a character.
        plan.start = unit;
        plan.byteOrderMark = true;
        return plan;
    };
    // The sv suffix keeps the NUL bytes in the mark; as a plain C string it would end after FF FE
    // and match UTF-16 as well.
    if (startsWith("\xFF\xFE\0\0"sv))
        return marked(4, true);
    if (startsWith("\0\0\xFE\xFF"sv))
        return marked(4, false);
    if (startsWith("\xFF\xFE"sv))
        return marked(2, true);
    if (startsWith("\xFE\xFF"sv))
        return marked(2, false);
    // Four-byte units come first here too: 3C 00 00 00 would pass as UTF-16 little-endian, a "<"
    // followed by a NUL character.
    for (const auto& [unit, little] :
         {std::pair{4u, true}, std::pair{4u, false}, std::pair{2u, true}, std::pair{2u, false}}) {
        // A new plan for each candidate, so that blanks seen in a form that failed do not mark the
        // next one.
        DecodePlan form;
        form.unitSize = unit;
        form.littleEndian = little;
        for (std::size_t i = 0; i + unit <= bytes.size(); i += unit) {
            const char32_t u = unitAt(bytes, i, form);
            if (u == ' ' || u == '\t' || u == '\r' || u == '\n') {
                form.blanksFirst = true;
                continue;
            }
            if (u == '<')
                return form;
            // The first unit that is not a blank decides: anything but "<" rules this form out.
            break;
        }
    }
    return {};
}

// Calls each(character, replaced) for every character of the wide form's
// units, as decodeWide reads them; `replaced`: U+FFFD stands for bytes.
template <class Each>
void eachWideCharacter(std::string_view bytes, const DecodePlan& form, Each each)
{
    const std::size_t unit = form.unitSize;
    std::size_t i = form.start;
    for (; i + unit <= bytes.size(); i += unit) {
        const char32_t u = unitAt(bytes, i, form);
        // Only UTF-16 pairs surrogates: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. When
        // no low half follows, the high one alone is replaced and the next unit is read on its
        // own.
        if (unit == 2 && u >= 0xD800 && u <= 0xDBFF && i + 2 * unit <= bytes.size()) {
            const char32_t v = unitAt(bytes, i + unit, form);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                each(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00), false);
                // Passes the low half; the loop's own step passes the high one.
                i += unit;
                continue;
            }
        }
        const bool replaced = (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF;
        each(replaced ? char32_t{0xFFFD} : u, replaced);
    }
    // One to three bytes may be left over, and they give a single U+FFFD together.
    if (i < bytes.size())
        each(0xFFFD, true);
}

// The UTF-8 length of a file read byte by byte: ASCII and valid sequences as
// they are, every other byte its Windows-1252 character.
std::size_t mixedTextSize(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (p[i] < 0x80) {
            // ASCII, a byte each: eight at a time while it lasts.
            std::uint64_t w;
            // memcpy because `p + i` need not be aligned for a 64-bit read. The mask tests the top
            // bit of all eight bytes at once, which works in either byte order.
            while (i + sizeof w <= bytes.size() &&
                   (std::memcpy(&w, p + i, sizeof w), (w & 0x8080808080808080u) == 0)) {
                size += sizeof w;
                i += sizeof w;
            }
            for (; i < bytes.size() && p[i] < 0x80; ++i)
                ++size;
            continue;
        }
        const std::size_t n = utf8SequenceLength(bytes, i);
        // Bytes of no valid sequence grow: 0xE9 takes two bytes in UTF-8, and 0x80, the euro sign,
        // three.
        size += n > 0 ? n : utf8Length(windows1252Character(p[i]));
        i += n > 0 ? n : 1;
    }
    return size;
}

// UTF-16 or UTF-32 as UTF-8; an unpaired surrogate, a value past U+10FFFF or
// bytes at the end that make no whole unit become U+FFFD, noted by line, so
// nothing is skipped without a trace.
std::string decodeWide(std::string_view bytes, const DecodePlan& form, TextNotes* notes)
{
    std::string out;
    // The plan counted this same walk, so the text fits without the buffer growing.
    out.reserve(form.textSize);
    std::vector<std::size_t> lines;
    std::size_t lineCount = 0;
    std::size_t line = 1;
    std::size_t lastNoted = 0;
    bool lastWasCr = false;
    eachWideCharacter(bytes, form, [&](char32_t c, bool replaced) {
        if (replaced && line != lastNoted) {
            lastNoted = line;
            if (lines.size() < TextNotes::kListedLines)
                lines.push_back(line);
            ++lineCount;
        }
        // Must come after the note above, so that a replacement is put on the line it stands in.
        // The previous character is handed over so that a line feed after a carriage return can be
        // told from one on its own.
        line += startsLineBreak(c, lastWasCr);
        lastWasCr = c == '\r';
        appendUtf8(out, c);
    });
    if (notes) {
        notes->replacedLines = std::move(lines);
        notes->replacedLineCount = lineCount;
    }
    return out;
}

// "UTF-16 big-endian, as it starts with a NUL byte before "<""
std::string wideReading(const DecodePlan& form)
{
    std::string s = form.unitSize == 2 ? "UTF-16" : "UTF-32";
    s += form.littleEndian ? " little-endian" : " big-endian";
    if (form.byteOrderMark)
        return s + ", as it starts with that form's byte order mark";
    // The NUL bytes are the unit less the one byte that "<" takes.
    const std::string nul = form.unitSize == 2 ? "a NUL byte" : "three NUL bytes";
    if (form.blanksFirst)
        return s + ", as its first character past blanks is \"<\" with " + nul +
               (form.littleEndian ? " after it" : " before it");
    return s + (form.littleEndian ? ", as it starts with \"<\" and " + nul
                                  : ", as it starts with " + nul + " before \"<\"");
}

} // namespace

// An empty path counts as missing without a look at the file system. Whatever kind is not Missing
// passes, so the read that follows can still fail.
bool FileExists(const std::string& path)
{
    return !path.empty() && fileKind(path) != FileKind::Missing;
}

DecodePlan planDecoding(std::string_view bytes)
{
    // The wide forms are tried before UTF-8 because NUL is valid there: "<" in UTF-16, 3C 00,
    // would otherwise pass as two UTF-8 characters.
    DecodePlan plan = wideForm(bytes);
    if (plan.unitSize != 1) {
        eachWideCharacter(bytes, plan,
                          [&plan](char32_t c, bool) { plan.textSize += utf8Length(c); });
        return plan;
    }
    plan.validUtf8 = isValidUtf8(bytes);
    plan.textSize = plan.validUtf8 ? bytes.size() : mixedTextSize(bytes);
    return plan;
}

// What is already taken is the buffer's capacity, not its size, since the whole buffer is
// allocated. A wide plan leaves `validUtf8` false, so its text is counted beside the bytes.
bool claimDecoded(MemoryClaim& claim, const std::string& bytes, const DecodePlan& plan,
                  ListingHolder holder)
{
    return claim.setTo(listingPeak({bytes.size(), plan.textSize, plan.validUtf8}, holder),
                       bytes.capacity());
}

std::string decodeText(std::string bytes, const DecodePlan& plan, TextNotes* notes,
                       Progress& progress)
{
    // Clears what an earlier read left, also for valid UTF-8, which returns without noting
    // anything.
    if (notes)
        *notes = {};
    if (plan.unitSize != 1) {
        if (notes)
            notes->readAs = wideReading(plan);
        return decodeWide(bytes, plan, notes);
    }
    // Returning the parameter moves it, so the text keeps the buffer of the bytes, as the claim
    // assumes.
    if (plan.validUtf8)
        return bytes;

    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::string out;
    out.reserve(plan.textSize);
    bool utf8 = false; // valid UTF-8 beyond ASCII, or a sequence of its shape, seen
    std::vector<std::size_t> lines;
    std::size_t lineCount = 0;
    std::size_t line = 1;
    std::size_t lastNoted = 0;
    // Byte by byte only here, so that is where the bytes decoded are told.
    constexpr std::size_t kProgressBytes = std::size_t{1} << 20;
    std::size_t told = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        // Steps can be longer than one byte, so the distance since the last report is compared
        // rather than a multiple of the interval.
        if (i - told >= kProgressBytes) {
            told = i;
            progress.advance(i, bytes.size(), Progress::Unit::Bytes);
        }
        const unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            // The next byte is looked at so that a carriage return and line feed can be taken as
            // one break.
            line += endsLineBreak(b, i + 1 < bytes.size() && byte(i + 1) == '\n');
            ++i;
            continue;
        }
        const std::size_t n = utf8SequenceLength(bytes, i);
        if (n > 0) {
            out.append(bytes, i, n);
            utf8 = true;
            i += n;
            continue;
        }
        // A forbidden sequence is read byte by byte too, but tells that the
        // file was meant as UTF-8; it holds no line break.
        const std::size_t forbidden = forbiddenUtf8Length(bytes, i);
        utf8 = utf8 || forbidden > 0;
        // A length of 0 still reads one byte, and the step below uses the same maximum, so the
        // loop moves on. A length of 3 gives three characters, one for each byte.
        for (std::size_t k = 0; k < std::max<std::size_t>(forbidden, 1); ++k)
            appendUtf8(out, windows1252Character(byte(i + k)));
        if (line != lastNoted) {
            lastNoted = line;
            if (lines.size() < TextNotes::kListedLines)
                lines.push_back(line);
            ++lineCount;
        }
        i += std::max<std::size_t>(forbidden, 1);
    }
    // At least one byte here was not UTF-8. With UTF-8 elsewhere in the file the lines are the
    // exceptions worth listing; without it they would be every line with a byte past ASCII, so one
    // note for the file replaces them.
    if (notes && utf8) {
        notes->windows1252Lines = std::move(lines);
        notes->windows1252LineCount = lineCount;
    } else if (notes) {
        notes->windows1252 = true;
        notes->readAs = "Windows-1252, as its bytes are not UTF-8";
    }
    return out;
}

// An empty result means a failure or an empty file; `notes->read` tells them apart.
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
    // Given back on every return, by its destructor; from then on the returned text counts as
    // memory in use.
    MemoryClaim claim;
    if (!readWholeListing(path, ListingSource::File, bytes, error, claim, ListingHolder::Window)) {
        prompts.message(Prompts::Icon::Stop, kErrorTitle,
                        "Error " + std::to_string(error.number) + "\r\n" + error.description);
        return {};
    }
    progress.advance(bytes.size(), bytes.size(), Progress::Unit::Bytes);
    // Kept because `bytes` is moved from before the last use of `noMemory`.
    const std::size_t size = bytes.size();
    const auto noMemory = [&] {
        prompts.message(Prompts::Icon::Stop, kErrorTitle,
                        "Error " + std::to_string(ENOMEM) + "\r\n" + noMemoryDescription(size));
        return std::string();
    };
    const DecodePlan plan = planDecoding(bytes);
    if (!claimDecoded(claim, bytes, plan, ListingHolder::Window))
        return noMemory();
    // A claim is a count and allocates nothing, so the allocation can still fail after it was
    // granted.
    try {
        std::string text = decodeText(std::move(bytes), plan, notes, progress);
        if (notes)
            notes->read = true;
        return text;
    } catch (const std::bad_alloc&) {
        return noMemory();
    }
}

} // namespace patchsheet

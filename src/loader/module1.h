#pragma once

#include "common/progress.h"
#include "common/prompts.h"
#include "common/utf8.h" // isValidUtf8, which the decoding applies first
#include "loader/memory.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patchsheet {

// True when the file at `path` can be sized; never shows a message.
bool FileExists(const std::string& path);

// What the decoding noticed: the lines where bytes that are not UTF-8 were
// read as Windows-1252 in a file written as UTF-8 (it holds valid multi-byte
// UTF-8, or sequences of UTF-8's shape that UTF-8 forbids), the lines where a
// UTF-16 or UTF-32 file's bytes gave U+FFFD, and how the file was read.
struct TextNotes {
    static constexpr std::size_t kListedLines = 1000; // further lines are counted only

    std::vector<std::size_t> windows1252Lines; // 1-based, ascending, the first kListedLines
    std::size_t windows1252LineCount = 0;
    std::vector<std::size_t> replacedLines; // the same for U+FFFD
    std::size_t replacedLineCount = 0;
    // ReadTextFile read the file, even an empty one: no message was shown.
    bool read = false;
    // How the file was read when not as UTF-8, and why, to end a sentence
    // with "it was read as …": "UTF-16 big-endian, as it starts with a NUL
    // byte before "<"". Empty for UTF-8.
    std::string readAs;
    // The whole file was read as Windows-1252, having nothing of UTF-8 in it.
    bool windows1252 = false;
};

// Told when a listing was read as Windows-1252; it changes nothing else.
inline constexpr std::string_view kReadAsWindows1252 = "The listing was read as Windows-1252.";

// What decoding `bytes` will give, known before it is done: the form it is
// read in and the size of the text it gives.
struct DecodePlan {
    unsigned unitSize = 1; // 1: UTF-8 or Windows-1252; 2: UTF-16; 4: UTF-32
    bool littleEndian = false;
    std::size_t start = 0; // past the byte order mark
    bool byteOrderMark = false;
    bool blanksFirst = false; // blanks came before the "<" that chose the form
    bool validUtf8 = false;   // the text is the bytes as they are
    std::size_t textSize = 0; // bytes of UTF-8 the text takes
};
DecodePlan planDecoding(std::string_view bytes);

// Sets `claim`, made for the read of `bytes`, to what their text takes as
// `plan` decodes it while `holder` holds it; false when that is not free.
bool claimDecoded(MemoryClaim& claim, const std::string& bytes, const DecodePlan& plan,
                  ListingHolder holder);

// The whole file at `path` as text, or an empty text after telling the user
// through `prompts` why it could not be read.
//
// A file that starts with a UTF-32 or UTF-16 byte order mark (either order),
// or whose first character other than a blank is "<" written in UTF-32 or
// UTF-16, is read in that form; any other file is read as UTF-8 where its
// bytes form UTF-8, and as one Windows-1252 character per byte where they do
// not (noted by line when the file also holds UTF-8 beyond ASCII or
// sequences that have UTF-8's shape, else noted once for the file). An XML declaration's encoding
// is not consulted. Nothing else is done to the text. `notes`, when given, receives what the
// decoding noticed; `progress` hears the bytes read and decoded.
std::string ReadTextFile(const std::string& path, Prompts& prompts, TextNotes* notes = nullptr,
                         Progress& progress = noProgress());

// The decoding ReadTextFile applies to the bytes it read, as `plan` (made
// of these bytes) says.
std::string decodeText(std::string bytes, const DecodePlan& plan, TextNotes* notes = nullptr,
                       Progress& progress = noProgress());
inline std::string decodeText(std::string bytes, TextNotes* notes = nullptr,
                              Progress& progress = noProgress())
{
    const DecodePlan plan = planDecoding(bytes);
    return decodeText(std::move(bytes), plan, notes, progress);
}

} // namespace patchsheet

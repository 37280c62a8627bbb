#pragma once

#include "common/progress.h"
#include "common/prompts.h"
#include "common/utf8.h" // isValidUtf8, which the decoding applies first

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet {

// True when the file at `path` can be sized; never shows a message.
bool FileExists(const std::string& path);

// What the decoding noticed: the lines where bytes that are not UTF-8 were
// read as Windows-1252 in a file that also holds valid multi-byte UTF-8, and
// the lines where a UTF-16 or UTF-32 file's bytes gave U+FFFD.
struct TextNotes {
    static constexpr std::size_t kListedLines = 1000; // further lines are counted only

    std::vector<std::size_t> windows1252Lines; // 1-based, ascending, the first kListedLines
    std::size_t windows1252LineCount = 0;
    std::vector<std::size_t> replacedLines; // the same for U+FFFD
    std::size_t replacedLineCount = 0;
    // ReadTextFile read the file, even an empty one: no message was shown.
    bool read = false;
};

// The whole file at `path` as text, or an empty text after telling the user
// through `prompts` why it could not be read.
//
// A file that starts with a UTF-32 or UTF-16 byte order mark (either order),
// or whose first character other than a blank is "<" written in UTF-32 or
// UTF-16, is read in that form; any other file is read as UTF-8 where its
// bytes form UTF-8, and as one Windows-1252 character per byte where they do
// not. An XML declaration's encoding is not consulted. Nothing else is done
// to the text. `notes`, when given, receives what the decoding noticed;
// `progress` hears the bytes read and decoded.
std::string ReadTextFile(const std::string& path, Prompts& prompts, TextNotes* notes = nullptr,
                         Progress& progress = noProgress());

// The decoding ReadTextFile applies to the bytes it read.
std::string decodeText(std::string bytes, TextNotes* notes = nullptr,
                       Progress& progress = noProgress());

} // namespace patchsheet

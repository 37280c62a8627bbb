#pragma once

#include "prompts.h"

#include <string>
#include <string_view>

namespace patchsheet {

// True when the file at `path` can be sized; never shows a message.
bool FileExists(const std::string& path);

// The whole file at `path` as text, or an empty text after telling the user
// through `prompts` why it could not be read.
//
// A file that is valid UTF-8 is taken as UTF-8; any other file gives one
// character per byte through Windows-1252. Nothing else is done to the text.
std::string ReadTextFile(const std::string& path, Prompts& prompts);

// The decoding ReadTextFile applies to the bytes it read.
std::string decodeText(std::string bytes);

} // namespace patchsheet

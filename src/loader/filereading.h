#pragma once

#include "loader/memory.h"

#include <string>

// The one whole-listing read, for LoadText and for the converter: a file as
// fast as the page cache gives it, a pipe as it comes, each only when the
// memory it will take is there.
namespace patchsheet {

// Where a listing may come from.
enum class ListingSource {
    File,         // a regular file only: the window, which must not hang on a pipe
    FileOrPipe,   // a FIFO too, read until its writer ends it
    StandardInput // the process's standard input, whatever it is; `path` is not opened
};

// Why a read failed, for each program to say in its own words: what kind of
// failure, an errno value, and a description in the window's words.
struct ReadError {
    enum class Kind { Open, Folder, NotRegular, NoMemory, Read };

    Kind kind = Kind::Read;
    int number = 0;
    std::string description;
};

// Reads the whole listing into `bytes`, or says why not in `error`. Before a
// file is read, the memory it takes at its peak while `holder` holds it, were
// it UTF-8, is claimed; a pipe's claim grows as it is read. The claim stays in
// `claim` for the caller to set to the text's own size once it is known, to
// hold while it works on the listing, and to give back.
bool readWholeListing(const std::string& path, ListingSource source, std::string& bytes,
                      ReadError& error, MemoryClaim& claim,
                      ListingHolder holder = ListingHolder::Converter);

// The window's description of a listing of `size` bytes too big to hold.
std::string noMemoryDescription(std::uint64_t size);

} // namespace patchsheet

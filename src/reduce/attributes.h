#pragma once

// A patch element's start tag as XML reads it, beside the fixed fragments:
// the references in its values and what its markup between values holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::reduction {

// What a "&" in a value starts.
struct Reference {
    enum class Kind {
        Character, // one of XML's own references, or a character reference to an allowed character
        Unknown,   // "&name;" of a name XML does not define: kept as written
        Forbidden, // "&#N;" of a character XML does not allow: kept as written
        Bare,      // a "&" that starts no reference: kept as written
    };
    Kind kind = Kind::Bare;
    std::size_t length = 1; // of the reference as written, from its "&"
    char utf8[4] = {};      // Character: what it stands for
    std::size_t utf8Size = 0;
};

// The reference that starts at `p` (a "&"), in a text that ends at `end`.
// No reference crosses a quote or a line break, so the value's end needs no
// bound of its own.
Reference readReference(const char* p, const char* end);

// A word or "/" that a run of markup holds without a value, by its offset in the run.
struct Skipped {
    std::size_t at = 0;
    std::size_t size = 0;
};

// Reads a run of a patch element's markup between values (the first one
// starting with "<Patch", the closing one ending in ">"): blanks stay, names
// followed by "=" go, "=" cuts, a value written without quotes right after
// its "=" stays. Any other word, or a "/" that does not close the tag, is
// taken out with the blanks after it and listed in `skipped`, but for a word
// the text ends in (`atEnd`: the tag is cut off there), which is only taken
// out. Appends what stays to `out`.
void readRun(std::string_view raw, bool first, bool atEnd, std::string& out,
             std::vector<Skipped>& skipped);

} // namespace patchsheet::reduction

#pragma once

// A patch element's values as XML reads them: the references in them.

#include <cstddef>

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

} // namespace patchsheet::reduction

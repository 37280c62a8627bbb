#pragma once

#include "entrylist.h"

#include <cstddef>
#include <string_view>

namespace patchsheet {

struct ReduceResult {
    std::size_t added = 0;   // entries appended by this call
    bool incomplete = false; // the text ended inside a patch element; that element was left out
};

// Reduces a patch-state listing to one entry per patch element (its first
// attribute value paired with its fourth) and appends them to `entries`.
//
// The reduction deletes fixed markup fragments, cuts the rest at "=" and walks
// the pieces in groups of five. Markup is only ever recognised outside
// double-quoted values, so a value passes through whole, whatever it holds.
ReduceResult reducePatchStates(std::string_view text, EntryList& entries);

} // namespace patchsheet

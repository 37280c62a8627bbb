#pragma once

#include "listinggenerator.h"
#include "reduce/reducer.h"

#include <map>

namespace patchsheet::bench {

// The entries of the generated listing of `patches` patches, reduced once a
// run and kept, so that a benchmark of what comes after Parse times only that.
inline const EntryList& listedEntries(std::size_t patches)
{
    static std::map<std::size_t, EntryList> cache;
    auto it = cache.find(patches);
    if (it == cache.end()) {
        EntryList entries;
        reducePatchStates(ListingGenerator::listing(patches), entries);
        it = cache.emplace(patches, std::move(entries)).first;
    }
    return it->second;
}

} // namespace patchsheet::bench

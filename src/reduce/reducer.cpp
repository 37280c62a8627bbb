#include "reduce/reducer.h"

#include "common/parallel.h"
#include "reduce/pass.h"

#include <algorithm>

namespace patchsheet {

ReduceReport reducePatchStates(std::string_view text, EntryList& entries, Progress& progress,
                               TextAfter after, const Reading& reading)
{
    const unsigned cores = usableCores(kEveryCore);
    if (text.size() < kRangesFrom || cores < 2)
        return reduceInOnePass(text, entries, progress, reading);
    // A few ranges a thread, taken in turn: a thread that starts late or runs
    // on a busy core leaves its share to the others.
    constexpr std::size_t kRangesPerThread = 4;
    constexpr std::size_t kLeastRange = std::size_t{1} << 20;
    const std::size_t rangeSize =
        std::max(kLeastRange, text.size() / (std::size_t{cores} * kRangesPerThread) + 1);
    return reduceInRanges(text, entries, rangeSize, cores, progress, after, reading);
}

ReduceReport reduceInOnePass(std::string_view text, EntryList& entries, Progress& progress,
                             const Reading& reading)
{
    if (reading.columns)
        entries.setRowCells(reading.columns->size());
    // The pieces are parts of the text, so they never hold more characters than
    // it; an element with its five attributes takes well over 64 bytes. Room
    // for that much, reserved at once, is never copied while the list grows
    // (only the room used is ever mapped in).
    entries.reserve(text.size() / 64, text.size());
    return reduction::reduceWhole(text, entries, progress, reading);
}

} // namespace patchsheet

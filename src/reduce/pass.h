#pragma once

// The pass over the text: tags, unread constructs and the text between them,
// each patch element's start tag handed to the element walk, a text without
// elements to the old walk, and what was off to the findings. Its loop is in
// textpass.h, its tags in tagpass.h, its values in valuepass.h.

#include "common/progress.h"
#include "entries/entrylist.h"
#include "reduce/ranges.h"
#include "reduce/reducer.h"

#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

namespace patchsheet::reduction {

// The whole text from its start, on this thread; `progress` is told directly.
ReduceReport reduceWhole(std::string_view text, EntryList& entries, Progress& progress,
                         const Reading& reading);

// What one range's pass gave.
struct RangeResult {
    ReduceReport report;        // lines counted from the range's start
    std::size_t lastRange = 0;  // the last range it went through (the stop rule)
    std::size_t lineBreaks = 0; // in the text it went through
};

// The range `start` of those `bounds` cut, and as many after it as the stop
// rule calls for. `done` hears the bytes passed now and then, and so does
// `progress`, when given, with the sum all ranges have told.
RangeResult reduceRange(std::string_view text, EntryList& entries,
                        const std::vector<std::size_t>& bounds, const RangeStart& start,
                        std::atomic<std::size_t>& done, Progress* progress, const Reading& reading);

// What a pass is given: reduceRange's arguments, `done` null for the one pass.
struct PassInput {
    std::string_view text;
    EntryList& entries;
    const std::vector<std::size_t>& bounds;
    const RangeStart& start;
    Progress* progress;
    std::atomic<std::size_t>* done;
    const Reading& reading;
};

// The pass with the byte scans of a kernel (scan.h), the default one or
// the one whose walk hears the attributes' names (walker.h), each built in a
// translation unit of its own: GCC's inliner limits how much a unit may
// grow, and with all four in one it left calls that run for every element
// of the default pass out of line.
RangeResult scalarPass(const PassInput& in);
RangeResult scalarNamesPass(const PassInput& in);
RangeResult sse2Pass(const PassInput& in);
RangeResult sse2NamesPass(const PassInput& in);

} // namespace patchsheet::reduction

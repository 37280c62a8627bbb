#pragma once

// The text reduced in ranges on several threads at once: where it is cut,
// what a range assumes at its start, where its pass stops, which ranges'
// results make the whole, and how they are joined.
//
// The condition all of it rests on: every state of the pass that crosses a
// range's start is scoped to a line, a tag, a construct or a patch element's
// content. A value ends at its quote (which may be lines on, but never past
// the next "<") or its line's end, so it lies inside its tag; a tag ends at
// its ">" (or the next "<"), a construct at its close, an element's content
// at its end tag or the next element; what is told once a line (skipped
// text, quoted "<Patch", references and words kept or skipped) starts over
// after a line break, and ranges start right after one. So a range reduced as
// if it started outside every tag, construct and element's content, after
// the first element, gives what the one pass gives there, whenever the range
// before it ends outside them, after the first element. Where that fails (a
// range ends inside a tag, a value across lines, a comment, a DOCTYPE's
// literal, an element's content, or ahead of the first element), the range's
// pass does not stop at its end but goes on through the next range itself,
// and the next range's own result is not used.

#include "common/progress.h"
#include "entries/entrylist.h"
#include "reduce/reducer.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace patchsheet::reduction {

// Where the ranges of about `size` bytes start; the last bound is the text's end.
std::vector<std::size_t> cutRanges(std::string_view text, std::size_t size);

// What a range's pass assumes at its start.
struct RangeStart {
    std::size_t range = 0; // range k runs from bounds[k] to bounds[k + 1]
    std::size_t from = 0;  // its first byte
    // Outside every tag, construct and element's content, after the first
    // element: every range but the first, by the condition above. The first
    // starts as the text does.
    bool afterFirstElement = false;

    static RangeStart of(const std::vector<std::size_t>& bounds, std::size_t range)
    {
        return RangeStart{range, bounds[range], range > 0};
    }
};

// The stop rule: a pass that reaches the end of the range it is in stops
// there only at the text's end, or when it is exactly there after the first
// element and outside an element's content, where the next range starts as
// it assumed; else it goes on through the next range.
class RangeLimit {
public:
    RangeLimit(const std::vector<std::size_t>& bounds, std::size_t range)
        : m_bounds(bounds), m_range(range)
    {}

    // The end of the range the pass is in.
    std::size_t end() const { return m_bounds[m_range + 1]; }
    // The pass is at `at`, at or past end(), `asAssumed` when it is as a
    // range's start assumes: true when it stops; false when it goes on.
    bool stopsAt(std::size_t at, bool asAssumed)
    {
        if (end() == m_bounds.back() || (at == end() && asAssumed))
            return true;
        ++m_range;
        return false;
    }
    // The last range the pass went through.
    std::size_t range() const { return m_range; }

private:
    const std::vector<std::size_t>& m_bounds;
    std::size_t m_range;
};

// The order in which the ranges are reduced, for a test: one after another on
// the calling thread in `order` (each range once), instead of taken in turn
// by the threads. The result is the same; the text's give-back sees the
// ranges end in that order.
ReduceReport reduceInRangesInOrder(std::string_view text, EntryList& entries, std::size_t rangeSize,
                                   const std::vector<std::size_t>& order,
                                   TextAfter after = TextAfter::Kept);

} // namespace patchsheet::reduction

/*
 * Chooses at run time between the builds of the pass, and runs the chosen one either over the
 * whole text or over one range of several.
 */
#include "reduce/pass.h"

#include "reduce/scan.h"

namespace patchsheet::reduction {
namespace {

// The pass built for the active kernel's stops and for the reading.
RangeResult runPass(const PassInput& in)
{
    // Asking for columns also needs the names, even when `names` itself is not set.
    const bool names = in.reading.columns != nullptr || in.reading.names;
#if defined(__SSE2__)
    if (activeScanKernel() != ScanKernel::Scalar)
        return names ? sse2NamesPass(in) : sse2Pass(in);
#endif
    return names ? scalarNamesPass(in) : scalarPass(in);
}

} // namespace

ReduceReport reduceWhole(std::string_view text, EntryList& entries, Progress& progress,
                         const Reading& reading)
{
    // Two bounds make a single range. PassInput keeps only a reference, so the vector must outlive
    // the call.
    const std::vector<std::size_t> wholeText{0, text.size()};
    return runPass({text, entries, wholeText, RangeStart{}, &progress, nullptr, reading}).report;
}

RangeResult reduceRange(std::string_view text, EntryList& entries,
                        const std::vector<std::size_t>& bounds, const RangeStart& start,
                        std::atomic<std::size_t>& done, Progress* progress, const Reading& reading)
{
    return runPass({text, entries, bounds, start, progress, &done, reading});
}

} // namespace patchsheet::reduction

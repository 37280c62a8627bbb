// The reduction alone, over generated listings, in bytes of listing per second.

#include "listinggenerator.h"
#include "reduce/reducer.h"

#include <benchmark/benchmark.h>
#include <map>

namespace {

// Google Benchmark may call a benchmark function several times while it settles the iteration
// count, so each size is generated once and kept until exit. References into a std::map survive
// later insertions, so one handed out earlier stays valid.
const std::string& listingOf(std::size_t patches)
{
    static std::map<std::size_t, std::string> cache;
    auto it = cache.find(patches);
    if (it == cache.end())
        it = cache.emplace(patches, patchsheet::bench::ListingGenerator::listing(patches)).first;
    return it->second;
}

void BM_Reduce(benchmark::State& state)
{
    const std::string& text = listingOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // A new list for each iteration, so the reduction starts from empty and the cost of
        // allocating and freeing the entries is part of the figure.
        patchsheet::EntryList entries;
        const patchsheet::ReduceReport result = patchsheet::reducePatchStates(text, entries);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["listing_MB"] = static_cast<double>(text.size()) / 1e6;
}
// Rates go by wall clock: the default CPU time covers just the thread that runs the benchmark and
// would miss work done on others.
BENCHMARK(BM_Reduce)
    ->Arg(6'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The one pass on this thread, whatever the text's length.
void BM_ReduceOnePass(benchmark::State& state)
{
    const std::string& text = listingOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        patchsheet::EntryList entries;
        benchmark::DoNotOptimize(patchsheet::reduceInOnePass(text, entries));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Wall clock here too, so that the figure compares directly with the threaded ones.
BENCHMARK(BM_ReduceOnePass)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ranges on (range(1)) threads, four ranges a thread as Parse cuts them:
// the 1M listing on two cores and on every core.
void BM_ReduceInRanges(benchmark::State& state)
{
    const std::string& text = listingOf(static_cast<std::size_t>(state.range(0)));
    const auto threads = static_cast<unsigned>(state.range(1));
    for (auto _ : state) {
        patchsheet::EntryList entries;
        // Widening `threads` first makes the product a size_t. The added 1 rounds the range size
        // up, so the leftover bytes of the division make no extra range, and keeps it above zero:
        // 1,000,003 bytes on 2 threads give 1,000,003 / 8 + 1 = 125,001, and eight of those cover
        // the text.
        benchmark::DoNotOptimize(patchsheet::reduceInRanges(
            text, entries, text.size() / (std::size_t{threads} * 4) + 1, threads));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReduceInRanges)
    ->Args({1'000'000, 2})
    ->Args({1'000'000, 4})
    ->Args({1'000'000, 8})
    ->Args({1'000'000, 15})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

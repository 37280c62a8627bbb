// LoadText's read of a listing from the page cache (the file written just
// before, so it is in memory), decoding included, in bytes of listing per second.

#include "listinggenerator.h"
#include "loader/module1.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class SilentPrompts : public patchsheet::Prompts {
public:
    void message(Icon, std::string_view, std::string_view text) override
    {
        std::fprintf(stderr, "BM_LoadText: %.*s\n", static_cast<int>(text.size()), text.data());
        std::abort();
    }
    bool askYesNo(std::string_view, std::string_view) override { return false; }
    std::optional<std::string> askSaveFileName(std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
};

// A listing of `patches` in a file on a RAM disk where there is one.
std::string listingFile(std::size_t patches)
{
    const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string path = std::string(folder) + "/patchsheet-loadbench-" + std::to_string(::getpid()) +
                       "-" + std::to_string(patches) + ".xml";
    const std::string text = patchsheet::bench::ListingGenerator::listing(patches);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        std::abort();
    return path;
}

void BM_LoadText(benchmark::State& state)
{
    const std::string path = listingFile(static_cast<std::size_t>(state.range(0)));
    SilentPrompts prompts;
    std::size_t bytes = 0;
    for (auto _ : state) {
        patchsheet::TextNotes notes;
        const std::string text = patchsheet::ReadTextFile(path, prompts, &notes);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["listing_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_LoadText)->Arg(6'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

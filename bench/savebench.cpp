// The .xlsx save's own steps, on the entries laid out as the writers take
// them: the check of every cell before a save, and the writing of the file.
// BM_Save (spreadsheetbench.cpp) times the same save through the built-in
// application's close.

#include "listedentries.h"
#include "sheetfile/cellcheck.h"
#include "sheetfile/entrysheets.h"
#include "sheetfile/sheetwriter.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

using namespace patchsheet;
using namespace patchsheet::sheetfile;

void BM_CheckCells(benchmark::State& state)
{
    const EntryList& entries = bench::listedEntries(static_cast<std::size_t>(state.range(0)));
    const EntrySheets sheets(entries);
    for (auto _ : state) {
        const CellFindings findings = checkCells(sheets, FileFormat::Xlsx);
        if (!findings.empty())
            state.SkipWithError("a generated cell does not fit");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}
BENCHMARK(BM_CheckCells)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The file goes to $TMPDIR: on a tmpfs the figure leaves the disk out.
void BM_SaveXlsxFile(benchmark::State& state)
{
    const EntryList& entries = bench::listedEntries(static_cast<std::size_t>(state.range(0)));
    const EntrySheets sheets(entries);
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/saved.xlsx";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        std::string error;
        if (!writeWorkbookFile(sheets, path, FileFormat::Xlsx, error))
            state.SkipWithError(error.c_str());
    }
    struct stat st {};
    ::stat(path.c_str(), &st);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
    state.counters["file_MB"] = static_cast<double>(st.st_size) / 1e6;
}
BENCHMARK(BM_SaveXlsxFile)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

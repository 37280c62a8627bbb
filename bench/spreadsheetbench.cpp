// The built-in spreadsheet application: the export of the entries (rows per
// second) and the save in each format.

#include "listedentries.h"
#include "spreadsheet/builtin/builtinapplication.h"
#include "spreadsheet/export.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace patchsheet;
using namespace patchsheet::spreadsheet;

// Answers No to every question and cancels every Save As: nothing but the
// saves a benchmark asks for is written.
class DecliningPrompts : public Prompts {
public:
    void message(Icon, std::string_view title, std::string_view text) override
    {
        // A string_view need not end in a NUL, so the length goes along as the precision, which
        // printf takes as an int.
        std::fprintf(stderr, "message \"%.*s\": %.*s\n", static_cast<int>(title.size()),
                     title.data(), static_cast<int>(text.size()), text.data());
    }
    bool askYesNo(std::string_view, std::string_view) override { return false; }
    std::optional<std::string> askSaveFileName(std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
};

// A running application holding one workbook with the entries exported.
struct Exported {
    // Declared before app because members are initialised in this order and app is made with a
    // reference to the prompts. Destruction runs backwards, so the prompts also outlive the
    // application and the book.
    DecliningPrompts prompts;
    std::shared_ptr<Application> app;
    std::shared_ptr<Workbook> book;

    explicit Exported(const EntryList& entries) : app(makeBuiltinApplication(prompts))
    {
        app->setVisible(false);
        exportEntries(*app, book, entries);
    }
    // Runs before the members are destroyed, so the application quits while the book and the
    // prompts still exist.
    ~Exported() { app->Quit(); }
};

void BM_Export(benchmark::State& state)
{
    const EntryList& entries = bench::listedEntries(static_cast<std::size_t>(state.range(0)));
    DecliningPrompts prompts;
    for (auto _ : state) {
        // Starting the application and hiding its window stay out of the time; only the export is
        // measured.
        state.PauseTiming();
        auto app = makeBuiltinApplication(prompts);
        app->setVisible(false);
        std::shared_ptr<Workbook> book;
        state.ResumeTiming();

        const ExportResult result = exportEntries(*app, book, entries);
        benchmark::DoNotOptimize(result);

        state.PauseTiming();
        // Our hold on the book goes first, then the application is told to quit and released, all
        // with the clock stopped.
        book.reset();
        app->Quit();
        app.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
    state.counters["rows"] = static_cast<double>(entries.size());
}
// A fixed count spares the library's trial runs, each of which would start applications and export
// the rows again.
BENCHMARK(BM_Export)
    ->Arg(6'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The path's extension is all that differs between the registered formats; Close gets no other
// word of which one to write.
void BM_Save(benchmark::State& state, const char* extension)
{
    const EntryList& entries = bench::listedEntries(static_cast<std::size_t>(state.range(0)));
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/saved" + extension;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, later iterations would time replacing a file and the first one creating
        // it.
        std::remove(path.c_str());
        // Closing uses up the book, so each iteration exports a new one, untimed.
        auto exported = std::make_unique<Exported>(entries);
        state.ResumeTiming();

        const CloseResult result = exported->book->Close(true, path);

        state.PauseTiming();
        if (!result.saved)
            state.SkipWithError("the workbook was not saved");
        exported.reset();
        // Seeking to the end gives the file's size. The counter after the loop therefore shows the
        // last file that could be opened, or 0 if none could.
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fseek(f, 0, SEEK_END);
            bytes = std::ftell(f);
            std::fclose(f);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
// The listing sizes of a day, a large estate and a whole one, saved twice each.
void saveSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(6'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
}
// The second argument only names the case in the report; the third is passed on as the extension.
BENCHMARK_CAPTURE(BM_Save, xlsx, ".xlsx")->Apply(saveSizes);
BENCHMARK_CAPTURE(BM_Save, xml2003, ".xml")->Apply(saveSizes);
BENCHMARK_CAPTURE(BM_Save, csv, ".csv")->Apply(saveSizes);

// The sheet grid of the shown spreadsheet window.
QAbstractItemView* shownGrid()
{
    // Qt lists hidden top-level widgets as well, so these are passed over. The search goes through
    // all descendants of a window, and the caller must be ready for null when no visible window
    // holds an item view.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (auto* grid = top->findChild<QAbstractItemView*>())
            return grid;
    }
    return nullptr;
}

// Bringing the window with the exported rows into view and painting it.
void BM_GridShow(benchmark::State& state)
{
    // The rows are exported once, before the loop, so that cost is not in the figure.
    Exported exported(bench::listedEntries(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        exported.app->setVisible(true);
        // Handles the events that showing the window has posted before the grid is looked for.
        QApplication::processEvents();
        QAbstractItemView* grid = shownGrid();
        if (!grid) {
            state.SkipWithError("no grid is shown");
            // SkipWithError only marks the run as failed; a range-for loop over the state has to
            // be left by hand.
            break;
        }
        // Grabbing renders the whole window into a pixmap, so the painting is done and timed even
        // on a platform without a screen.
        benchmark::DoNotOptimize(grid->window()->grab());

        state.PauseTiming();
        // Hidden again off the clock, so the next iteration starts from a window that is not
        // shown.
        exported.app->setVisible(false);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridShow)->Arg(6'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// One scroll step to anywhere in the sheet, painted: what a drag of the
// scroll bar costs per frame.
void BM_GridScroll(benchmark::State& state)
{
    Exported exported(bench::listedEntries(static_cast<std::size_t>(state.range(0))));
    exported.app->setVisible(true);
    QApplication::processEvents();
    QAbstractItemView* grid = shownGrid();
    if (!grid) {
        state.SkipWithError("no grid is shown");
        return;
    }
    QScrollBar* bar = grid->verticalScrollBar();
    std::uint64_t step = 0;
    for (auto _ : state) {
        // A linear congruential step that wraps at 64 bits. It starts from 0 in each run, so the
        // same positions come in the same order and runs can be compared.
        step = step * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat after short periods, so the top 31 are used. The
        // remainder by maximum + 1 reaches both ends of the bar: with a maximum of 99 it gives 0
        // to 99.
        bar->setValue(
            static_cast<int>((step >> 33) % static_cast<std::uint64_t>(bar->maximum() + 1)));
        // The viewport alone, without headers and scroll bars, is what is painted here for each
        // step.
        benchmark::DoNotOptimize(grid->viewport()->grab());
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_GridScroll)->Arg(6'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

#include "spreadsheet/export.h"

#include "common/parallel.h"
#include "sheetfile/sheetlayout.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

namespace patchsheet::spreadsheet {
namespace {

// The rows handed to a sheet in one call: the sheet is looked up afresh for
// each block, as the application may have lost it meanwhile.
constexpr std::size_t kBlockRows = 16'384;

// A block's entries, all on one sheet.
struct Block {
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t sheet = 0;
    std::int64_t row = 0; // of the first entry, on its sheet
};

std::vector<Block> blocksOf(std::size_t n, std::int64_t rowsPerSheet)
{
    const auto rows = static_cast<std::size_t>(sheetfile::rowsOnASheet(rowsPerSheet));
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < n;) {
        const sheetfile::SheetPlace place = sheetfile::placeOf(i, rowsPerSheet);
        // A block never runs past the sheet's last row.
        const std::size_t count =
            std::min({kBlockRows, n - i, rows - static_cast<std::size_t>(place.row - 1)});
        blocks.push_back({i, count, place.sheet, place.row});
        i += count;
    }
    return blocks;
}

// The texts of `count` entries from `first`: left and right piece of each in turn.
void entryTexts(const EntryList& List1, std::size_t first, std::size_t count, std::string_view* out)
{
    for (std::size_t k = first; k < first + count; ++k) {
        const Entry entry = List1[k];
        // Built from their parts, not copied whole: a copy of the entry
        // went through the stack, and reading it back stalled on every one.
        *out++ = std::string_view(entry.left.data(), entry.left.size());
        *out++ = std::string_view(entry.right.data(), entry.right.size());
    }
}

// Whether the workbook's application has ended. A failed call can come a
// moment before the end is seen: the program that started the application,
// the one watched, notices its end only after the workbook's calls fail.
bool applicationEnded(const Workbook& book)
{
    constexpr auto kGrace = std::chrono::seconds(2);
    const auto until = std::chrono::steady_clock::now() + kGrace;
    while (!book.isLost()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

ExportResult exportEntries(Application& xlApp, std::shared_ptr<Workbook>& xlBook,
                           const EntryList& List1, const ExportOptions& options, Progress& progress)
{
    ExportResult result;
    xlBook = xlApp.Workbooks().Add();
    if (!xlBook) {
        result.noWorkbook = true;
        result.notWritten = List1.size();
        return result;
    }
    xlApp.setVisible(true);

    const std::size_t n = List1.size();
    const std::vector<Block> blocks = blocksOf(n, options.rowsPerSheet);
    if (blocks.empty())
        return result;
    // The workbook may refer to the entries' texts rather than copy them.
    const std::shared_ptr<const void> keeper = List1.keeper();
    std::shared_ptr<Worksheet> sheet = xlBook->Sheets().Item(sheetfile::sheetName(0));

    // A sheet that lays out its rows gets every block laid out at once, on
    // every core, while this thread takes its share; the blocks then go in on
    // this thread, in order, as they would have one by one.
    std::vector<std::unique_ptr<Worksheet::RowBlock>> laidOut(blocks.size());
    if (sheet && sheet->laysOutRows()) {
        const Worksheet& layout = *sheet;
        forEachIndex(blocks.size(), usableCores(kWriterThreads), [&](std::size_t j) {
            const std::size_t first = blocks[j].first;
            laidOut[j] = layout.layOutRows(
                blocks[j].row, 2, static_cast<std::int64_t>(blocks[j].count),
                [&](std::int64_t row, std::int64_t count, std::string_view* out) {
                    entryTexts(List1, first + static_cast<std::size_t>(row),
                               static_cast<std::size_t>(count), out);
                },
                keeper);
        });
    }

    std::vector<std::string_view> texts;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        const Block& block = blocks[j];
        const std::string sheetName = sheetfile::sheetName(block.sheet);
        if (block.row == 1 && block.sheet > 0 && !xlBook->Sheets().Add(sheetName)) {
            result.sheetNotAdded = true;
            result.sheet = sheetName;
            break;
        }
        const std::size_t end = block.first + block.count;
        for (std::size_t k = (block.first + kProgressRows - 1) / kProgressRows * kProgressRows;
             k < end; k += kProgressRows) {
            if (k > 0)
                progress.advance(k, n, Progress::Unit::Rows);
        }
        if (j > 0)
            sheet = xlBook->Sheets().Item(sheetName);
        bool taken = false;
        if (sheet && laidOut[j]) {
            taken = sheet->putRows(std::move(laidOut[j]));
        } else if (sheet) {
            texts.resize(2 * block.count);
            entryTexts(List1, block.first, block.count, texts.data());
            taken = sheet->setRows(block.row, 2, texts, keeper);
        }
        if (!taken) {
            result.noSheet = true;
            result.sheet = sheetName;
            break;
        }
        result.written += block.count;
    }
    result.applicationEnded = (result.noSheet || result.sheetNotAdded) && applicationEnded(*xlBook);
    result.notWritten = n - result.written;
    return result;
}

} // namespace patchsheet::spreadsheet

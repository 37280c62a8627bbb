#pragma once

// The one place where the converter meets the rest of patchsheet: the
// loader's decoding, the reduction and the sheet writers. A listing goes
//   path or bytes -> decoded text -> entries and findings -> rows on sheets -> file
// exactly as the window's LoadText, Parse, Export and save take it.

#include "entries/entrylist.h"
#include "loader/memory.h"
#include "loader/module1.h"
#include "reduce/parsereport.h"
#include "reduce/reducer.h"
#include "sheetfile/entrysheets.h"
#include "sheetfile/fileformat.h"
#include "sheetfile/sheetlayout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patchsheet::convert {

using sheetfile::FileFormat;

// A sheet's last row, where Export goes on in the next sheet.
inline constexpr std::int64_t kRowsPerSheet = sheetfile::kMaxRows;

// Why a listing that does not fit in memory is not converted, wherever it ran out.
inline constexpr const char* kNoMemoryToHoldIt = "there is not enough memory to hold it";

// A listing's text as LoadText would hold it.
struct ListingText {
    std::string text;
    TextNotes notes; // lines of a UTF-8 listing whose bytes were read as Windows-1252
};

// Reads the listing at `path` whole ("-": standard input) and decodes it as
// LoadText does. False with the reason, in words, when it cannot be read.
// The memory the listing is expected to take stays claimed in `claim`, when
// given, until the caller gives it back.
bool readListing(const std::string& path, ListingText& listing, std::string& error,
                 MemoryClaim* claim = nullptr);

// What reducing a listing gave and what the user should know about it.
struct Reduction {
    EntryList entries;
    std::size_t elements = 0; // patch elements found, a cut-off one included
    bool notAListing = false; // no patch element, no header and no entry: nothing to convert
    std::string hidden;       // then, when a construct left open hid the rest: what it was
    std::vector<std::string> findings;    // what Parse would report, one line each
    std::vector<std::string> columnNames; // when asked for (Reading::names), as reported
};

// Reduces the text as Parse does, telling `progress` as Parse tells the window.
// With TextAfter::GivenBack the text's memory is given back as it is passed,
// for a caller that frees the text next. With Blanks::Trimmed each piece
// comes without the blanks around it (but for those references stand for);
// with Reading::columns each element gives a row of those columns.
Reduction reduceListing(const ListingText& listing, Progress& progress = noProgress(),
                        TextAfter after = TextAfter::Kept, const Reading& reading = Reading());

// How the converter reads a listing: --trim, --columns (empty: pieces 1 and
// 4) and, for --header, the columns' names.
inline Reading readingOf(bool trim, const std::vector<Column>& columns, bool names)
{
    Reading reading(trim ? Blanks::Trimmed : Blanks::Kept);
    reading.columns = columns.empty() ? nullptr : &columns;
    reading.names = names;
    return reading;
}

// The rows a list holds: an entry each, or a row of cells each by columns.
inline std::size_t rowsIn(const EntryList& list)
{
    return list.rowCells() == 0 ? list.size() : list.size() / list.rowCells();
}

// The workbook as Export fills it: the entries, laid out on its sheets, and
// for a header row or a merge, framed (see FramedSheets).
struct Workbook {
    Workbook(EntryList list, bool trim, std::int64_t rowsPerSheet)
        : entries(std::move(list)), sheets(entries, rowsPerSheet, trim), rows(rowsIn(entries))
    {}
    Workbook(EntryList list, bool trim, std::int64_t rowsPerSheet,
             sheetfile::FramedSheets::Frame frame)
        : entries(std::move(list)), sheets(entries, rowsPerSheet, trim), rows(rowsIn(entries)),
          framed(std::in_place, sheets, std::move(frame))
    {}
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // What the writers read.
    const sheetfile::RowSource& source() const
    {
        return framed ? static_cast<const sheetfile::RowSource&>(*framed) : sheets;
    }

    const EntryList entries; // what the sheets' rows refer to
    const sheetfile::EntrySheets sheets;
    const std::size_t rows; // entries written, every one (rows of cells, by columns)
    const std::optional<sheetfile::FramedSheets> framed;
};

// The columns a listing's rows hold: `columns`, or positions 1 and 4 when it is empty.
std::vector<Column> columnsOrPair(const std::vector<Column>& columns);

// A header row's texts for `columns`: a name asked for as it was, a
// position's the name the reduction reported for it (`reported`, the first
// patch element that has it), "value N" where none has it.
std::vector<std::string> headerNames(const std::vector<Column>& columns,
                                     const std::vector<std::string>& reported);

// One row per entry, the left piece in column A and the right piece in B;
// `trim` strips the blanks and line breaks around each piece. As in Export,
// "Sheet1" takes rows 1 to `rowsPerSheet` and the entries after them go on in
// "Sheet2", "Sheet3", …. The workbook takes the entries over.
Workbook sheetsForEntries(EntryList entries, bool trim, std::int64_t rowsPerSheet = kRowsPerSheet);

// Writes the workbook to the new file `path` in `format`; false with the
// writer's reason when it cannot be written completely. `mend`: cells the
// format cannot hold are written as the window's save mends them; without it
// the first such cell fails the write. `progress` hears the rows written, as
// the window's save tells them. `plainCsv`: CSV for other programs (sheetwriter.h).
// `header`: row 1 of each sheet names the columns (see WriteOptions::headerRow).
bool writeWorkbook(const Workbook& book, const std::string& path, FileFormat format,
                   std::string& error, bool mend = false, Progress& progress = noProgress(),
                   bool plainCsv = false, bool header = false);

// What `format` cannot hold of the workbook's cells, in the words the window's
// save uses once it has mended them, one line each; empty when every cell fits.
std::vector<std::string> cellsToMend(const Workbook& book, FileFormat format);

} // namespace patchsheet::convert

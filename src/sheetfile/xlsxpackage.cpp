#include "xlsxpackage.h"

#include "deflate.h"
#include "outputfile.h"
#include "parallel.h"
#include "xlsxparts.h"
#include "zipcontainer.h"

#include <algorithm>
#include <vector>

namespace patchsheet::sheetfile {
namespace {

// Writes one sheet's part: a batch of row ranges at a time is made into XML
// and then deflated, both on every core.
bool writeSheetPart(ZipContainer& zip, std::size_t number, const NamedSheet& sheet,
                    const SheetExtent& extent, bool cutLongCells, std::string& error,
                    Progress& progress, std::size_t rowsBefore, std::size_t allRows)
{
    zip.beginPart(sheetPartName(number));
    const SheetXml xml(sheet.cells, extent, number == 1, cutLongCells);
    const std::int64_t rows = xml.rowCount();
    const std::int64_t step = xml.rowsPerRange();
    std::vector<DeflateBlock> batch(deflateThreads());
    // Room for every range made here, once there is more than one, so that
    // no thread leaves a grown copy behind.
    const std::int64_t ranges = (std::max<std::int64_t>(rows, 1) + step - 1) / step;
    for (std::size_t i = 0; ranges > 1 && i < batch.size() && static_cast<std::int64_t>(i) < ranges;
         ++i)
        batch[i].text.reserve(xml.rangeBytes());
    std::vector<std::string> errors(batch.size());
    std::string window; // the last 32 KB of sheet XML deflated so far
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::int64_t row = 1; // the first row not yet made
    bool first = true;
    bool ends = false;
    while (!ends) {
        std::size_t filled = 0;
        while (filled < batch.size() &&
               (filled == 0 || row + static_cast<std::int64_t>(filled) * step <= rows))
            ++filled;
        const std::int64_t from = row;
        ends = from + static_cast<std::int64_t>(filled) * step > rows;
        inParallel(filled, [&](std::size_t i) {
            std::string& text = batch[i].text;
            text.clear();
            // Grown by doubling, the text would be copied and its pages faulted in again each time.
            text.reserve(xml.rangeBytes());
            if (first && i == 0)
                text = xml.head();
            const std::int64_t begin = from + static_cast<std::int64_t>(i) * step;
            errors[i].clear(); // a range that fails says why here
            xml.appendRows(begin, std::min(begin + step - 1, rows), text, errors[i]);
            if (ends && i + 1 == filled)
                text += xml.tail();
        });
        for (std::size_t i = 0; i < filled; ++i) {
            if (!errors[i].empty()) {
                error = errors[i];
                return false;
            }
        }
        first = false;
        row = from + static_cast<std::int64_t>(filled) * step;
        deflateBatch(batch, filled, window, ends);
        for (std::size_t i = 0; i < filled; ++i) {
            if (!batch[i].ok) {
                error = "the sheet could not be compressed";
                return false;
            }
            zip.appendPacked(batch[i].packed);
            crc = combineCrc(crc, batch[i].crc, batch[i].text.size());
            size += batch[i].text.size();
        }
        const std::string& last = batch[filled - 1].text;
        window.assign(last, last.size() - std::min(last.size(), kDeflateWindow), kDeflateWindow);
        progress.advance(rowsBefore + static_cast<std::size_t>(std::min(row - 1, rows)), allRows,
                         Progress::Unit::Rows);
    }
    zip.endPart(crc, size);
    return true;
}

} // namespace

bool writeXlsxPackage(std::span<const NamedSheet> sheets, std::span<const SheetExtent> extents,
                      const std::string& path, bool cutLongCells, std::string& error,
                      Progress& progress)
{
    OutputFile file(path);
    ZipContainer zip(file);
    const bool parts =
        zip.addPart("[Content_Types].xml", contentTypesPart(sheets.size())) &&
        zip.addPart("_rels/.rels", packageRelationshipsPart()) &&
        zip.addPart("xl/workbook.xml", workbookPart(sheets)) &&
        zip.addPart("xl/_rels/workbook.xml.rels", workbookRelationshipsPart(sheets.size())) &&
        zip.addPart("xl/styles.xml", stylesPart());
    if (!parts) {
        error = "the sheet could not be compressed";
        return false;
    }
    const std::size_t allRows = rowsOf(sheets);
    std::size_t rowsBefore = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (!writeSheetPart(zip, i + 1, sheets[i], extents[i], cutLongCells, error, progress,
                            rowsBefore, allRows))
            return false;
        rowsBefore += static_cast<std::size_t>(sheets[i].cells.rowCount());
    }
    if (!zip.finish()) {
        error = "the workbook grew past the 4 GB a plain .xlsx package can hold";
        return false;
    }
    return file.close(error);
}

} // namespace patchsheet::sheetfile

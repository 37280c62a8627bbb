#include "sheetfile/xlsxpackage.h"

#include "common/parallel.h"
#include "sheetfile/deflate.h"
#include "sheetfile/outputfile.h"
#include "sheetfile/xlsxparts.h"
#include "sheetfile/zipcontainer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::sheetfile {
namespace {

// What the making of one range leaves for the writing thread, beside its deflated bytes.
struct RangeMade {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string error; // why a cell cannot be written, naming it
    bool ok = false;
};

// Writes one sheet's part: each range of rows is made into XML and deflated
// by one thread, a chunk of rows at a time, and the ranges are written in
// order while the next are made, on every core.
bool writeSheetPart(ZipContainer& zip, std::size_t number, const RowSource& sheets,
                    std::size_t sheet, bool selected, const SheetExtent& extent,
                    const WriteOptions& options, std::string& error, Progress& progress,
                    std::size_t rowsBefore, std::size_t allRows)
{
    const SheetXml xml(sheets, sheet, extent, selected, options);
    zip.beginPart(sheetPartName(number), extent.xmlBound + xml.head().size() + xml.tail().size());
    const std::int64_t rows = xml.rowCount();
    const std::int64_t step = xml.rowsPerRange();
    const auto ranges =
        static_cast<std::size_t>((std::max<std::int64_t>(rows, 1) + step - 1) / step);
    // About 32 KB of XML at a time, and a little over 32 KB for the dictionary.
    constexpr std::size_t kChunkBytes = std::size_t{32} << 10;
    const auto rowsOf = [step](std::size_t bytes) {
        return step * static_cast<std::int64_t>(bytes) / static_cast<std::int64_t>(kPieceBytes);
    };
    const std::int64_t chunkRows = std::max<std::int64_t>(1, rowsOf(kChunkBytes));
    const std::int64_t dictionaryRows = rowsOf(kDeflateWindow + kDeflateWindow / 8) + 1;
    std::vector<RangeMade> made(ranges);
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool failed = false;
    makeInOrder(
        ranges, usableCores(kWriterThreads),
        [&](std::size_t i, std::string& packed) {
            RangeMade& range = made[i];
            const std::int64_t first = 1 + static_cast<std::int64_t>(i) * step;
            const std::int64_t last = std::min(rows, first + step - 1);
            const bool lastRange = i + 1 == ranges;
            // The dictionary is the XML just before the range, made again
            // here (rows' XML is the same each time it is made), so that no
            // range waits for the one before. A cell that fails it fails the
            // range before, which is written first and says so.
            XmlBuffer before;
            if (i > 0) {
                const std::int64_t from = std::max<std::int64_t>(1, first - dictionaryRows);
                if (from == 1)
                    before.append(xml.head());
                std::string ignored;
                xml.appendRows(from, first - 1, before, ignored);
            }
            const std::string_view dictionary =
                before.view().substr(before.used - std::min(before.used, kDeflateWindow));
            DeflatePiece piece(dictionary, packed);
            // Room for what a range deflates to, twice over, and for a chunk with
            // some to spare: enough to grow without a copy, and no more than a
            // small sheet's whole XML calls for.
            const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(
                extent.xmlBound + xml.head().size() + xml.tail().size(), kPieceBytes));
            packed.reserve(most / 5 + 64);
            XmlBuffer chunk;
            chunk.room(std::min(most, kChunkBytes + kChunkBytes / 3));
            if (i == 0)
                chunk.append(xml.head());
            for (std::int64_t row = first;; row += chunkRows) {
                const std::int64_t to = std::min(last, row + chunkRows - 1);
                if (!xml.appendRows(row, to, chunk, range.error))
                    return;
                const bool end = to >= last;
                if (end && lastRange)
                    chunk.append(xml.tail());
                if (!piece.add(chunk.view(), end, lastRange))
                    return;
                if (end)
                    break;
                chunk.used = 0;
            }
            range.crc = piece.crc();
            range.size = piece.size();
            range.ok = true;
        },
        [&](std::size_t i, const std::string& packed) {
            const RangeMade& range = made[i];
            if (!range.ok) {
                error = range.error.empty() ? "the sheet could not be compressed" : range.error;
                failed = true;
                return false;
            }
            zip.appendPacked(packed);
            crc = combineCrc(crc, range.crc, range.size);
            size += range.size;
            const std::int64_t done = std::min(rows, static_cast<std::int64_t>(i + 1) * step);
            progress.advance(rowsBefore + static_cast<std::size_t>(done), allRows,
                             Progress::Unit::Rows);
            return true;
        },
        // Two ranges a thread waiting to be written keep the cores busy; more only take memory.
        {.ahead = 2});
    if (failed)
        return false;
    if (!zip.endPart(crc, size)) {
        error = "the sheet's XML came to more than was allowed for it";
        return false;
    }
    return true;
}

// The tab of a sheet: its name, its part, and its autofilter under a header.
WorkbookTab tabOf(const RowSource& sheets, std::size_t sheet, std::size_t part,
                  const SheetExtent& extent, const WriteOptions& options)
{
    return {std::string(sheets.sheetName(sheet)), part,
            options.headerRow && extent.firstRow == 1 ? autoFilterRange(extent) : std::string()};
}

} // namespace

bool writeXlsxPackage(const RowSource& sheets, std::span<const SheetExtent> extents,
                      const std::string& path, const WriteOptions& options, std::string& error,
                      const ZipLimits& limits)
{
    if (path == "-") {
        // Each sheet's header is completed once its part is written.
        error = "an .xlsx workbook is written to a file, not to standard output";
        return false;
    }
    Progress& progress = options.progress ? *options.progress : noProgress();
    OutputFile file(path);
    ZipContainer zip(file, limits);
    std::vector<WorkbookTab> tabs;
    for (std::size_t i = 0; i < sheets.sheetCount(); ++i)
        tabs.push_back(tabOf(sheets, i, i + 1, extents[i], options));
    const bool parts =
        zip.addPart("[Content_Types].xml", contentTypesPart(sheets.sheetCount())) &&
        zip.addPart("_rels/.rels", packageRelationshipsPart()) &&
        zip.addPart("xl/workbook.xml", workbookPart(tabs)) &&
        zip.addPart("xl/_rels/workbook.xml.rels", workbookRelationshipsPart(sheets.sheetCount())) &&
        zip.addPart("xl/styles.xml", stylesPart(options.headerRow)) &&
        zip.addPart("xl/sharedStrings.xml", sharedStringsPart());
    if (!parts) {
        error = "the sheet could not be compressed";
        return false;
    }
    const std::size_t allRows = rowsOf(sheets);
    std::size_t rowsBefore = 0;
    for (std::size_t i = 0; i < sheets.sheetCount(); ++i) {
        if (!writeSheetPart(zip, i + 1, sheets, i, i == 0, extents[i], options, error, progress,
                            rowsBefore, allRows))
            return false;
        rowsBefore += static_cast<std::size_t>(sheets.rowCount(i));
    }
    zip.finish();
    return file.close(error);
}

XlsxStream::XlsxStream(const std::string& path, const ZipLimits& limits)
    : m_file(std::make_unique<OutputFile>(path)),
      m_zip(std::make_unique<ZipContainer>(*m_file, limits))
{}

XlsxStream::~XlsxStream() = default;

bool XlsxStream::add(const RowSource& sheets, const WriteOptions& options, std::string& error)
{
    if (!appendSheets(sheets, options, false, error))
        return false;
    return m_file->good() || m_file->close(error);
}

bool XlsxStream::appendSheets(const RowSource& sheets, const WriteOptions& options, bool front,
                              std::string& error)
{
    Progress& progress = options.progress ? *options.progress : noProgress();
    const std::size_t allRows = rowsOf(sheets);
    std::size_t rowsBefore = 0;
    std::vector<WorkbookTab> tabs;
    for (std::size_t i = 0; i < sheets.sheetCount(); ++i) {
        const SheetExtent extent = extentOf(sheets, i);
        const std::size_t part = ++m_parts;
        if (!writeSheetPart(*m_zip, part, sheets, i, front && i == 0, extent, options, error,
                            progress, rowsBefore, allRows))
            return false;
        tabs.push_back(tabOf(sheets, i, part, extent, options));
        rowsBefore += static_cast<std::size_t>(sheets.rowCount(i));
    }
    m_tabs.insert(front ? m_tabs.begin() : m_tabs.end(), tabs.begin(), tabs.end());
    return true;
}

bool XlsxStream::finish(const RowSource& front, const WriteOptions& options, std::string& error)
{
    if (!appendSheets(front, options, true, error))
        return false;
    const bool parts =
        m_zip->addPart("xl/workbook.xml", workbookPart(m_tabs)) &&
        m_zip->addPart("xl/_rels/workbook.xml.rels", workbookRelationshipsPart(m_parts)) &&
        m_zip->addPart("xl/styles.xml", stylesPart(true)) &&
        m_zip->addPart("xl/sharedStrings.xml", sharedStringsPart()) &&
        m_zip->addPart("[Content_Types].xml", contentTypesPart(m_parts)) &&
        m_zip->addPart("_rels/.rels", packageRelationshipsPart());
    if (!parts) {
        error = "the workbook's index could not be compressed";
        return false;
    }
    m_zip->finish();
    return m_file->close(error);
}

} // namespace patchsheet::sheetfile

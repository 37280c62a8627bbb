/*
 * Carries a listing from its bytes to a file of sheets. readListing() reads and decodes it,
 * reduceListing() turns the text into entries and findings, and sheetsForEntries() takes the
 * entries over into a Workbook, which writeWorkbook() writes and cellsToMend() checks for a
 * format. Failures to read come back as words for the user, running out of memory included.
 */
#include "convert/pipeline.h"

#include "loader/filereading.h"
#include "reduce/reducer.h"
#include "sheetfile/cellcheck.h"
#include "sheetfile/sheetwriter.h"

#include <algorithm>
#include <new>
#include <string_view>

namespace patchsheet::convert {

bool readListing(const std::string& path, ListingText& listing, std::string& error,
                 MemoryClaim* claim)
{
    // Stands in when the caller passes no claim, so that reading and decoding have one to work
    // with; it ends with this call.
    MemoryClaim own;
    std::string bytes;
    ReadError failure;
    const ListingSource source =
        path == "-" ? ListingSource::StandardInput : ListingSource::FileOrPipe;
    bool read = false;
    try {
        read = readWholeListing(path, source, bytes, failure, claim ? *claim : own);
    } catch (const std::bad_alloc&) {
        failure.kind = ReadError::Kind::NoMemory;
    }
    if (!read) {
        switch (failure.kind) {
        case ReadError::Kind::Open:
            error = "it cannot be opened (" + failure.description + ")";
            break;
        case ReadError::Kind::Folder:
            error = "it is a folder, not a listing";
            break;
        case ReadError::Kind::NotRegular:
            error = "it is not a regular file (a device or a socket)";
            break;
        case ReadError::Kind::NoMemory:
            error = kNoMemoryToHoldIt;
            break;
        case ReadError::Kind::Read:
            error = "it cannot be read (" + failure.description + ")";
            break;
        }
        return false;
    }
    // Planned and claimed before decoding: both steps look at the bytes, which decodeText() then
    // takes over.
    const DecodePlan plan = planDecoding(bytes);
    if (!claimDecoded(claim ? *claim : own, bytes, plan, ListingHolder::Converter)) {
        error = kNoMemoryToHoldIt;
        return false;
    }
    try {
        listing.text = decodeText(std::move(bytes), plan, &listing.notes);
    } catch (const std::bad_alloc&) {
        error = kNoMemoryToHoldIt;
        return false;
    }
    return true;
}

Reduction reduceListing(const ListingText& listing, Progress& progress, TextAfter after,
                        const Reading& reading)
{
    Reduction out;
    ReduceReport report = reducePatchStates(listing.text, out.entries, progress, after, reading);
    out.elements = report.elements;
    out.columnNames = std::move(report.columnNames);
    // Returns before the findings are put into words, so they stay empty here; `hidden` is filled
    // just when a construct was left open.
    if (report.notAListing) {
        out.notAListing = true;
        if (report.unclosed)
            out.hidden = describeUnclosed(*report.unclosed);
        return out;
    }
    const TextNotes& notes = listing.notes;
    if (!worthReporting(report, notes.windows1252LineCount, notes.replacedLineCount))
        return out;
    // The window's words: its summary on one line, then each case on its own.
    const ParseReport words =
        describeReduction(report, notes.windows1252Lines, notes.windows1252LineCount,
                          notes.replacedLines, notes.replacedLineCount);
    out.findings.push_back(words.text);
    std::string_view details = words.details;
    // "a\nb\n" and "a\nb" both give "a" and "b"; without a "\n", end is npos and substr() takes
    // the rest. An empty line in between stays a finding of its own.
    while (!details.empty()) {
        const std::size_t end = details.find('\n');
        out.findings.emplace_back(details.substr(0, end));
        details = end == std::string_view::npos ? std::string_view() : details.substr(end + 1);
    }
    return out;
}

std::vector<Column> columnsOrPair(const std::vector<Column>& columns)
{
    // The empty names mark columns asked for by position, which headerNames() looks up in the
    // reported names.
    return columns.empty() ? std::vector<Column>{{1, {}}, {4, {}}} : columns;
}

std::vector<std::string> headerNames(const std::vector<Column>& columns,
                                     const std::vector<std::string>& reported)
{
    std::vector<std::string> names;
    // `reported` runs parallel to `columns` and may be shorter: positions 1 and 4 with only "name"
    // reported give "name" and "value 4".
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (!columns[k].name.empty())
            names.push_back(columns[k].name);
        else if (k < reported.size() && !reported[k].empty())
            names.push_back(reported[k]);
        else
            names.push_back("value " + std::to_string(columns[k].position));
    }
    return names;
}

Workbook sheetsForEntries(EntryList entries, bool trim, std::int64_t rowsPerSheet)
{
    // Built directly in the caller's object: a Workbook can be neither copied nor moved, as its
    // sheets refer to its own entries.
    return Workbook(std::move(entries), trim, rowsPerSheet);
}

bool writeWorkbook(const Workbook& book, const std::string& path, FileFormat format,
                   std::string& error, bool mend, Progress& progress, bool plainCsv, bool header)
{
    sheetfile::WriteOptions options;
    // `mend` sets these two as opposites: a cell that is too long is either cut or fails the
    // write.
    options.cutLongCells = mend;
    options.failOnMend = !mend;
    options.progress = &progress;
    options.plainCsv = plainCsv;
    options.headerRow = header;
    return sheetfile::writeWorkbookFile(book.source(), path, format, error, options);
}

std::vector<std::string> cellsToMend(const Workbook& book, FileFormat format)
{
    const sheetfile::CellFindings findings = sheetfile::checkCells(book.source(), format);
    std::vector<std::string> lines;
    if (findings.empty())
        return lines;
    const std::string text = sheetfile::describeFindings(findings, format, true);
    // Split into lines as in reduceListing(): a "\n" at the very end adds no empty line.
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        lines.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return lines;
}

} // namespace patchsheet::convert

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
                        Blanks blanks)
{
    Reduction out;
    const ReduceReport report =
        reducePatchStates(listing.text, out.entries, progress, after, blanks);
    out.elements = report.elements;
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
    while (!details.empty()) {
        const std::size_t end = details.find('\n');
        out.findings.emplace_back(details.substr(0, end));
        details = end == std::string_view::npos ? std::string_view() : details.substr(end + 1);
    }
    return out;
}

std::vector<std::string> attributeNames(std::string_view text,
                                        const std::vector<std::size_t>& positions)
{
    std::vector<std::string> names(positions.size());
    std::size_t found = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (std::size_t at = text.find("<Patch"); at != std::string_view::npos && found < names.size();
         at = text.find("<Patch", at + 1)) {
        std::size_t i = at + 6;
        if (i >= text.size() || !blank(text[i]))
            continue;
        // The element's attributes in order, their names as written.
        for (std::size_t position = 1;; ++position) {
            while (i < text.size() && blank(text[i]))
                ++i;
            const std::size_t nameStart = i;
            while (i < text.size() && text[i] != '=' && !blank(text[i]) && text[i] != '/' &&
                   text[i] != '>' && text[i] != '<')
                ++i;
            const std::string_view name = text.substr(nameStart, i - nameStart);
            while (i < text.size() && blank(text[i]))
                ++i;
            if (name.empty() || i >= text.size() || text[i] != '=')
                break;
            ++i;
            while (i < text.size() && blank(text[i]))
                ++i;
            if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
                break;
            const std::size_t close = text.find(text[i], i + 1);
            if (close == std::string_view::npos)
                break;
            i = close + 1;
            for (std::size_t k = 0; k < positions.size(); ++k)
                if (positions[k] == position && names[k].empty()) {
                    names[k] = std::string(name);
                    ++found;
                }
        }
    }
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k].empty())
            names[k] = "value " + std::to_string(positions[k]);
    return names;
}

Workbook sheetsForEntries(EntryList entries, bool trim, std::int64_t rowsPerSheet)
{
    return Workbook(std::move(entries), trim, rowsPerSheet);
}

bool writeWorkbook(const Workbook& book, const std::string& path, FileFormat format,
                   std::string& error, bool mend, Progress& progress, bool plainCsv, bool header)
{
    sheetfile::WriteOptions options;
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
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        lines.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return lines;
}

} // namespace patchsheet::convert

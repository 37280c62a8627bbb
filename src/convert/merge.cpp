/*
 * Writes the entries of several listings into one workbook, or one CSV file, in a single pass.
 * mergeAll first asks refusalOf whether the target may be written, then reads, reduces and writes
 * one listing after another, so that their entries are not all held together. SheetNames keeps the
 * sheet names apart, and MergeWriter hides which of the three formats is being streamed. A listing
 * that cannot be read or reduced is noted and passed over, while a failed write ends the whole
 * run. What became of each listing is gathered on the way, and the summary is built from it after
 * the last one.
 */
#include "convert/merge.h"

#include "common/files.h"
#include "common/system.h"
#include "common/utf8.h"
#include "common/wording.h"
#include "convert/casefold.h"
#include "convert/console.h"
#include "convert/convert.h"
#include "convert/paths.h"
#include "sheetfile/cellcheck.h"
#include "sheetfile/cellstore.h"
#include "sheetfile/csv.h"
#include "sheetfile/replacefile.h"
#include "sheetfile/sheetwriter.h"
#include "sheetfile/xlsxpackage.h"
#include "sheetfile/xml2003.h"

#include <exception>
#include <memory>
#include <new>
#include <utility>

namespace patchsheet::convert {
namespace {

// The longest sheet name Excel takes, counted in UTF-16 units, so a character beyond U+FFFF uses
// two of them.
constexpr std::size_t kSheetNameUnits = 31;
constexpr std::string_view kSummary = "Summary";
// Findings shown in a summary's cell; the rest are counted.
constexpr std::size_t kSummaryFindings = 3;

// The code point at s[i] and its length; a byte that starts no UTF-8 as U+FFFD.
std::pair<char32_t, std::size_t> codePointAt(std::string_view s, std::size_t i)
{
    const std::size_t n = utf8SequenceLength(s, i);
    // A length of 1 lets the callers step over the bad byte and go on; a length of 0 would keep
    // their loops at the same place.
    if (n == 0)
        return {U'\uFFFD', 1};
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. "é" is C3 A9: C3 gives 3, and 3 << 6 with 0x29 from A9 gives U+00E9.
    char32_t c = n == 1 ? p[0] : p[0] & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
        c = (c << 6) | (p[k] & 0x3F);
    return {c, n};
}

// The name as spreadsheet applications compare it (see foldedCase).
std::u32string folded(std::string_view name)
{
    std::u32string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto [c, n] = codePointAt(name, i);
        i += n;
        out += foldedCase(c);
    }
    return out;
}

// `name` without what a sheet name may not hold: [ ] : * ? / \, control
// characters and bytes that are no UTF-8, and ' at either end.
std::string fitted(std::string_view name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = utf8SequenceLength(name, i);
        if (n == 0) {
            ++i;
            continue;
        }
        // Only a sequence of one byte is tested against the refused characters; longer ones are
        // copied whole, so no character is split.
        const char c = name[i];
        const bool refused =
            n == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
                       std::string_view("[]:*?/\\").find(c) != std::string_view::npos);
        if (!refused)
            out.append(name.substr(i, n));
        i += n;
    }
    return out;
}

// Runs after fitted, since dropping a refused character can bring a quote to the end: "['a"
// becomes "'a" and then "a". A name of nothing but quotes comes back empty.
std::string withoutEndQuotes(std::string_view name)
{
    const std::size_t first = name.find_first_not_of('\'');
    if (first == std::string_view::npos)
        return {};
    return std::string(name.substr(first, name.find_last_not_of('\'') - first + 1));
}

// `base` cut to `units` UTF-16 units at most, then `suffix`.
std::string cutTo(const std::string& base, std::size_t units, const std::string& suffix)
{
    // The suffix is measured in bytes, which equals UTF-16 units only because the suffixes passed
    // here are ASCII: " #2" leaves 28 of 31 units for the base. The base is trimmed again as the
    // cut may end it on a quote, and the suffix is never cut, as it is what tells two names apart.
    const std::size_t room = units > suffix.size() ? units - suffix.size() : 0;
    return withoutEndQuotes(base.substr(0, sheetfile::utf16Prefix(base, room))) + suffix;
}

// One listing's row in the summary. The counts stay 0 for a listing that was not converted, so the
// sums can add every row without asking.
struct Listed {
    std::string listing; // as given
    std::string sheet;   // its first sheet's name; empty when none was written
    std::size_t elements = 0, rows = 0, sheets = 0;
    std::vector<std::string> findings; // or why it was not converted
    bool converted = false;
};

// Joins the findings as lines of one cell. Five findings give the first three and then "… and 2
// more"; none give an empty cell.
std::string findingsCell(const std::vector<std::string>& lines)
{
    std::string cell;
    for (std::size_t i = 0; i < lines.size() && i < kSummaryFindings; ++i)
        cell += (i ? "\n" : "") + lines[i];
    if (lines.size() > kSummaryFindings)
        cell += "\n… and " + std::to_string(lines.size() - kSummaryFindings) + " more";
    return cell;
}

// The summary sheet: a header row, a row per listing, then the sums.
sheetfile::CellStore summaryOf(const std::vector<Listed>& listed)
{
    sheetfile::CellStore cells;
    const char* header[] = {"listing", "sheet", "elements", "rows", "sheets", "findings"};
    for (std::int64_t c = 0; c < 6; ++c)
        cells.set(1, c + 1, header[c]);
    std::size_t elements = 0, rows = 0, sheets = 0, off = 0, failed = 0;
    std::int64_t row = 2;
    for (const Listed& l : listed) {
        cells.set(row, 1, displayName(l.listing));
        // A listing that was not converted keeps these cells blank rather than 0; the reason
        // stands in its findings cell.
        if (l.converted) {
            cells.set(row, 2, l.sheet);
            cells.set(row, 3, std::to_string(l.elements));
            cells.set(row, 4, std::to_string(l.rows));
            cells.set(row, 5, std::to_string(l.sheets));
        }
        cells.set(row, 6, findingsCell(l.findings));
        elements += l.elements;
        rows += l.rows;
        sheets += l.sheets;
        // The two counts never overlap: a listing that was not converted also has its reason in
        // findings, but counts as failed only.
        failed += !l.converted;
        off += l.converted && !l.findings.empty();
        ++row;
    }
    cells.set(row, 1, "Total");
    cells.set(row, 3, std::to_string(elements));
    cells.set(row, 4, std::to_string(rows));
    cells.set(row, 5, std::to_string(sheets));
    // One failed listing and two with findings read "1 listing not converted, 2 with findings";
    // without a failure it is "2 listings with findings". The noun is said once, and the cell is
    // empty when nothing was off.
    std::string total;
    if (failed)
        total = counted(failed, "listing", "listings") + " not converted";
    if (off)
        total +=
            (total.empty() ? counted(off, "listing", "listings") : ", " + std::to_string(off)) +
            " with findings";
    cells.set(row, 6, total);
    return cells;
}

// The workbook being written: one of the three streams.
class MergeWriter {
public:
    // Makes exactly one of the three streams; add and finish tell the format by which pointer is
    // set, with CSV as what is left when the other two are null.
    MergeWriter(const std::string& path, FileFormat format, std::int64_t csvColumns, bool plain)
    {
        if (format == FileFormat::Xlsx)
            m_xlsx = std::make_unique<sheetfile::XlsxStream>(path);
        else if (format == FileFormat::Xml2003)
            m_xml = std::make_unique<sheetfile::Xml2003Stream>(path, true);
        else
            m_csv = std::make_unique<sheetfile::CsvStream>(path, csvColumns, plain);
    }

    bool add(const sheetfile::RowSource& sheets, const sheetfile::WriteOptions& options,
             std::string& error)
    {
        // The .xlsx stream reports its error at once. The other two only say whether the rows went
        // in, and of the options the CSV stream is given just the progress.
        if (m_xlsx)
            return m_xlsx->add(sheets, options, error);
        const bool good =
            m_xml ? m_xml->add(sheets, options)
                  : m_csv->add(sheets, options.progress ? *options.progress : noProgress());
        // The reason comes at the end, where the file is closed.
        return good || finish(nullptr, error);
    }

    // The summary in front of the sheets (.xlsx) or after them (XML
    // Spreadsheet 2003, written front to back); a CSV file has none.
    bool finish(const sheetfile::RowSource* summary, std::string& error)
    {
        sheetfile::WriteOptions options;
        options.headerRow = true;
        // An .xlsx workbook must be given a summary, as the pointer is used unchecked here. Null
        // comes only from a CSV merge or from add after a failed XML or CSV write, and neither has
        // m_xlsx set.
        if (m_xlsx)
            return m_xlsx->finish(*summary, options, error);
        if (m_xml) {
            if (summary)
                m_xml->add(*summary, options);
            return m_xml->finish(error);
        }
        return m_csv->finish(error);
    }

private:
    std::unique_ptr<sheetfile::XlsxStream> m_xlsx;
    std::unique_ptr<sheetfile::Xml2003Stream> m_xml;
    std::unique_ptr<sheetfile::CsvStream> m_csv;
};

// Two spellings of one file (a link, another letter case) are one file.
bool sameFile(const std::string& a, const std::string& b)
{
    // The test of ia matters: two files without an identity would otherwise compare equal, as two
    // empty optionals do.
    const std::optional<FileIdentity> ia = fileIdentity(a);
    return ia && ia == fileIdentity(b);
}

// Why the merge's workbook is not written, known before any listing is read.
std::string refusalOf(const Options& options)
{
    const std::string& target = options.merge;
    if (target == "-")
        return {};
    if (const std::optional<std::string> why = sheetfile::whyNotReplaceable(target))
        return target + " cannot be written: " + *why;
    // With --replace the target may even be one of the listings: each is read inside run, before
    // run hands its result back to writeBesideAndRename.
    if (fileKind(target) == FileKind::Missing || options.replace)
        return {};
    // The target exists and may not be replaced, so the answer is a refusal either way; the loop
    // only finds out whether to say that a listing would be lost.
    for (const std::string& listing : options.listings)
        if (listing != "-" && sameFile(listing, target))
            return "the workbook " + target + " would replace the listing " + listing +
                   " given in the same run; add --replace to allow that, or name another file";
    return target + " exists already; add --replace to replace it";
}

} // namespace

// Takes two names before any listing can: the summary's own, and "History", which Excel reserves.
// They are kept folded like every other key, so a listing named "summary" gets the sheet "summary
// #2".
SheetNames::SheetNames()
{
    m_taken.insert(folded(kSummary));
    m_taken.insert(folded("History"));
}

// Gives one listing the names of all its sheets, or tries the next copy number for all of them, so
// they share one number. If "site1" is taken, two sheets become "site1 #2" and "site1 #2 (2)".
// `sheets` must be at least 1, as the callers use the first name. `place` serves only a listing
// whose own name leaves nothing usable.
std::vector<std::string> SheetNames::take(const std::string& listing, std::size_t place,
                                          std::size_t sheets)
{
    std::string base =
        listing == "-" ? std::string("stdin") : withoutEndQuotes(fitted(stemOf(listing)));
    if (base.empty())
        base = "listing " + std::to_string(place);
    // This ends because the taken names are finite and each round's suffix differs from those
    // before it.
    for (std::size_t k = 1;; ++k) {
        const std::string copy = k == 1 ? std::string() : " #" + std::to_string(k);
        std::vector<std::string> names;
        std::vector<std::u32string> keys;
        bool free = true;
        for (std::size_t s = 1; s <= sheets && free; ++s) {
            const std::string more = s == 1 ? std::string() : " (" + std::to_string(s) + ")";
            names.push_back(cutTo(base, kSheetNameUnits, copy + more));
            keys.push_back(folded(names.back()));
            free = !m_taken.contains(keys.back());
        }
        if (!free)
            continue;
        // Keys are recorded only once the whole set is free, so a round given up halfway leaves
        // nothing taken.
        m_taken.insert(keys.begin(), keys.end());
        return names;
    }
}

int mergeAll(const Options& options, std::FILE* err, std::int64_t rowsPerSheet)
{
    Console console(err, !options.quiet && isTerminal(err));
    const std::string target = options.merge;
    const bool toStandardOutput = target == "-";
    const std::string shownTarget = toStandardOutput ? std::string("standard output") : target;
    const auto notWritten = [&](const std::string& why) {
        console.line(std::string(kProgramName) + ": " + shownTarget + ": not written: " + why);
        return kExitNotConverted;
    };
    if (const std::string why = refusalOf(options); !why.empty())
        return notWritten(why);

    const FileFormat format = formatOf(options);
    const bool csv = format == FileFormat::Csv;
    // A header row takes the first row of every sheet; a CSV file has it once.
    const std::int64_t entryRows =
        options.header && !csv ? sheetfile::rowsOnASheet(rowsPerSheet) - 1 : rowsPerSheet;
    // run fills these four by reference and does not reset them, so it may be called only once in
    // a merge: a second call would list every listing twice and find its names taken.
    std::vector<Listed> listed;
    std::vector<Outcome> outcomes;
    SheetNames names;
    bool headerWritten = false;

    // Writes the whole output to `path`. False means that the output as a whole failed, with the
    // reason in `why`; trouble with a single listing goes into its row and outcome instead, and
    // the loop continues.
    const auto run = [&](const std::string& path, std::string& why) {
        MergeWriter writer(path, format, 3, options.csvPlain);
        std::size_t read = 0;
        for (std::size_t i = 0; i < options.listings.size(); ++i) {
            const std::string& listing = options.listings[i];
            const std::string name = displayName(listing);
            // Added before anything is read, so that a listing that fails has its row in the
            // summary too. The reference holds for this round only, as the next emplace_back may
            // move the rows.
            Listed& row = listed.emplace_back();
            row.listing = listing;
            Outcome outcome;
            const auto fail = [&](const std::string& reason) {
                row.findings = {reason};
                outcome.summary = notConvertedLine(name, reason);
            };
            // Needs a name of its own that outlives `status`, which keeps a reference to the
            // string and not a copy.
            const std::string shown = "[" + std::to_string(i + 1) + "/" +
                                      std::to_string(options.listings.size()) + "] " + name;
            StatusLine status(console, shown, console.showsProgress());
            try {
                status.begin("reading");
                ListingText text;
                std::string error;
                // Lasts to the end of the try block, past the write of this listing, and is gone
                // before the next one is read.
                MemoryClaim claim;
                if (!options.refusalOf(i).empty()) {
                    fail(options.refusalOf(i));
                } else if (!readListing(listing, text, error, &claim)) {
                    fail(error);
                } else {
                    status.begin("reducing");
                    Reduction reduction =
                        reduceListing(text, status, TextAfter::GivenBack,
                                      readingOf(options.trim, options.columns, options.header));
                    const std::vector<std::string> header =
                        options.header
                            ? headerNames(columnsOrPair(options.columns), reduction.columnNames)
                            : std::vector<std::string>();
                    std::string().swap(text.text);
                    if (reduction.notAListing) {
                        fail("it is not a patch-state listing (it holds no patch element and "
                             "gives no entry)" +
                             (reduction.hidden.empty() ? std::string() : "; " + reduction.hidden));
                    } else {
                        status.begin("writing");
                        // Counted while the reduction still has its entries: the workbook below
                        // takes them over.
                        const std::size_t sheets =
                            csv ? 1 : sheetfile::sheetsFor(rowsIn(reduction.entries), entryRows);
                        // Only a listing that gets this far takes names, so one that failed uses
                        // up none. The place is the number that the status line shows.
                        std::vector<std::string> sheetNames = names.take(listing, i + 1, sheets);
                        sheetfile::FramedSheets::Frame frame;
                        if (csv) {
                            // All listings share one table in a CSV file, so the rows are labelled
                            // with the listing's sheet name. The header goes with the first
                            // listing to get here, with "listing" put in front; column names from
                            // later listings are not written.
                            frame.label = sheetNames.front();
                            if (options.header && !headerWritten) {
                                frame.header = header;
                                frame.header.insert(frame.header.begin(), "listing");
                                frame.headerOnEverySheet = false;
                                headerWritten = true;
                            }
                        } else {
                            frame.names = sheetNames;
                            frame.header = header;
                        }
                        const Workbook book(std::move(reduction.entries), false,
                                            csv ? kRowsPerSheet : entryRows, std::move(frame));
                        // Checked ahead of the write, not after a failed one as for a single
                        // listing: the writer has no way to take back rows already added.
                        std::vector<std::string> mended = cellsToMend(book, format);
                        sheetfile::WriteOptions writing;
                        writing.cutLongCells = !mended.empty();
                        writing.progress = &status;
                        writing.headerRow = options.header && !csv;
                        // The output is shared, so a failed write ends the run for the listings
                        // still to come as well.
                        if (!writer.add(book.source(), writing, why))
                            return false;
                        ++read;
                        row.converted = outcome.converted = true;
                        row.sheet = sheetNames.front();
                        row.elements = reduction.elements;
                        row.rows = book.rows;
                        row.sheets = csv ? 0 : book.sheets.sheetCount();
                        // For example "site1.xml: 5 elements, 5 rows on sheet site1 → all.xlsx".
                        // Where the rows fill several sheets, only the first is named.
                        outcome.summary =
                            name + ": " + counted(reduction.elements, "element", "elements") +
                            ", " + counted(book.rows, "row", "rows") +
                            (csv ? std::string() : " on sheet ") +
                            (csv ? std::string() : sheetNames.front()) + " → " + shownTarget;
                        if (text.notes.windows1252)
                            outcome.notes.emplace_back(kReadAsWindows1252);
                        outcome.findings = std::move(reduction.findings);
                        outcome.findings.insert(outcome.findings.end(), mended.begin(),
                                                mended.end());
                        // Copied into the row here, because the outcome itself is moved away at
                        // the end of the round.
                        row.findings = outcome.findings;
                    }
                }
            } catch (const std::bad_alloc&) {
                // The text and the entries are already destroyed when this runs, so the next
                // listing can use their memory.
                fail(kNoMemoryToHoldIt);
            }
            printOutcome(console, outcome, name, options.quiet);
            outcomes.push_back(std::move(outcome));
        }
        // Failing here keeps a workbook with nothing but a summary of failures from being written.
        if (read == 0) {
            why = "no listing could be read";
            return false;
        }
        const sheetfile::CellStore summary = summaryOf(listed);
        const sheetfile::NamedSheet sheet[] = {{kSummary, summary}};
        const sheetfile::CellSheets summarySheets(sheet);
        return writer.finish(csv ? nullptr : &summarySheets, why);
    };

    std::string error;
    bool written = false;
    if (toStandardOutput) {
        written = run("-", error);
    } else {
        const std::string destination = options.replace ? sheetfile::resolveLink(target) : target;
        const sheetfile::ReplaceResult result = sheetfile::writeBesideAndRename(
            destination, run, error,
            {.mayReplace = options.replace, .newFileMode = modeForNewFile()});
        // refusalOf found the place free, so this is a file that appeared there while the listings
        // were being read.
        if (result == sheetfile::ReplaceResult::TargetExists)
            error = target + " exists already; add --replace to replace it";
        written = result == sheetfile::ReplaceResult::Written;
    }
    console.clear();
    // A failed write decides the status whatever the listings gave. A written workbook still ends
    // with the failure status if any listing is not in it.
    if (!written)
        return notWritten(error);
    return exitStatus(outcomes);
}

} // namespace patchsheet::convert

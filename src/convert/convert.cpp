#include "convert/convert.h"

#include "common/files.h"
#include "common/parallel.h"
#include "common/system.h"
#include "common/wording.h"
#include "convert/console.h"
#include "convert/merge.h"
#include "convert/paths.h"
#include "convert/pipeline.h"
#include "sheetfile/replacefile.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

namespace patchsheet::convert {
namespace {

// The permissions of a new file, as the system gives them.
using NewFileMode = decltype(modeForNewFile());

// Listings larger than this show what is being done while it takes a while.
constexpr std::uint64_t kProgressBytes = 50'000'000;

const char* extensionOf(FileFormat format)
{
    switch (format) {
    case FileFormat::Xml2003:
        return ".xml";
    case FileFormat::Csv:
        return ".csv";
    case FileFormat::Xlsx:
        break;
    }
    return ".xlsx";
}

} // namespace

std::string notConvertedLine(const std::string& name, const std::string& why)
{
    return std::string(kProgramName) + ": " + name + ": not converted: " + why;
}

namespace {

struct Job {
    std::string listing;
    std::string target;  // "-" for standard output
    std::string refused; // why it is not converted, known before anything is written
};

// Two spellings of one file (a link, another letter case) are one file.
bool sameFile(const std::string& a, const std::string& b)
{
    if (const std::optional<FileIdentity> ia = fileIdentity(a)) {
        if (const std::optional<FileIdentity> ib = fileIdentity(b))
            return ia == ib;
    }
    return samePlace(a, b);
}

Outcome convertOne(const Options& options, const Job& job, NewFileMode newFileMode,
                   Console& console)
{
    Outcome outcome;
    const std::string name = displayName(job.listing);
    auto fail = [&](const std::string& why) {
        outcome.summary = notConvertedLine(name, why);
        return outcome;
    };
    const bool toStandardOutput = job.target == "-";
    if (!job.refused.empty())
        return fail(job.refused);

    const bool large = console.showsProgress() && job.listing != "-" &&
                       fileSize(job.listing).value_or(0) > kProgressBytes;
    StatusLine status(console, name, large);
    auto progress = [&](const char* what) { status.begin(what); };

    progress("reading");
    ListingText text;
    std::string error;
    // Held until the job ends: its peak comes in the reduction and the write.
    MemoryClaim claim;
    if (!readListing(job.listing, text, error, &claim))
        return fail(error);
    progress("reducing");
    // The entries hold their own characters: the text goes as it is passed,
    // so that the text and the entries are never all held at once.
    // --trim is the reduction's, which knows the blanks that references stand for.
    Reduction reduction = reduceListing(text, status, TextAfter::GivenBack,
                                        readingOf(options.trim, options.columns, options.header));
    // Swapped out, not assigned: a string assigned an empty one keeps its buffer.
    std::string().swap(text.text);
    if (reduction.notAListing)
        return fail(
            "it is not a patch-state listing (it holds no patch element and gives no "
            "entry)" +
            (reduction.hidden.empty() ? std::string() : "; " + reduction.hidden) +
            (text.notes.readAs.empty() ? std::string() : "; it was read as " + text.notes.readAs));
    progress("writing");
    // The rows are written straight from the entries, which the workbook takes over.
    const FileFormat format = toStandardOutput ? FileFormat::Csv : formatOf(options);
    // A header row takes the first row of every sheet; a CSV file has it once.
    const bool sheetHeader = options.header && format != FileFormat::Csv;
    const std::vector<std::string> header =
        options.header ? headerNames(columnsOrPair(options.columns), reduction.columnNames)
                       : std::vector<std::string>();
    const Workbook book =
        options.header
            ? Workbook(
                  std::move(reduction.entries), false, kRowsPerSheet - (sheetHeader ? 1 : 0),
                  {.names = {}, .header = header, .headerOnEverySheet = sheetHeader, .label = {}})
            : sheetsForEntries(std::move(reduction.entries), false);
    // Mended as the window's save mends them once the user agrees, and told.
    std::vector<std::string> mended;
    if (toStandardOutput) {
        // The writer's "-": each piece goes out as soon as it is made, in order.
        if (!writeWorkbook(book, "-", FileFormat::Csv, error, false, status, options.csvPlain))
            return fail("standard output cannot be written (" + error + ")");
    } else {
        // A replaced symbolic link keeps pointing at the file it named: write there.
        const std::string destination =
            options.replace ? sheetfile::resolveLink(job.target) : job.target;
        const auto write = [&](bool mend) {
            return sheetfile::writeBesideAndRename(
                destination,
                [&](const std::string& path, std::string& why) {
                    return writeWorkbook(book, path, format, why, mend, status, options.csvPlain,
                                         sheetHeader);
                },
                error, {.mayReplace = options.replace, .newFileMode = newFileMode});
        };
        // The write fails, replacing nothing, at a cell it would mend: only
        // then are the cells checked, and written again mended.
        sheetfile::ReplaceResult result = write(false);
        if (result == sheetfile::ReplaceResult::Failed) {
            mended = cellsToMend(book, format);
            if (!mended.empty())
                result = write(true);
        }
        if (result == sheetfile::ReplaceResult::TargetExists)
            return fail(job.target + " exists already; add --replace to replace it");
        if (result == sheetfile::ReplaceResult::Failed)
            return fail(job.target + " cannot be written: " + error);
    }

    outcome.converted = true;
    // A CSV file has no sheets: its rows simply follow one another.
    const std::string sheets = book.sheets.sheetCount() > 1 && format != FileFormat::Csv
                                   ? " on " + std::to_string(book.sheets.sheetCount()) + " sheets"
                                   : std::string();
    outcome.summary = name + ": " + counted(reduction.elements, "element", "elements") + ", " +
                      counted(book.rows, "row", "rows") + sheets + " → " +
                      (toStandardOutput ? std::string("standard output") : job.target);
    if (text.notes.windows1252)
        outcome.notes.emplace_back(kReadAsWindows1252);
    outcome.findings = std::move(reduction.findings);
    outcome.findings.insert(outcome.findings.end(), mended.begin(), mended.end());
    return outcome;
}

// Why the workbook of jobs[i] is not written, from what stands at its target
// now; empty when it may be.
std::string targetRefusal(const Options& options, const std::vector<Job>& jobs, std::size_t i)
{
    const Job& job = jobs[i];
    if (const std::optional<std::string> why = sheetfile::whyNotReplaceable(job.target))
        return job.target + " cannot be written: " + *why;
    if (job.listing != "-" && sameFile(job.listing, job.target) && !options.replace)
        return "its workbook " + job.target +
               " would replace the listing itself; add --replace to allow that, or name "
               "another file with -o";
    if (fileKind(job.target) == FileKind::Missing)
        return {};
    if (!options.replace)
        return job.target + " exists already; add --replace to replace it";
    // Items run at once: another may not have read its listing yet.
    for (std::size_t j = 0; j < jobs.size(); ++j)
        if (j != i && jobs[j].listing != "-" && sameFile(jobs[j].listing, job.target))
            return "its workbook " + job.target + " would replace the listing " +
                   displayName(jobs[j].listing) +
                   " given in the same run; name them apart with -o or -d";
    return {};
}

// Every refusal that needs no reading, made before any workbook is written.
// Only a workbook that will be written claims its target.
void refuseBeforeWriting(const Options& options, std::vector<Job>& jobs)
{
    std::map<std::string, std::string> claimed;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        if (job.target == "-" || !job.refused.empty())
            continue;
        job.refused = targetRefusal(options, jobs, i);
        if (!job.refused.empty())
            continue;
        if (const auto [at, fresh] =
                claimed.emplace(placeKey(job.target), displayName(job.listing));
            !fresh)
            job.refused = job.target + " is the workbook of " + at->second +
                          " given before it; name them apart with -o or -d";
    }
}

} // namespace

int exitStatus(const std::vector<Outcome>& outcomes)
{
    bool findings = false;
    for (const Outcome& outcome : outcomes) {
        if (!outcome.converted)
            return kExitNotConverted;
        findings = findings || !outcome.findings.empty();
    }
    return findings ? kExitFindings : kExitDone;
}

std::string outputPathFor(const Options& options, const std::string& listing)
{
    if (!options.output.empty())
        return options.output;
    const std::string name = stemOf(listing) + extensionOf(formatOf(options));
    if (!options.outputDir.empty())
        return inFolder(options.outputDir, name);
    return besideFile(listing, name);
}

int convertAll(const Options& options, std::FILE* err)
{
    if (!options.merge.empty())
        return mergeAll(options, err);
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < options.listings.size(); ++i)
        jobs.push_back({options.listings[i], outputPathFor(options, options.listings[i]),
                        options.refusalOf(i)});
    refuseBeforeWriting(options, jobs);

    const NewFileMode newFileMode = modeForNewFile();
    Console console(err, !options.quiet && isTerminal(err));
    const auto notConverted = [&](std::size_t i, const std::string& why) {
        Outcome outcome;
        outcome.summary = notConvertedLine(displayName(jobs[i].listing), why);
        return outcome;
    };
    // Each listing's outcome, made on any thread; its lines are printed on this one.
    std::vector<std::optional<Outcome>> made(jobs.size());
    std::vector<Outcome> outcomes;
    const auto report = [&](std::size_t i) {
        Outcome& outcome = *made[i];
        printOutcome(console, outcome, displayName(jobs[i].listing), options.quiet);
        outcomes.push_back(std::move(outcome));
    };
    // Listings converted at once, each one's lines printed as soon as it and
    // those before it are done. The usual run, one listing, stays on this
    // thread: a thread of its own would only add its start and a heap of its own.
    try {
        makeInOrder<char>(
            jobs.size(), static_cast<unsigned>(std::min<std::size_t>(usableCores(), jobs.size())),
            [&](std::size_t i, char&) {
                try {
                    made[i] = convertOne(options, jobs[i], newFileMode, console);
                } catch (const std::bad_alloc&) {
                    made[i] = notConverted(i, kNoMemoryToHoldIt);
                } catch (const std::exception& e) {
                    made[i] = notConverted(i, e.what());
                }
            },
            [&](std::size_t i, char&) {
                report(i);
                return true;
            },
            {.ahead = jobs.size(), .callerMakes = false});
    } catch (const std::bad_alloc&) {
        // No memory for a thread: the work stopped, and every listing not yet
        // reported says what became of it.
        for (std::size_t i = outcomes.size(); i < jobs.size(); ++i) {
            if (!made[i])
                made[i] = notConverted(i, kNoMemoryToHoldIt);
            report(i);
        }
    }
    console.clear();
    return exitStatus(outcomes);
}

} // namespace patchsheet::convert

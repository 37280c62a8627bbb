// The streaming reducer against the plain pass-by-pass reduction, on listings
// and on random texts built from the fragments, quotes and "=" that the
// reduction reacts to (and pieces of them, so deletions join new occurrences).

#include "common/pages.h"
#include "entries/entrylist.h"
#include "reduce/ranges.h"
#include "reduce/reducer.h"
#include "referencereducer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// after windows.h, whose types it takes
#include <psapi.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace patchsheet {
namespace {

using testing::referenceReduce;

// Makes line ends visible, since whether a text has CR, LF or both matters to these tests. Other
// characters, tabs among them, stay as they are.
std::string printable(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Copies the entries into plain strings, which GoogleTest can compare as a whole and print when
// they differ.
std::vector<std::pair<std::string, std::string>> pairsOf(const EntryList& entries)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < entries.size(); ++i)
        out.emplace_back(entries[i].left, entries[i].right);
    return out;
}

// The text cut into ranges of every size from one byte on, reduced on one
// thread and on several: the same report and entries as the one pass, with
// range bounds inside tags, comments, literals, headers and a cut-off end.
void expectSameInRanges(const std::string& text, std::size_t narrowLimit = UINT32_MAX)
{
    // The low limits some callers pass make the list change over to wide bounds after a little
    // text. The same limit goes to both sides, so the results stay comparable.
    EntryList expected(narrowLimit);
    expected.append("before", "kept");
    const ReduceReport onePass = reduceInOnePass(text, expected);
    struct Config {
        std::size_t rangeSize;
        unsigned threads;
    };
    // The four configurations with 3 threads start from an empty list, the others from one that
    // holds an entry. The odd sizes 1, 3, 5 and 13 give their text back, so giving back is tried
    // with both kinds of list. The range sizes run from single bytes, where nearly every construct
    // is cut, to 200.
    static constexpr std::array<Config, 8> kConfigs = {
        {{1, 1}, {2, 3}, {3, 1}, {5, 3}, {8, 1}, {13, 3}, {40, 2}, {200, 3}}};
    for (const Config& config : kConfigs) {
        SCOPED_TRACE("ranges of " + std::to_string(config.rangeSize) + " bytes on " +
                     std::to_string(config.threads) + " threads");
        // Into a list that holds an entry already, or into an empty one,
        // which takes the first range's entries as they are.
        const bool empty = config.threads == 3;
        EntryList entries(narrowLimit);
        if (!empty)
            entries.append("before", "kept");
        // Half the configurations give the text back as the ranges pass it:
        // from a copy, whose memory the reduction may then clear.
        const bool giveBack = config.rangeSize % 2 == 1;
        // Made anew for each configuration, because a reduction that gives the text back may
        // destroy it. `text` itself must survive for the next one.
        std::string copy = giveBack ? text : std::string();
        const ReduceReport inRanges =
            giveBack ? reduceInRanges(copy, entries, config.rangeSize, config.threads, noProgress(),
                                      TextAfter::GivenBack)
                     : reduceInRanges(text, entries, config.rangeSize, config.threads);
        EXPECT_EQ(inRanges, onePass) << "the reports differ";
        auto want = pairsOf(expected);
        // The expected list opens with the entry "before", which a list that started empty does
        // not have.
        if (empty)
            want.erase(want.begin());
        EXPECT_EQ(pairsOf(entries), want) << "the entries differ";
        // Stops at the first configuration that fails, as the others would mostly repeat it.
        // HasFailure covers the whole test so far, so an earlier failure ends this loop as well.
        if (::testing::Test::HasFailure())
            return;
    }
}

// Reading by columns puts each cell into an entry's left side, so the right side is not compared.
std::vector<std::string> cellsOf(const EntryList& entries)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < entries.size(); ++i)
        out.emplace_back(entries[i].left);
    return out;
}

// Read by columns, by position and by name, trimmed or not: the ranges give
// the one pass's rows and report.
void expectSameByColumns(const std::string& text, Blanks blanks)
{
    // A column is given by its position, counted from 1, or by a name with 0 as the position.
    // Position 9 lies past the five attributes of an ordinary element and so tests a missing cell,
    // and "a" and "d" are names that the random texts contain. The vector is static and outlives
    // the calls, as Reading holds a pointer to it.
    static const std::vector<Column> kColumns = {{1, {}},      {0, "name"}, {4, {}}, {0, "d"},
                                                 {0, "state"}, {9, {}},     {0, "a"}};
    Reading reading(blanks);
    reading.columns = &kColumns;
    EntryList expected;
    const ReduceReport onePass = reduceInOnePass(text, expected, noProgress(), reading);
    // Each row must add a cell for each of the 7 columns, found or not, or the cells after a gap
    // would slide into the wrong column. ASSERT leaves this helper alone; the caller goes on.
    ASSERT_EQ(expected.size(), onePass.added * kColumns.size());
    for (const auto& [rangeSize, threads] :
         {std::pair{std::size_t{1}, 1u}, std::pair{std::size_t{3}, 3u},
          std::pair{std::size_t{8}, 2u}, std::pair{std::size_t{40}, 3u}}) {
        SCOPED_TRACE("by columns, ranges of " + std::to_string(rangeSize) + " bytes");
        EntryList entries;
        // The text is kept here, since the following range sizes read it again.
        EXPECT_EQ(reduceInRanges(text, entries, rangeSize, threads, noProgress(), TextAfter::Kept,
                                 reading),
                  onePass)
            << "the reports differ";
        // The list must know its row width after the ranges are joined, not just hold the right
        // number of cells.
        EXPECT_EQ(entries.rowCells(), kColumns.size());
        EXPECT_EQ(cellsOf(entries), cellsOf(expected)) << "the cells differ";
        if (::testing::Test::HasFailure())
            return;
    }
}

// Reduces `text` both ways and compares every entry and every case.
void expectSameReduction(const std::string& text)
{
    // The ranges are compared with the one pass first, and further down reducePatchStates with the
    // plain reference. Together the two steps tie the different ways of reducing to the same
    // result.
    expectSameInRanges(text);
    // The parity of the length picks the mode, so over many texts both are exercised without doing
    // the work twice for each.
    expectSameByColumns(text, text.size() % 2 ? Blanks::Trimmed : Blanks::Kept);
    const testing::ReferenceResult expected = referenceReduce(text);
    EntryList entries;
    entries.append("before", "kept"); // an entry already in the list stays first
    const ReduceReport result = reducePatchStates(text, entries);

    SCOPED_TRACE("text: " + printable(text));
    // `added` counts the entries of this reduction, without the one put into the list beforehand.
    EXPECT_EQ(result.added, expected.entries.size());
    EXPECT_EQ(result.elements, expected.elements);
    EXPECT_EQ(result.headerCount, expected.headerCount);
    EXPECT_EQ(result.headerStart, expected.headerStart);
    EXPECT_EQ(result.noPatchElement, expected.noPatchElement);
    EXPECT_EQ(result.notAListing, expected.notAListing);
    EXPECT_EQ(result.caseCount, expected.cases.size());
    // Cases past kListedCases are counted but not listed, so just the first ones can be compared
    // with the reference.
    const std::size_t listed = std::min(expected.cases.size(), ReduceReport::kListedCases);
    // With both ends given for both sequences, std::equal also compares their lengths, so a listed
    // case too many or too few fails.
    EXPECT_TRUE(std::equal(result.cases.begin(), result.cases.end(), expected.cases.begin(),
                           expected.cases.begin() + static_cast<std::ptrdiff_t>(listed)))
        << "the cases differ";
    // The cut-off element and the construct left open are kept past the listed cases too.
    for (const auto& [kept, isIt] :
         {std::pair{&result.cutOff, +[](const ReduceCase& c) { return c.cutOff; }},
          std::pair{&result.unclosed,
                    +[](const ReduceCase& c) { return c.kind == ReduceCase::Kind::Unclosed; }}}) {
        // Finds the first such case among all of the reference's, including those past the listed
        // ones. The kept copy must be there exactly when the reference has one, and be equal to
        // it.
        const auto it = std::find_if(expected.cases.begin(), expected.cases.end(), isIt);
        EXPECT_EQ(kept->has_value(), it != expected.cases.end());
        if (kept->has_value() && it != expected.cases.end()) {
            EXPECT_EQ(**kept, *it);
        }
    }
    // An ASSERT, because the loop below indexes the list by the reference's count and would run
    // past its end if entries were missing.
    ASSERT_EQ(entries.size(), expected.entries.size() + 1);
    EXPECT_EQ(entries[0].left, "before");
    EXPECT_EQ(entries[0].right, "kept");
    for (std::size_t i = 0; i < expected.entries.size(); ++i) {
        // Shifted by one for the entry that was in the list beforehand.
        EXPECT_EQ(entries[i + 1].left, expected.entries[i].first) << "entry " << i;
        EXPECT_EQ(entries[i + 1].right, expected.entries[i].second) << "entry " << i;
    }
}

// A listing as the export writes it, with the given header and line end.
std::string listing(std::size_t patches, std::string_view header, std::string_view lineEnd,
                    std::mt19937_64& random)
{
    std::string text = "<BMSSpecialImport>";
    text.append(lineEnd).append(header).append(lineEnd);
    for (std::size_t i = 0; i < patches; ++i) {
        // One draw feeds all the fields of an element. With n = 12345 it is named Q812345_WXP_SP1,
        // with guid {2372-AB}, guid_bulletin {4426-CD}, bulletin MS06-025 and state Not Installed,
        // as 12345 is divisible by 3.
        const auto n = random();
        text.append("<Patch name=\"Q" + std::to_string(800000 + n % 200000) + "_WXP_SP" +
                    std::to_string(n % 4) + "\" guid=\"{" + std::to_string(n % 9973) +
                    "-AB}\" guid_bulletin=\"{" + std::to_string(n % 7919) +
                    "-CD}\" bulletin=\"MS0" + std::to_string(3 + n % 6) + "-0" +
                    std::to_string(10 + n % 90) + "\" state=\"" +
                    (n % 3 ? "Installed" : "Not Installed") + "\" />");
        text.append(lineEnd);
    }
    // The closing tags are written for any header, so the caller's header has to open
    // PTMPatchStates for the listing to be well formed.
    text.append("</PTMPatchStates>").append(lineEnd).append("</BMSSpecialImport>").append(lineEnd);
    return text;
}

TEST(ReduceEquivalence, NominalGeneratedListings)
{
    struct Case {
        const char* name;
        std::size_t patches;
        std::string_view header;
        std::string_view lineEnd;
    };
    // The header's count need not match the number of elements: the first row says 5895 over 300
    // patches. The reduction must agree with the reference whatever the header claims.
    const std::array<Case, 5> cases = {{
        {"nominal: exact header, CRLF", 300, R"(<PTMPatchStates version="1.0" count="5895">)",
         "\r\n"},
        {"nominal: another count, LF", 300, R"(<PTMPatchStates version="2.1" count="300">)", "\n"},
        {"nominal: no line ends", 50, R"(<PTMPatchStates version="1.0" count="50">)", ""},
        {"nominal: header without attributes", 20, "<PTMPatchStates>", "\r\n"},
        {"edge: no patches", 0, R"(<PTMPatchStates version="1.0" count="0">)", "\r\n"},
    }};
    // A fixed seed gives the same listings on each run, so a failure can be repeated. The
    // generator is shared by the cases, which therefore get different patches.
    std::mt19937_64 random(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameReduction(listing(c.patches, c.header, c.lineEnd, random));
    }
}

TEST(ReduceEquivalence, RobustnessTruncatedListings)
{
    // Every cut of a small listing: incomplete elements, open quotes, half a header.
    std::mt19937_64 random(11);
    const std::string text =
        listing(3, R"(<PTMPatchStates version="1.0" count="3">)", "\r\n", random);
    // Runs from the empty text up to and including the whole listing.
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
        expectSameReduction(text.substr(0, cut));
}

TEST(ReduceEquivalence, AdversarialRandomTexts)
{
    // Whole fragments, pieces of them, the characters the reduction cuts at, and
    // the constructs it does not read.
    constexpr std::array<std::string_view, 77> kTokens = {"<Patch name",
                                                          "&",
                                                          "&amp;",
                                                          "&lt;",
                                                          "&#",
                                                          "x",
                                                          "65;",
                                                          "&foo;",
                                                          "&#0;",
                                                          "&#x1F600;",
                                                          ";",
                                                          "<Pacth ",
                                                          " word ",
                                                          "a=\"1\" b=\"2\" c=\"3\" d=\"4\"",
                                                          "<Patch ",
                                                          "<Patch>",
                                                          "<Patch/>",
                                                          "</Patch>",
                                                          "<Patches>",
                                                          "<patch ",
                                                          "<PATCH",
                                                          "<!--",
                                                          "-->",
                                                          "<![CDATA[",
                                                          "]]>",
                                                          "<?",
                                                          "?>",
                                                          "<!DOCTYPE",
                                                          "[",
                                                          "]",
                                                          "'",
                                                          "'",
                                                          " count='7'",
                                                          "=1",
                                                          "\t",
                                                          "<BMSSpecialImport>",
                                                          "<PTMPatchStates",
                                                          "<PTMPatchStates ",
                                                          "<PTMPatchStates>",
                                                          " version=",
                                                          " count=",
                                                          "\"1.0\"",
                                                          "\"5895\"",
                                                          ">",
                                                          "</PTMPatchStates>",
                                                          "</BMSSpecialImport>",
                                                          "guid",
                                                          "guid_bulletin",
                                                          "bulletin",
                                                          "state",
                                                          "_",
                                                          "/>",
                                                          "/",
                                                          "\"",
                                                          "\"",
                                                          "=",
                                                          "=",
                                                          " ",
                                                          "\r\n",
                                                          "\n",
                                                          "\r",
                                                          "%",
                                                          "<",
                                                          "gu",
                                                          "id",
                                                          "bull",
                                                          "etin",
                                                          "sta",
                                                          "te",
                                                          "State",
                                                          "GUID",
                                                          "<Patch",
                                                          " name",
                                                          "<PTMPatch",
                                                          "States",
                                                          "x"};
    // Tokens are chosen with a plain remainder of this generator, whose numbers the C++ standard
    // fixes. A distribution's results may differ between libraries, and the texts with them.
    std::mt19937_64 random(2026);
    for (int round = 0; round < 4000; ++round) {
        // The first 3000 rounds join 0 to 23 tokens, short enough to read when one fails. The last
        // 1000 join up to 199, which lets several elements and open constructs follow one another.
        const std::size_t length = random() % (round < 3000 ? 24 : 200);
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += kTokens[random() % kTokens.size()];
        expectSameReduction(text);
        if (HasFailure())
            return; // one failing text is enough to read
    }
}

TEST(ReduceEquivalence, RobustnessManyDistinctMarkupRuns)
{
    // More distinct short runs between values than any memo of them can hold,
    // some longer than short, repeated in shuffled order.
    std::mt19937_64 random(7);
    std::array<std::string, 90> runs;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // The remainders vary length, letter, ending and number of "=" separately. Run 0 is
        // "guid==<Patch name", and run 14 is fourteen times 'o', then " x_=<Patch name". Runs 70
        // to 89 repeat the lengths 0 to 19 but still differ from the earlier ones in letter or
        // ending.
        runs[i] = std::string(i % 70, 'a' + static_cast<char>(i % 26)) + (i % 3 ? " x_" : "guid") +
                  (i % 5 ? "=" : "==") + (i % 7 ? "" : "<Patch name");
    }
    // With 3000 draws from 90 runs, each comes back about 33 times on average. The values are
    // numbered, so one taken from the wrong place shows in the entries.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += runs[random() % runs.size()] + "\"v" + std::to_string(i) + "\"";
    expectSameReduction(text);
}

TEST(ReduceEquivalence, RangesStartingInsideWhatSpansLines)
{
    // Each spans a line start, where a range may begin: the range's reduction
    // assumes it starts outside everything and must be redone from the state
    // the one before it ended in.
    const std::string e1 = "<Patch name=\"P1\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"B1\" "
                           "state=\"s\"/>";
    const std::string e2 = "<Patch name=\"P2\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"B2\" "
                           "state=\"s\"/>";
    const std::string head = "<BMSSpecialImport>\n<PTMPatchStates version=\"1.0\" count=\"2\">\n";
    const std::string tail = "</PTMPatchStates>\n</BMSSpecialImport>\n";
    struct Case {
        const char* name;
        std::string text;
    };
    // Take the comment that holds elements: a range beginning at the element inside it finds what
    // looks like a proper Patch, and just the state left by the range before tells that it is
    // commented out. In the rows left open or cut off, that state has to be carried to the very
    // end of the text. Quotes, headers, CDATA, instructions and references get the same treatment,
    // with LF, CR LF and lone CR as line ends.
    const std::vector<Case> cases = {
        {"a tag over lines", head +
                                 "<Patch name=\"P1\"\n guid=\"g\"\n guid_bulletin=\"h\"\n"
                                 " bulletin=\"B1\"\n state=\"s\"\n/>\n" +
                                 e2 + "\n" + tail},
        {"a comment over lines holding elements",
         head + e1 + "\n<!--\n" + e2 + "\n<Patch name=\"x\"\n-->\n" + e2 + "\n" + tail},
        {"a comment left open", head + e1 + "\n<!-- open\n" + e2 + "\n" + e2 + "\n"},
        {"CDATA over lines", head + e1 + "\n<![CDATA[\n" + e2 + "\n]]>\n" + e2 + "\n" + tail},
        {"an instruction over lines", head + "<?pi\n" + e1 + "\n?>\n" + e2 + "\n" + tail},
        {"a DOCTYPE's literal over lines", "<!DOCTYPE x [\n<!ENTITY a \"\n]>\n" + e1 +
                                               "\n\">\n]>\n" + head + e1 + "\n" + e2 + "\n" + tail},
        {"a header over lines ahead of the first element",
         "<BMSSpecialImport>\n<PTMPatchStates\n version=\"1.0\"\n count=\"2\"\n>\n" + e1 + "\n" +
             e2 + "\n" + tail},
        {"no element: the old walk over every line",
         "<BMSSpecialImport>\n<PTMPatchStates version=\"1.0\" count=\"1\">\n<X name=\"a\"\n"
         "guid=\"b\" guid_bulletin=\"c\"\n bulletin=\"d\" state=\"e\"/>\n" +
             tail},
        {"cut off inside a tag over lines", head + e1 + "\n<Patch name=\"P2\"\n guid=\"g\"\n"},
        {"cut off inside a value", head + e1 + "\n" + e2.substr(0, 30)},
        {"an open quote before a line start",
         head +
             "<Patch name=\"P1\" guid=\"g\n guid_bulletin=\"h\" "
             "bulletin=\"B1\" state=\"s\"/>\n" +
             e2 + "\n" + tail},
        {"text with quotes and <Patch in values, CR LF",
         head + e1 + "\r\nx=\"1\"\r\n<X a=\"<Patch <Patch\r\n" + e2 + "\r\n'\r" + e2 + "\r\n" +
             tail},
        {"a second count in the header's start tag",
         "<PTMPatchStates count=\"a<Patch name=\"P1 count=\" guid=\"g1\"/>\n" + e2 + "\n"},
        {"lone CRs only", head + e1 + "\r" + e2 + "\r<patch a=\"1\"\r" + e2 + "\r" + tail},
        {"values across lines",
         head +
             "<Patch name=\"P1\nline2\n\" guid=\"g\r\n\" guid_bulletin=\"h\r\"\n"
             "bulletin=\"B1\n\n\tB\" state=\"s\"/>\n" +
             e2 +
             "\n<Patch name='a\n<b' guid='g\n\"' guid_bulletin=\"\n'\" bulletin='\r\nB3' "
             "state='s'/>\n" +
             e2 + "\n" + tail},
        {"references over lines, each kind on several",
         head +
             "<Patch name=\"R&D &foo; &#0;\" guid=\"&amp;\n&#x41;\" guid_bulletin=\"h\"\n"
             "bulletin=\"&#0; R&D\n&bar;&lt;\" state=\"s\"/>\n" +
             e1 +
             "\n<Patch name=\"&#65;&#xFFFF;\" guid=\"&\" guid_bulletin=\"&x\" bulletin=\"&#;\" "
             "state=\"s\"/>\n" +
             tail},
        {"words without a value over lines",
         head +
             "<Patch old\n name=\"P1\" superseded\n guid=\"g\" st\nate=\"h\" / bulletin=\"B\"\n"
             " state=\"s\" done\n/>\n" +
             e2 + "\n" + tail},
        {"children of an open element over lines, and tags beside the elements",
         head + "<Pacth a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>\n<!-- <Patch x\n<Patch y -->\n" + e1 +
             "\n<Patch name=\"P2\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"B2\" state=\"s\">\n"
             "<Pacth a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>\n<Detail a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>\n"
             "</Patch>\n<Pacth a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>\n" +
             e2 +
             "\n<Patch name=\"P3\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"B3\" state=\"s\">\n"
             "<Pacth a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>\n" +
             e2 + "\n<Pacth a=\"1\" b=\"2\" c=\"3\" d=\"4\">\n" + tail},
        {"a tag beside the elements ahead of the first one, with no element after it",
         "<Pacth a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>\n<?pi <Patch x ?>\n<X a=\"1\" b=\"2\" c=\"3\" "
         "d=\"4\"/>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameReduction(c.text);
        // Cuts at every seventh byte end the text within the constructs as well. These compare the
        // ranges with the one pass, while the whole text above is also checked against the
        // reference.
        for (std::size_t cut = 0; cut <= c.text.size(); cut += 7)
            expectSameInRanges(c.text.substr(0, cut));
    }
}

TEST(ReduceEquivalence, RangesJoinPastTheListedCasesAndWideBounds)
{
    // More cases than are listed, spread over the ranges; and bounds past what
    // 32 bits would hold (set low here) in the joined list.
    std::string text = "<BMSSpecialImport>\n<PTMPatchStates count=\"9\">\n";
    // These elements have no guid_bulletin and stand on one line. Every hundredth round, from 0 to
    // 1400, adds one that spans a line end and has "d" in place of state, 15 in all.
    for (int i = 0; i < 1500; ++i) {
        text += "<Patch name=\"P" + std::to_string(i) + "\" guid=\"g\" bulletin=\"B" +
                std::to_string(i) + "\" state=\"s\"/>\n";
        if (i % 100 == 0)
            text += "<Patch name=\"Q\" guid=\"a\"\n guid_bulletin=\"b\" bulletin=\"c\" d=\"e\"/>\n";
    }
    expectSameInRanges(text);
    // The texts of the entries add up to far more than 1000 bytes, so bounds on both sides of the
    // limit meet when the ranges are joined.
    expectSameInRanges(text, 1000);
}

TEST(ReduceEquivalence, RangesOfAGeneratedListingOnEveryCore)
{
    // Ranges of a real size, started where lines begin with a tag.
    std::mt19937_64 random(3);
    const std::string text =
        listing(20000, R"(<PTMPatchStates version="1.0" count="20000">)", "\r\n", random);
    EntryList expected;
    const ReduceReport onePass = reduceInOnePass(text, expected);
    // The last size is a fifteenth of the text, about one range for each of the 15 threads. The
    // first makes several hundred small ranges, so threads have to take many in turn.
    for (const std::size_t rangeSize : {std::size_t{4096}, std::size_t{100000}, text.size() / 15}) {
        EntryList entries;
        EXPECT_EQ(reduceInRanges(text, entries, rangeSize, 15), onePass);
        EXPECT_EQ(pairsOf(entries), pairsOf(expected));
    }
    // By columns, the names reported from the first element, on every core too.
    const std::vector<Column> columns = {{0, "state"}, {1, {}}, {0, "bulletin"}, {2, {}}};
    Reading reading;
    reading.columns = &columns;
    EntryList byColumns;
    const ReduceReport columnsOnePass = reduceInOnePass(text, byColumns, noProgress(), reading);
    // Columns asked for by position report the name found there in the first element: position 1
    // is name and position 2 is guid. Those asked for by name report that name.
    EXPECT_EQ(columnsOnePass.columnNames,
              (std::vector<std::string>{"state", "name", "bulletin", "guid"}));
    EXPECT_EQ(columnsOnePass.caseCount, 0u);
    ASSERT_EQ(byColumns.size(), 4 * expected.size());
    // Rows are 4 cells wide in the order asked for, so cell 1 is the name and cell 2 the bulletin.
    // These must equal the left and right side of the same element read the ordinary way. The
    // ASSERTs keep one shifted row from producing thousands of failures.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(byColumns[4 * i + 1].left, expected[i].left);
        ASSERT_EQ(byColumns[4 * i + 2].left, expected[i].right);
    }
    for (const std::size_t rangeSize : {std::size_t{4096}, text.size() / 15}) {
        EntryList entries;
        EXPECT_EQ(
            reduceInRanges(text, entries, rangeSize, 15, noProgress(), TextAfter::Kept, reading),
            columnsOnePass);
        EXPECT_EQ(cellsOf(entries), cellsOf(byColumns));
    }
}

// How many of the pages wholly inside `text` are in memory.
std::size_t residentPages(std::string_view text)
{
    // The start is rounded up to a page and the end down, as the pages at the edges may hold other
    // data and cannot be given back. With pages of 4096 bytes, a text at address 4196 of 10000
    // bytes gives 8192 to 12288, one page. The mask works because page sizes are powers of two.
    const auto page = static_cast<std::uintptr_t>(pageSize());
    const auto from = (reinterpret_cast<std::uintptr_t>(text.data()) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(text.data()) + text.size()) & ~(page - 1);
    // A text that covers no whole page gives bounds that meet or cross, and the unsigned
    // difference below would wrap around.
    if (to <= from)
        return 0;
#ifdef _WIN32
    // Windows takes a list with one address for each page and fills in its attributes beside it,
    // so the addresses have to be set before the call.
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> in((to - from) / page);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i].VirtualAddress = reinterpret_cast<void*>(from + i * page);
    if (!::K32QueryWorkingSetEx(::GetCurrentProcess(), in.data(),
                                static_cast<DWORD>(in.size() * sizeof in[0])))
        return 0;
    return static_cast<std::size_t>(std::count_if(
        in.begin(), in.end(), [](const auto& p) { return p.VirtualAttributes.Valid; }));
#else
    std::vector<unsigned char> in((to - from) / page);
    // mincore needs an address on a page boundary, which the rounding has given. A failed call
    // counts as no pages in memory; the test asserts more than 100 for its fresh copy, so a query
    // that does not work shows there.
    if (::mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0)
        return 0;
    // The lowest bit of each byte tells whether the page is resident; the other bits are not to be
    // relied on.
    return static_cast<std::size_t>(
        std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
#endif
}

TEST(ReduceEquivalence, TextGivenBackAsTheRangesPassIt)
{
    // The converter's way: the same entries and report, and the text's
    // memory gone once it is reduced. A comment, or a value across lines,
    // over several ranges: the range it opens in reads on through the next
    // ones, whose text must still be there when it comes. Under
    // AddressSanitizer, text read after it was given back fails the test;
    // elsewhere it reads as zeros.
    std::mt19937_64 random(5);
    const std::string plain =
        listing(20000, R"(<PTMPatchStates version="1.0" count="20000">)", "\r\n", random);
    // The start of the first line past an eighth of the listing, so several ranges lie ahead of
    // the one in which the long construct opens.
    const std::size_t open = plain.find('\n', plain.size() / 8) + 1;
    // About 3.5 million bytes, some 53 ranges of 65536. The references make the value one that has
    // to be decoded and not just copied.
    std::string lines;
    for (int i = 0; i < 150000; ++i)
        lines += "line " + std::to_string(i) + " &amp; more\r\n";
    std::string comment = plain;
    // The end of the comment goes in before its start: inserting at `open` first would move the
    // text behind it and make the offset of the end wrong. The comment covers about 2000000 bytes,
    // some 30 ranges.
    comment.insert(comment.find('\n', open + 2000000) + 1, "-->\r\n");
    comment.insert(open, "<!--\r\n");
    std::string value = plain;
    value.insert(open, "<Patch name=\"KB-LONG\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"" +
                           lines + "\" state=\"s\"/>\r\n");
    for (const auto& [what, text, close] :
         {std::tuple{"a comment", &comment, std::string("-->")},
          std::tuple{"a value across lines", &value, std::string("\" state")}}) {
        SCOPED_TRACE(what);
        EntryList expected;
        const ReduceReport onePass = reduceInOnePass(*text, expected);

        constexpr std::size_t kRange = 65536;
        const std::vector<std::size_t> bounds = reduction::cutRanges(*text, kRange);
        // upper_bound finds the first bound past `open`, and the one before it starts the range
        // that holds `open`. With bounds 0, 65000 and 131000 and an `open` of 70000 that is index
        // 2, less one: range 1.
        const std::size_t opens = static_cast<std::size_t>(
            std::upper_bound(bounds.begin(), bounds.end(), open) - bounds.begin() - 1);
        // If the construct closed within fewer ranges, the schedules below would pass without
        // testing the long read-on, so the setup itself is asserted.
        ASSERT_LT(bounds[opens + 8], text->find(close, open)) << "it spans many ranges";
        // The range it opens in ends last, after every range it reads
        // through has ended; or every range ends before those ahead of it.
        std::vector<std::size_t> openerLast;
        // The bounds include the end of the text, so there is one range fewer than there are
        // bounds.
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            if (k != opens)
                openerLast.push_back(k);
        }
        openerLast.push_back(opens);
        // With four ranges this is 3, 2, 1, 0.
        std::vector<std::size_t> backwards(openerLast.size());
        for (std::size_t k = 0; k < backwards.size(); ++k)
            backwards[k] = backwards.size() - 1 - k;

        // Either `threads` or `order` counts: with an order set the ranges are reduced one after
        // another in it, and the 0 threads beside it go unused. The fixed orders bring about the
        // two awkward finishing sequences that real threads would reach by chance.
        struct Schedule {
            std::string name;
            unsigned threads = 0;                       // taken in turn by the threads
            const std::vector<std::size_t>* order = {}; // or one after another in this order
        };
        const Schedule schedules[] = {{"1 thread", 1},
                                      {"2 threads", 2},
                                      {"15 threads", 15},
                                      {"its range last", 0, &openerLast},
                                      {"from the last range back", 0, &backwards}};
        for (const Schedule& schedule : schedules) {
            SCOPED_TRACE(schedule.name);
            // A fresh copy for each schedule, since the run before has cleared its own and `text`
            // must remain for the next.
            std::string copy = *text;
            const std::size_t before = residentPages(copy);
            // Without this, pages that were not in memory to begin with, or a query that failed,
            // would pass for memory given back.
            ASSERT_GT(before, 100u) << "the copy is in memory to begin with";
            EntryList entries;
            const ReduceReport report =
                schedule.order ? reduction::reduceInRangesInOrder(
                                     copy, entries, kRange, *schedule.order, TextAfter::GivenBack)
                               : reduceInRanges(copy, entries, kRange, schedule.threads,
                                                noProgress(), TextAfter::GivenBack);
            EXPECT_EQ(report, onePass);
            EXPECT_EQ(pairsOf(entries), pairsOf(expected));
            // Just whole pages are counted, so the partly used ones at both ends of the copy may
            // remain. The copy is still alive here, so the pages are gone through the reduction
            // and not through its destructor.
            EXPECT_EQ(residentPages(copy), 0u) << "of " << before << " pages";
        }
    }
}

} // namespace
} // namespace patchsheet

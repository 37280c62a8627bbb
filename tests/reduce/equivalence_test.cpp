// The streaming reducer against the plain pass-by-pass reduction, on listings
// and on random texts built from the fragments, quotes and "=" that the
// reduction reacts to (and pieces of them, so deletions join new occurrences).

#include "reduce/entrylist.h"
#include "reduce/reducer.h"
#include "referencereducer.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

namespace patchsheet {
namespace {

using testing::referenceReduce;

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

// Reduces `text` both ways and compares every entry and every case.
void expectSameReduction(const std::string& text)
{
    const testing::ReferenceResult expected = referenceReduce(text);
    EntryList entries;
    entries.append("before", "kept"); // an entry already in the list stays first
    const ReduceReport result = reducePatchStates(text, entries);

    SCOPED_TRACE("text: " + printable(text));
    EXPECT_EQ(result.added, expected.entries.size());
    EXPECT_EQ(result.elements, expected.elements);
    EXPECT_EQ(result.headerCount, expected.headerCount);
    EXPECT_EQ(result.headerStart, expected.headerStart);
    EXPECT_EQ(result.noPatchElement, expected.noPatchElement);
    EXPECT_EQ(result.notAListing, expected.notAListing);
    EXPECT_EQ(result.caseCount, expected.cases.size());
    const std::size_t listed = std::min(expected.cases.size(), ReduceReport::kListedCases);
    EXPECT_TRUE(std::equal(result.cases.begin(), result.cases.end(), expected.cases.begin(),
                           expected.cases.begin() + static_cast<std::ptrdiff_t>(listed)))
        << "the cases differ";
    // The cut-off element and the construct left open are kept past the listed cases too.
    for (const auto& [kept, isIt] :
         {std::pair{&result.cutOff, +[](const ReduceCase& c) { return c.cutOff; }},
          std::pair{&result.unclosed,
                    +[](const ReduceCase& c) { return c.kind == ReduceCase::Kind::Unclosed; }}}) {
        const auto it = std::find_if(expected.cases.begin(), expected.cases.end(), isIt);
        EXPECT_EQ(kept->has_value(), it != expected.cases.end());
        if (kept->has_value() && it != expected.cases.end()) {
            EXPECT_EQ(**kept, *it);
        }
    }
    ASSERT_EQ(entries.size(), expected.entries.size() + 1);
    EXPECT_EQ(entries[0].left, "before");
    EXPECT_EQ(entries[0].right, "kept");
    for (std::size_t i = 0; i < expected.entries.size(); ++i) {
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
        const auto n = random();
        text.append("<Patch name=\"Q" + std::to_string(800000 + n % 200000) + "_WXP_SP" +
                    std::to_string(n % 4) + "\" guid=\"{" + std::to_string(n % 9973) +
                    "-AB}\" guid_bulletin=\"{" + std::to_string(n % 7919) +
                    "-CD}\" bulletin=\"MS0" + std::to_string(3 + n % 6) + "-0" +
                    std::to_string(10 + n % 90) + "\" state=\"" +
                    (n % 3 ? "Installed" : "Not Installed") + "\" />");
        text.append(lineEnd);
    }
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
    const std::array<Case, 5> cases = {{
        {"nominal: exact header, CRLF", 300, R"(<PTMPatchStates version="1.0" count="5895">)",
         "\r\n"},
        {"nominal: another count, LF", 300, R"(<PTMPatchStates version="2.1" count="300">)", "\n"},
        {"nominal: no line ends", 50, R"(<PTMPatchStates version="1.0" count="50">)", ""},
        {"nominal: header without attributes", 20, "<PTMPatchStates>", "\r\n"},
        {"edge: no patches", 0, R"(<PTMPatchStates version="1.0" count="0">)", "\r\n"},
    }};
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
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
        expectSameReduction(text.substr(0, cut));
}

TEST(ReduceEquivalence, AdversarialRandomTexts)
{
    // Whole fragments, pieces of them, the characters the reduction cuts at, and
    // the constructs it does not read.
    constexpr std::array<std::string_view, 63> kTokens = {"<Patch name",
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
    std::mt19937_64 random(2026);
    for (int round = 0; round < 4000; ++round) {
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
        runs[i] = std::string(i % 70, 'a' + static_cast<char>(i % 26)) + (i % 3 ? " x_" : "guid") +
                  (i % 5 ? "=" : "==") + (i % 7 ? "" : "<Patch name");
    }
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += runs[random() % runs.size()] + "\"v" + std::to_string(i) + "\"";
    expectSameReduction(text);
}

} // namespace
} // namespace patchsheet

#pragma once

// What the pass records for the report while it walks: the elements that
// were not regular, what it skipped with a word, by offset in the text until
// the pass is over, then by line.

#include "reduce/reducer.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace patchsheet::reduction {

class Findings {
public:
    static constexpr std::size_t kNone = std::size_t(-1);

    ReduceReport& report() { return m_report; }

    // A "=" or a quote at `p` (offset `at`) in text after the first element:
    // told once a line.
    void skippedText(const char* p, std::size_t at);
    // A start tag at `at` named "Patch" in other letters, as written.
    void otherCase(std::size_t at, std::string_view name);
    // A construct opened at `at` that is never closed.
    void unclosed(std::size_t at, Construct construct);

    // A "<Patch" inside a value at `p`: counted for its line.
    void quotedElement(const char* p);
    // A value opened by the quote at `at` runs to its line's end at `end`;
    // `inElement`: it is a patch element's, whose findings come first.
    void valueLeftOpen(std::size_t at, const char* end, bool inElement);

    // The patch element at `start` ends, with `values` values and its first
    // quote left open at `openQuoteAt` (kNone when none was).
    void elementEnded(std::size_t start, std::size_t values, std::size_t openQuoteAt, bool cutOff,
                      bool tagOpen, bool unquoted)
    {
        if (values != 5 || openQuoteAt != kNone || cutOff || tagOpen || unquoted)
            oddElement(start, values, openQuoteAt, cutOff, tagOpen, unquoted);
        if (m_heldCount > 0)
            releaseHeld();
    }

    // Every offset told (in `text`), to its line, counted from `from`, where the pass started.
    ReduceReport finish(std::string_view text, std::size_t from);

private:
    void record(const ReduceCase& c);
    void oddElement(std::size_t start, std::size_t values, std::size_t openQuoteAt, bool cutOff,
                    bool tagOpen, bool unquoted);
    void releaseHeld();

    ReduceReport m_report;
    const char* m_lastSkipped = nullptr; // the last "=" or quote of text after the first element
    std::size_t m_quotedCount = 0;       // "<Patch" inside values since the last line break
    const char* m_quotedLast = nullptr;
    std::vector<ReduceCase> m_held; // cases found inside the element's start tag
    std::size_t m_heldCount = 0;
};

} // namespace patchsheet::reduction

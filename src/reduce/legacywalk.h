#pragma once

// The walk of a text without patch elements, the old way: its pieces, cut at
// double quotes only, are stripped of the fixed fragments and of headers and
// walked in steps of five; the unread constructs are left out of it.

#include "reduce/runmemo.h"
#include "reduce/walker.h"

#include <string>
#include <string_view>

namespace patchsheet::reduction {

// Splits such a text into markup and quoted values and strips the markup.
//
// Markup runs are independent of each other for every fragment but the header:
// no fragment holds a double quote, so none can span a value. The header is the
// exception: its start tag runs from "<PTMPatchStates" to the next ">" outside a
// value, across its quoted version and count, and deleting it joins the markup
// before it to the markup after it, where later fragments may then match. A
// run that stands on its own is stripped once and its result remembered.
class LegacyStripper {
public:
    // `walker`: a BasicWalker, either kind.
    template <class W>
    explicit LegacyStripper(W& walker)
        : m_walker(&walker),
          m_markup([](void* w, std::string_view s) { static_cast<W*>(w)->markup(s); }),
          m_value([](void* w, std::string_view s) { static_cast<W*>(w)->value(s); })
    {}

    void markup(std::string_view raw);
    void value(std::string_view v);
    void finish() { flushRun(); }

private:
    void stripGeneral(std::string_view raw);
    void flushRun();

    void* m_walker;
    void (*m_markup)(void*, std::string_view);
    void (*m_value)(void*, std::string_view);
    std::string m_run; // markup since the last value, headers removed
    bool m_inHeader = false;
    const std::string* m_ready = nullptr; // the stripped form of the last run, from the memo
    RunMemo m_memo;
};

// Feeds the stripper the text between the unread constructs, as it comes.
class LegacyWalk {
public:
    template <class W> explicit LegacyWalk(W& walker) : m_stripper(walker) {}

    void feed(const char* p, const char* end);
    void finish();

private:
    void markup(std::string_view raw);

    LegacyStripper m_stripper;
    bool m_inValue = false;
    std::string m_pending; // markup that may go on after a construct
};

} // namespace patchsheet::reduction

#pragma once

// The start tag of a patch element on its way to the walk: its markup runs
// stripped, remembered where they repeat, and its values, each handed on at
// once. Inlined into the pass: it runs five times an element.

#include "reduce/markup.h"
#include "reduce/runmemo.h"
#include "reduce/walker.h"

#include <string_view>
#include <vector>

namespace patchsheet::reduction {

// Reads the markup runs of a patch element's start tag (readRun) and hands
// them on: a run holds no quote, so each is read on its own and goes to the
// walk at once. The last run holds the ">" that closes the tag, which is
// markup too.
template <bool Attributes> class BasicElementStripper : RunStrip {
public:
    explicit BasicElementStripper(BasicWalker<Attributes>& walker) : m_walker(walker) {}

    // A run of the start tag's markup; gives the words it holds without a
    // value, or null when it holds none.
    [[gnu::always_inline]] const std::vector<Skipped>* markup(std::string_view raw)
    {
        if (raw.size() > MemoSlot::kMaxRun)
            return markupOnce(raw, false);
        // The runs come back in the same order element after element: the
        // slot that followed this one last time is tried before any other.
        MemoSlot* found = m_next;
        if (found == nullptr || !found->holds(raw)) {
            found = &m_memo.slotFor(raw);
            if (m_last != nullptr)
                m_last->next = found;
        }
        m_last = found;
        m_next = found->next;
        MemoSlot& slot = *found;
        if (!slot.holds(raw))
            remember(slot, raw);
        m_unquoted = slot.unquoted || m_unquoted;
        if constexpr (Attributes) {
            if (m_collect) [[unlikely]]
                attributeNames(raw);
        }
        m_walker.markup(slot.stripped, slot.cuts, slot.cutCount);
        return slot.skipped.empty() ? nullptr : &slot.skipped;
    }

    // A run not remembered: a long one, or one the text ends in (`atEnd`).
    const std::vector<Skipped>* markupOnce(std::string_view raw, bool atEnd)
    {
        std::string s;
        m_skipped.clear();
        m_unquoted = strip(raw, atEnd, s, m_skipped) || m_unquoted;
        if constexpr (Attributes) {
            if (m_collect)
                attributeNames(raw);
        }
        m_walker.markup(s);
        return m_skipped.empty() ? nullptr : &m_skipped;
    }

    [[gnu::always_inline]] void value(std::string_view v) { m_walker.value(v); }
    void reference(std::string_view v) { m_walker.reference(v); }

    // The walk hears the name before each "=" (Walker::attributeName), or stops hearing them.
    void collectNames(bool on) { m_collect = on; }

    // The element ends; true when one of its "=" was not followed by a quote.
    bool endElement()
    {
        const bool unquoted = m_unquoted;
        m_unquoted = false;
        return unquoted;
    }

private:
    // The name that stands before each "=" of the run, blanks between them.
    [[gnu::noinline]] void attributeNames(std::string_view raw)
    {
        for (std::size_t eq = raw.find('='); eq != std::string_view::npos;
             eq = raw.find('=', eq + 1)) {
            std::size_t end = eq;
            while (end > 0 && isBlank(raw[end - 1]))
                --end;
            std::size_t start = end;
            while (start > 0 && isNameChar(raw[start - 1]))
                --start;
            m_walker.attributeName(raw.substr(start, end - start));
        }
    }

    BasicWalker<Attributes>& m_walker;
    std::vector<Skipped> m_skipped; // of a run not remembered
    bool m_unquoted = false;
    bool m_collect = false;
    RunMemo m_memo;
    MemoSlot* m_last = nullptr;
    MemoSlot* m_next = nullptr;
};

using ElementStripper = BasicElementStripper<false>;

} // namespace patchsheet::reduction

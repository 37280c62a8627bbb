#pragma once

// The element walk: each patch element's start tag has its markup runs
// stripped of the fixed fragments and of the attribute names, and what is
// left, with the values whole, is cut at "=" into pieces, of which 1 and 4
// make the entry. Inlined into the pass: it runs five times an element.

#include "common/swar.h"
#include "entries/entrylist.h"
#include "reduce/attributes.h"
#include "reduce/reducer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::reduction {

// Deleted from each run of markup before the header is looked for, then after it.
inline constexpr std::array<std::string_view, 2> kBeforeHeader = {"<Patch name",
                                                                  "<BMSSpecialImport>"};
inline constexpr std::array<std::string_view, 8> kAfterHeader = {"</PTMPatchStates>",
                                                                 "</BMSSpecialImport>",
                                                                 "guid",
                                                                 "guid_bulletin",
                                                                 "bulletin",
                                                                 "state",
                                                                 "_",
                                                                 "/>"};

// One left-to-right scan deleting every non-overlapping occurrence; occurrences
// that the deletions form are left for the next fragment, never revisited.
void deleteAll(std::string& s, std::string_view fragment);

// Cuts the stripped text at "=" and keeps pieces 1 and 4: of each element, or,
// in a text without elements, of every group of five.
class Walker {
public:
    // `trim`: the blanks around each piece are left out, but for those a reference stands for.
    // `columns`: each element gives a row of these cells instead (reducer.h).
    explicit Walker(EntryList& entries, bool trim = false,
                    const std::vector<Column>* columns = nullptr)
        : m_entries(entries), m_runStart(entries.size()), m_trim(trim), m_columns(columns)
    {
        startPiece();
    }

    // Markup between values whose "=" are known already, at `cuts`.
    template <class Cuts>
    [[gnu::always_inline]] void markup(std::string_view s, const Cuts& cuts, std::size_t count)
    {
        std::size_t from = 0;
        for (std::size_t i = 0; i < count; ++i) {
            take(std::string_view(s.data() + from, cuts[i] - from));
            endPiece();
            from = cuts[i] + 1;
        }
        take(std::string_view(s.data() + from, s.size() - from));
    }

    // Markup between values: every "=" ends a piece.
    void markup(std::string_view s)
    {
        for (;;) {
            const std::size_t eq = s.find('=');
            if (eq == std::string_view::npos) {
                take(s);
                return;
            }
            take(s.substr(0, eq));
            endPiece();
            s.remove_prefix(eq + 1);
        }
    }

    // A value's characters: never cut.
    void value(std::string_view s) { take(s); }
    // What a reference in a value stands for: kept whole by the trim too.
    void reference(std::string_view s) { take(s, true); }

    // The first element starts: what the text ahead of it gave is dropped.
    void firstElement()
    {
        m_cells.clear();
        m_cellEnds.clear();
        m_entries.discardPending();
        m_entries.truncate(m_runStart);
        m_added = 0;
        m_piece = 0;
        m_inElement = true;
        startPiece();
    }

    // The element ends; gives the number of values it held.
    std::size_t endElement()
    {
        const std::size_t values = m_piece;
        if (m_columns) [[unlikely]] {
            endRow();
        } else if (m_piece == 4) {
            endTrimmed();
            commit(); // the fourth value ran to the element's end
        } else if (m_piece < 4) {
            m_entries.discardPending();
        }
        m_piece = 0;
        startPiece();
        return values;
    }

    // A text without elements: the last group, when cut short, is left out.
    void finishRun()
    {
        endPiece();
        const unsigned slot = m_piece % 5;
        if (slot >= 2 && slot <= 4)
            m_entries.discardPending();
        startPiece();
    }

    std::size_t added() const { return m_added; }

    // By columns: the name of the attribute whose "=" comes next in the element.
    void attributeName(std::string_view name) { m_names.push_back(name); }
    // The names of the element that ended last, in the order of its values.
    const std::vector<std::string_view>& names() const { return m_names; }
    // By columns: the columns the element that ended last has no value for.
    const std::vector<std::size_t>& missing() const { return m_missing; }
    void clearNames() { m_names.clear(); }

private:
    std::size_t slot() const { return m_inElement ? m_piece : m_piece % 5; }

    [[gnu::always_inline]] void take(std::string_view s, bool reference = false)
    {
        if (m_columns) [[unlikely]] {
            takeCell(s, reference);
            return;
        }
        const std::size_t at = slot();
        if ((at == 1 || at == 4) && !s.empty()) {
            if (m_trim)
                takeTrimmed(s, reference);
            else
                m_entries.appendPending(s);
        }
    }

    void endPiece()
    {
        if (m_columns) [[unlikely]] {
            endCell();
            ++m_piece;
            return;
        }
        switch (slot()) {
        case 1:
            endTrimmed();
            m_entries.endPendingLeft();
            break;
        case 4:
            endTrimmed();
            commit();
            break;
        }
        ++m_piece;
        startPiece();
    }

    static constexpr std::string_view kBlanks = " \t\r\n";

    // Blanks ahead of the piece's first kept character are not taken; those
    // after its last one are cut when it ends.
    [[gnu::noinline]] void takeTrimmed(std::string_view s, bool reference)
    {
        if (!reference && m_entries.pendingEnd() == m_pieceStart) {
            const std::size_t first = s.find_first_not_of(kBlanks);
            if (first == std::string_view::npos)
                return;
            s.remove_prefix(first);
        }
        m_entries.appendPending(s);
        const std::size_t last = reference ? s.size() - 1 : s.find_last_not_of(kBlanks);
        if (last != std::string_view::npos)
            m_keptTo = m_entries.pendingEnd() - (s.size() - last - 1);
    }

    void endTrimmed()
    {
        if (m_trim)
            m_entries.cutPendingTo(m_keptTo);
    }

    void startPiece()
    {
        if (m_trim)
            m_pieceStart = m_keptTo = m_entries.pendingEnd();
    }

    void commit()
    {
        m_entries.commitEntry();
        ++m_added;
    }

    // By columns, every value of the element is kept, the trim as for the pieces.
    [[gnu::noinline]] void takeCell(std::string_view s, bool reference)
    {
        if (!m_inElement || m_piece == 0 || s.empty())
            return;
        if (m_trim && !reference && m_cells.size() == m_cellStart) {
            const std::size_t first = s.find_first_not_of(kBlanks);
            if (first == std::string_view::npos)
                return;
            s.remove_prefix(first);
        }
        m_cells.append(s);
        const std::size_t last = reference ? s.size() - 1 : s.find_last_not_of(kBlanks);
        if (last != std::string_view::npos)
            m_cellKeptTo = m_cells.size() - (s.size() - last - 1);
    }

    void endCell()
    {
        if (m_inElement && m_piece > 0) {
            if (m_trim)
                m_cells.resize(m_cellKeptTo);
            m_cellEnds.push_back(m_cells.size());
        }
        m_cellStart = m_cellKeptTo = m_cells.size();
    }

    // The element's row: a cell a column, its value by position or by name.
    [[gnu::noinline]] void endRow()
    {
        endCell();
        m_missing.clear();
        const std::size_t values = m_cellEnds.size();
        for (std::size_t k = 0; k < m_columns->size(); ++k) {
            const Column& column = (*m_columns)[k];
            std::size_t piece = 0;
            if (column.position != 0) {
                piece = column.position <= values ? column.position : 0;
            } else {
                for (std::size_t j = 0; j < m_names.size() && j < values; ++j)
                    if (m_names[j] == column.name) {
                        piece = j + 1;
                        break;
                    }
            }
            if (piece == 0) {
                m_missing.push_back(k);
            } else {
                const std::size_t from = piece == 1 ? 0 : m_cellEnds[piece - 2];
                m_entries.appendPending(
                    std::string_view(m_cells).substr(from, m_cellEnds[piece - 1] - from));
            }
            m_entries.endPendingLeft();
            m_entries.commitEntry();
        }
        ++m_added;
        m_cells.clear();
        m_cellEnds.clear();
        m_cellStart = m_cellKeptTo = 0;
    }

    EntryList& m_entries;
    std::size_t m_runStart; // the list's size when the reduction began
    std::size_t m_piece = 0;
    std::size_t m_added = 0;
    bool m_inElement = false;
    bool m_trim = false;
    std::size_t m_pieceStart = 0; // trim: where the piece's characters start
    std::size_t m_keptTo = 0;     // trim: and where its last kept one ends
    // By columns: the element's values so far, where each ends, their names.
    const std::vector<Column>* m_columns = nullptr;
    std::string m_cells;
    std::vector<std::size_t> m_cellEnds;
    std::size_t m_cellStart = 0;
    std::size_t m_cellKeptTo = 0;
    std::vector<std::string_view> m_names;
    std::vector<std::size_t> m_missing;
};

// A short run of markup and what its strip gave, remembered: a listing
// repeats the same few runs (" guid=", " bulletin=", the line end and
// "<Patch name=" between elements) for every patch. Each slot starts a cache
// line: where the slots fell across lines moved with every member added
// before them, and cost the one pass up to 8 %.
struct alignas(64) MemoSlot {
    static constexpr std::size_t kMaxRun = 64; // longer runs are stripped each time

    std::string raw;
    std::string stripped;
    std::vector<Skipped> skipped; // words without a value, by offset in the raw run
    // Where the stripped run's "=" are: it is never longer than the raw one.
    std::array<std::uint8_t, kMaxRun> cuts{};
    std::size_t cutCount = 0;
    bool unquoted = false; // a "=" of the raw run is not followed by a quote
    bool valid = false;
    MemoSlot* next = nullptr; // the slot used after this one, last time

    bool holds(std::string_view run) const
    {
        return valid && raw.size() == run.size() &&
               swar::sameBytes(raw.data(), run.data(), run.size());
    }
};

// The remembered runs, each in the slot its length and end bytes choose.
class RunMemo {
public:
    MemoSlot& slotFor(std::string_view raw) { return m_slots[index(raw)]; }

private:
    static constexpr std::size_t kSlots = 32;

    static std::size_t index(std::string_view raw)
    {
        if (raw.empty())
            return 0;
        const auto first = static_cast<unsigned char>(raw.front());
        const auto last = static_cast<unsigned char>(raw.back());
        return (raw.size() * 7 + std::size_t{first} * 3 + last) % kSlots;
    }

    std::array<MemoSlot, kSlots> m_slots;
};

// Reads the markup runs of a patch element's start tag (readRun) and hands
// them on: a run holds no quote, so each is read on its own and goes to the
// walk at once. The last run holds the ">" that closes the tag, which is
// markup too.
class ElementStripper {
public:
    explicit ElementStripper(Walker& walker) : m_walker(walker) {}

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
        if (m_collect) [[unlikely]]
            attributeNames(raw);
        m_walker.markup(slot.stripped, slot.cuts, slot.cutCount);
        return slot.skipped.empty() ? nullptr : &slot.skipped;
    }

    // A run not remembered: a long one, or one the text ends in (`atEnd`).
    const std::vector<Skipped>* markupOnce(std::string_view raw, bool atEnd)
    {
        std::string s;
        m_skipped.clear();
        m_unquoted = strip(raw, atEnd, s, m_skipped) || m_unquoted;
        if (m_collect)
            attributeNames(raw);
        m_walker.markup(s);
        return m_skipped.empty() ? nullptr : &m_skipped;
    }

    void value(std::string_view v) { m_walker.value(v); }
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
    // What stays of the run (readRun); true when a "=" of `raw` is not followed by a quote.
    static bool strip(std::string_view raw, bool atEnd, std::string& s,
                      std::vector<Skipped>& skipped);
    static void remember(MemoSlot& slot, std::string_view raw);
    // The name that stands before each "=" of the run, blanks between them.
    [[gnu::noinline]] void attributeNames(std::string_view raw);

    Walker& m_walker;
    bool m_collect = false;
    std::vector<Skipped> m_skipped; // of a run not remembered
    bool m_unquoted = false;
    RunMemo m_memo;
    MemoSlot* m_last = nullptr;
    MemoSlot* m_next = nullptr;
};

} // namespace patchsheet::reduction

#pragma once

// The element walk: each patch element's start tag has its markup runs
// stripped of the fixed fragments and of the attribute names, and what is
// left, with the values whole, is cut at "=" into pieces, of which 1 and 4
// make the entry. Inlined into the pass: it runs five times an element.

#include "common/swar.h"
#include "entries/entrylist.h"
#include "reduce/attributes.h"
#include "reduce/markup.h"
#include "reduce/reducer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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
// in a text without elements, of every group of five. `Attributes`: it may
// also hear the attributes' names and read by columns; the walk built
// without it, for the converter's and the window's default, has none of that
// in its loops.
template <bool Attributes> class BasicWalker {
public:
    // `trim`: the blanks around each piece are left out, but for those a reference stands for.
    // `columns`: each element gives a row of these cells instead (reducer.h).
    explicit BasicWalker(EntryList& entries, bool trim = false,
                         const std::vector<Column>* columns = nullptr)
        : m_entries(entries), m_runStart(entries.size()), m_trim(trim), m_columns(columns)
    {
        if (columns)
            m_row = std::make_unique<Row>();
        startPiece();
    }

    // Markup between values whose "=" are known already, at `cuts`.
    template <class Cuts>
    [[gnu::always_inline]] void markup(std::string_view s, const Cuts& cuts, std::size_t count)
    {
        if (byColumns()) [[unlikely]] {
            markupCells(s);
            return;
        }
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
        if (byColumns()) [[unlikely]] {
            markupCells(s);
            return;
        }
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
    [[gnu::always_inline]] void value(std::string_view s)
    {
        if (byColumns()) [[unlikely]]
            takeCell(s, false);
        else
            take(s);
    }
    // What a reference in a value stands for: kept whole by the trim too.
    [[gnu::always_inline]] void reference(std::string_view s)
    {
        if (byColumns()) [[unlikely]]
            takeCell(s, true);
        else
            take(s, true);
    }

    // The first element starts: what the text ahead of it gave is dropped.
    void firstElement()
    {
        if (byColumns())
            m_row->startRow();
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
        if (byColumns()) [[unlikely]] {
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
        if (byColumns())
            return; // by columns, a text without elements gives no row
        endPiece();
        const unsigned slot = m_piece % 5;
        if (slot >= 2 && slot <= 4)
            m_entries.discardPending();
        startPiece();
    }

    std::size_t added() const { return m_added; }

    // By columns: the name of the attribute whose "=" comes next in the element.
    void attributeName(std::string_view name)
    {
        if (!m_row)
            m_row = std::make_unique<Row>();
        m_row->names.push_back(name);
    }
    // The names of the element that ended last, in the order of its values.
    const std::vector<std::string_view>& names() const { return m_row->names; }
    // By columns: the columns the element that ended last has no value for.
    const std::vector<std::size_t>* missing() const
    {
        return byColumns() ? &m_row->missing : nullptr;
    }
    void clearNames() { m_row->names.clear(); }

private:
    bool byColumns() const
    {
        if constexpr (Attributes)
            return m_columns != nullptr;
        else
            return false;
    }

    std::size_t slot() const { return m_inElement ? m_piece : m_piece % 5; }

    [[gnu::always_inline]] void take(std::string_view s, bool reference = false)
    {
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

    // By columns, every "=" ends a cell; kept out of the walk of pairs' loops.
    [[gnu::noinline]] void markupCells(std::string_view s)
    {
        for (;;) {
            const std::size_t eq = s.find('=');
            if (eq == std::string_view::npos) {
                takeCell(s, false);
                return;
            }
            takeCell(s.substr(0, eq), false);
            endCell();
            ++m_piece;
            s.remove_prefix(eq + 1);
        }
    }

    // By columns, every value of the element is kept, the trim as for the pieces.
    [[gnu::noinline]] void takeCell(std::string_view s, bool reference)
    {
        if (!m_inElement || m_piece == 0 || s.empty())
            return;
        Row& row = *m_row;
        if (m_trim && !reference && row.cells.size() == row.cellStart) {
            const std::size_t first = s.find_first_not_of(kBlanks);
            if (first == std::string_view::npos)
                return;
            s.remove_prefix(first);
        }
        row.cells.append(s);
        const std::size_t last = reference ? s.size() - 1 : s.find_last_not_of(kBlanks);
        if (last != std::string_view::npos)
            row.cellKeptTo = row.cells.size() - (s.size() - last - 1);
    }

    void endCell()
    {
        Row& row = *m_row;
        if (m_inElement && m_piece > 0) {
            if (m_trim)
                row.cells.resize(row.cellKeptTo);
            row.cellEnds.push_back(row.cells.size());
        }
        row.cellStart = row.cellKeptTo = row.cells.size();
    }

    // The element's row: a cell a column, its value by position or by name.
    [[gnu::noinline]] void endRow()
    {
        endCell();
        Row& row = *m_row;
        row.missing.clear();
        const std::size_t values = row.cellEnds.size();
        for (std::size_t k = 0; k < m_columns->size(); ++k) {
            const Column& column = (*m_columns)[k];
            std::size_t piece = 0;
            if (column.position != 0) {
                piece = column.position <= values ? column.position : 0;
            } else {
                for (std::size_t j = 0; j < row.names.size() && j < values; ++j)
                    if (row.names[j] == column.name) {
                        piece = j + 1;
                        break;
                    }
            }
            if (piece == 0) {
                row.missing.push_back(k);
            } else {
                const std::size_t from = piece == 1 ? 0 : row.cellEnds[piece - 2];
                m_entries.appendPending(
                    std::string_view(row.cells).substr(from, row.cellEnds[piece - 1] - from));
            }
            m_entries.endPendingLeft();
            m_entries.commitEntry();
        }
        ++m_added;
        row.startRow();
    }

    EntryList& m_entries;
    std::size_t m_runStart; // the list's size when the reduction began
    std::size_t m_piece = 0;
    std::size_t m_added = 0;
    bool m_inElement = false;
    bool m_trim = false;
    std::size_t m_pieceStart = 0; // trim: where the piece's characters start
    std::size_t m_keptTo = 0;     // trim: and where its last kept one ends
    // By columns: the element's values so far, where each ends, their
    // names; apart, so that the walk of pairs keeps its few members close.
    struct Row {
        std::string cells;
        std::vector<std::size_t> cellEnds;
        std::size_t cellStart = 0;
        std::size_t cellKeptTo = 0; // trim: where the cell's last kept character ends
        std::vector<std::string_view> names;
        std::vector<std::size_t> missing;

        void startRow()
        {
            cells.clear();
            cellEnds.clear();
            cellStart = cellKeptTo = 0;
        }
    };
    const std::vector<Column>* m_columns = nullptr;
    std::unique_ptr<Row> m_row; // by columns, or while names are collected
};

using Walker = BasicWalker<false>;

} // namespace patchsheet::reduction

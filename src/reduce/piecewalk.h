#pragma once

// The reducer's inner steps, kept apart from its pass over the text: the
// deletion of the fixed markup fragments (and, in a patch element, of the
// attribute names) from the runs between quoted values, and the walk that cuts
// what is left at "=" and keeps pieces 1 and 4. Only reducer.cpp includes it.

#include "entries/entrylist.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace patchsheet::reduction {
// Internal to the one file that includes this, as if written there.
namespace {

inline constexpr std::string_view kHeaderStart = "<PTMPatchStates";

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
inline void deleteAll(std::string& s, std::string_view fragment)
{
    std::size_t at = s.find(fragment);
    if (at == std::string::npos)
        return;
    std::size_t out = at;
    std::size_t in = at + fragment.size();
    for (;;) {
        const std::size_t next = s.find(fragment, in);
        const std::size_t end = next == std::string::npos ? s.size() : next;
        std::memmove(s.data() + out, s.data() + in, end - in);
        out += end - in;
        if (next == std::string::npos)
            break;
        in = next + fragment.size();
    }
    s.resize(out);
}

inline bool endsHeaderName(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// Position of the next "<PTMPatchStates" start tag in `s` at or after `from`.
inline std::size_t findHeader(std::string_view s, std::size_t from)
{
    for (;;) {
        const std::size_t at = s.find(kHeaderStart, from);
        if (at == std::string_view::npos)
            return at;
        const std::size_t after = at + kHeaderStart.size();
        if (after < s.size() && endsHeaderName(s[after]))
            return at;
        from = at + 1;
    }
}

// True when the `n` bytes at `a` and at `b` are the same: a few word
// compares for the short runs a listing repeats, where a call costs more.
inline bool sameBytes(const char* a, const char* b, std::size_t n)
{
    const auto word = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    const auto half = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (n >= 8) {
        std::uint64_t diff = word(a + n - 8) ^ word(b + n - 8);
        for (std::size_t i = 0; i + 8 < n; i += 8)
            diff |= word(a + i) ^ word(b + i);
        return diff == 0;
    }
    if (n >= 4)
        return ((half(a) ^ half(b)) | (half(a + n - 4) ^ half(b + n - 4))) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Cuts the stripped text at "=" and keeps pieces 1 and 4: of each element, or,
// in a text without elements, of every group of five.
class Walker {
public:
    explicit Walker(EntryList& entries) : m_entries(entries), m_runStart(entries.size()) {}

    // Markup between values whose "=" are known already, at `cuts`.
    template <class Cuts> void markup(std::string_view s, const Cuts& cuts, std::size_t count)
    {
        std::size_t from = 0;
        for (std::size_t i = 0; i < count; ++i) {
            take(s.substr(from, cuts[i] - from));
            endPiece();
            from = cuts[i] + 1;
        }
        take(s.substr(from));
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

    // The first element starts: what the text ahead of it gave is dropped.
    void firstElement()
    {
        m_entries.discardPending();
        m_entries.truncate(m_runStart);
        m_added = 0;
        m_piece = 0;
        m_inElement = true;
    }

    // The element ends; gives the number of values it held.
    std::size_t endElement()
    {
        const std::size_t values = m_piece;
        if (m_piece == 4) {
            commit(); // the fourth value ran to the element's end
        } else if (m_piece < 4) {
            m_entries.discardPending();
        }
        m_piece = 0;
        return values;
    }

    // A text without elements: the last group, when cut short, is left out.
    void finishRun()
    {
        endPiece();
        const unsigned slot = m_piece % 5;
        if (slot >= 2 && slot <= 4)
            m_entries.discardPending();
    }

    std::size_t added() const { return m_added; }

private:
    std::size_t slot() const { return m_inElement ? m_piece : m_piece % 5; }

    void take(std::string_view s)
    {
        const std::size_t at = slot();
        if ((at == 1 || at == 4) && !s.empty())
            m_entries.appendPending(s);
    }

    void endPiece()
    {
        switch (slot()) {
        case 1:
            m_entries.endPendingLeft();
            break;
        case 4:
            commit();
            break;
        }
        ++m_piece;
    }

    void commit()
    {
        m_entries.commitEntry();
        ++m_added;
    }

    EntryList& m_entries;
    std::size_t m_runStart; // the list's size when the reduction began
    std::size_t m_piece = 0;
    std::size_t m_added = 0;
    bool m_inElement = false;
};

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character of an attribute's name, as far as names are taken out.
inline bool isNameChar(char c)
{
    return !isBlank(c) && c != '"' && c != '\'' && c != '=' && c != '<' && c != '>' && c != '/';
}

// Deletes the name before every "=" (blanks between name and "=" stay).
inline void removeNames(std::string& s)
{
    if (s.find('=') == std::string::npos)
        return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '=') {
            std::size_t blanks = out;
            while (blanks > 0 && isBlank(s[blanks - 1]))
                --blanks;
            std::size_t name = blanks;
            while (name > 0 && isNameChar(s[name - 1]))
                --name;
            std::memmove(s.data() + name, s.data() + blanks, out - blanks);
            out -= blanks - name;
        }
        s[out++] = s[i];
    }
    s.resize(out);
}

// True when some "=" of the raw markup is followed, after blanks, by a
// character of the same run: not by the quote that opens a value.
inline bool hasUnquotedValue(std::string_view raw)
{
    for (std::size_t eq = raw.find('='); eq != std::string_view::npos; eq = raw.find('=', eq + 1)) {
        std::size_t next = eq + 1;
        while (next < raw.size() && isBlank(raw[next]))
            ++next;
        if (next < raw.size())
            return true;
    }
    return false;
}

// Strips the markup runs of a patch element's start tag and hands them on.
//
// Within a start tag no fragment can match across a value (none holds a quote,
// and the only "<" is the tag's own), so each run is stripped on its own and
// goes to the walk at once. The last run holds the ">" that closes the tag,
// which is markup too. The same few runs come back in every element, so a
// short run's result is remembered.
class ElementStripper {
public:
    explicit ElementStripper(Walker& walker) : m_walker(walker) {}

    void markup(std::string_view raw)
    {
        if (raw.size() > kMemoMaxRun) {
            std::string s;
            m_unquoted = strip(raw, s) || m_unquoted;
            m_walker.markup(s);
            return;
        }
        // The runs come back in the same order element after element: the
        // slot that followed this one last time is tried before any other.
        MemoSlot* found = m_next;
        if (found == nullptr || !found->holds(raw)) {
            found = &m_memo[memoIndex(raw)];
            if (m_last != nullptr)
                m_last->next = found;
        }
        m_last = found;
        m_next = found->next;
        MemoSlot& slot = *found;
        if (!slot.holds(raw)) {
            slot.raw.assign(raw);
            slot.unquoted = strip(raw, slot.stripped);
            slot.cutCount = 0;
            for (std::size_t at = 0; at < slot.stripped.size(); ++at) {
                if (slot.stripped[at] == '=')
                    slot.cuts[slot.cutCount++] = static_cast<std::uint8_t>(at);
            }
            slot.valid = true;
        }
        m_unquoted = slot.unquoted || m_unquoted;
        m_walker.markup(slot.stripped, slot.cuts, slot.cutCount);
    }

    void value(std::string_view v) { m_walker.value(v); }

    // The element ends; true when one of its "=" was not followed by a quote.
    bool endElement()
    {
        const bool unquoted = m_unquoted;
        m_unquoted = false;
        return unquoted;
    }

private:
    static constexpr std::size_t kMemoMaxRun = 64;
    static constexpr std::size_t kMemoSlots = 32;

    struct MemoSlot {
        std::string raw;
        std::string stripped;
        // Where the stripped run's "=" are: it is never longer than the raw one.
        std::array<std::uint8_t, kMemoMaxRun> cuts{};
        std::size_t cutCount = 0;
        bool unquoted = false;
        bool valid = false;
        MemoSlot* next = nullptr; // the slot used after this one, last time

        bool holds(std::string_view run) const
        {
            return valid && raw.size() == run.size() &&
                   sameBytes(raw.data(), run.data(), run.size());
        }
    };

    static std::size_t memoIndex(std::string_view raw)
    {
        if (raw.empty())
            return 0;
        const auto first = static_cast<unsigned char>(raw.front());
        const auto last = static_cast<unsigned char>(raw.back());
        return (raw.size() * 7 + std::size_t{first} * 3 + last) % kMemoSlots;
    }

    // The fragments, then what is left of each name, then the closing ">".
    static bool strip(std::string_view raw, std::string& s)
    {
        s.assign(raw);
        for (std::string_view f : kBeforeHeader)
            deleteAll(s, f);
        for (std::string_view f : kAfterHeader)
            deleteAll(s, f);
        removeNames(s);
        if (!s.empty() && s.back() == '>')
            s.pop_back();
        return hasUnquotedValue(raw);
    }

    Walker& m_walker;
    bool m_unquoted = false;
    std::array<MemoSlot, kMemoSlots> m_memo;
    MemoSlot* m_last = nullptr;
    MemoSlot* m_next = nullptr;
};

// In a text without patch elements: splits the text into markup and quoted values and strips the
// markup.
//
// Markup runs are independent of each other for every fragment but the header:
// no fragment holds a double quote, so none can span a value. The header is the
// exception: its start tag runs from "<PTMPatchStates" to the next ">" outside a
// value, across its quoted version and count, and deleting it joins the markup
// before it to the markup after it, where later fragments may then match.
//
// A listing repeats the same few markup runs (" guid=", " bulletin=", the line
// end and "<Patch name=" between elements) for every patch, so a run that
// stands on its own is stripped once and its result remembered.
class Stripper {
public:
    explicit Stripper(Walker& walker) : m_walker(walker) {}

    void markup(std::string_view raw)
    {
        if (!m_inHeader && m_run.empty() && raw.size() <= kMemoMaxRun) {
            MemoSlot& slot = m_memo[memoIndex(raw)];
            if (slot.valid && std::string_view(slot.raw) == raw) {
                m_ready = &slot.stripped;
                return;
            }
            std::string s(raw);
            for (std::string_view f : kBeforeHeader)
                deleteAll(s, f);
            if (findHeader(s, 0) == std::string::npos) {
                for (std::string_view f : kAfterHeader)
                    deleteAll(s, f);
                slot.raw.assign(raw);
                slot.stripped = std::move(s);
                slot.valid = true;
                m_ready = &slot.stripped;
                return;
            }
        }
        stripGeneral(raw);
    }

    void value(std::string_view v)
    {
        if (m_inHeader)
            return;
        flushRun();
        m_walker.value(v);
    }

    void finish() { flushRun(); }

    // An element ends: nothing of its markup, not even an open header, reaches the next.
    void endElement()
    {
        flushRun();
        m_inHeader = false;
    }

private:
    static constexpr std::size_t kMemoMaxRun = 64;
    static constexpr std::size_t kMemoSlots = 32;

    struct MemoSlot {
        std::string raw;
        std::string stripped;
        bool valid = false;
    };

    static std::size_t memoIndex(std::string_view raw)
    {
        if (raw.empty())
            return 0;
        const auto first = static_cast<unsigned char>(raw.front());
        const auto last = static_cast<unsigned char>(raw.back());
        return (raw.size() * 7 + std::size_t{first} * 3 + last) % kMemoSlots;
    }

    void stripGeneral(std::string_view raw)
    {
        // Worked on in place, in m_run itself when it holds nothing yet, so a
        // long run of markup (a file without quotes) costs one copy, not two.
        std::string own;
        const bool fresh = m_run.empty();
        std::string& s = fresh ? m_run : own;
        s.assign(raw);
        for (std::string_view f : kBeforeHeader)
            deleteAll(s, f);

        std::size_t from = 0;
        if (m_inHeader) {
            const std::size_t close = s.find('>');
            if (close == std::string::npos) {
                s.clear(); // still inside the header's start tag
                return;
            }
            m_inHeader = false;
            from = close + 1;
        }
        // Keep what lies between headers, moved down over them; look for
        // further headers only in what follows the last one deleted.
        std::size_t out = 0;
        for (;;) {
            const std::size_t at = findHeader(s, from);
            const std::size_t end = at == std::string::npos ? s.size() : at;
            std::memmove(s.data() + out, s.data() + from, end - from);
            out += end - from;
            if (at == std::string::npos)
                break;
            const std::size_t close = s.find('>', at + kHeaderStart.size());
            if (close == std::string::npos) {
                m_inHeader = true;
                break;
            }
            from = close + 1;
        }
        s.resize(out);
        if (!fresh)
            m_run.append(s);
    }

    void flushRun()
    {
        // A remembered run is always followed by a value or the end, never by more markup.
        if (m_ready) {
            m_walker.markup(*m_ready);
            m_ready = nullptr;
            return;
        }
        if (m_run.empty())
            return;
        for (std::string_view f : kAfterHeader)
            deleteAll(m_run, f);
        m_walker.markup(m_run);
        m_run.clear();
    }

    Walker& m_walker;
    std::string m_run; // markup since the last value, headers removed
    bool m_inHeader = false;
    const std::string* m_ready = nullptr; // the stripped form of the last run, from the memo
    std::array<MemoSlot, kMemoSlots> m_memo;
};

} // namespace
} // namespace patchsheet::reduction

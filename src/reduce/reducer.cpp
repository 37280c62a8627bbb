#include "reduce/reducer.h"

#include "reduce/piecewalk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace patchsheet {
namespace {

using reduction::findHeader;
using reduction::kHeaderStart;
using reduction::Stripper;
using reduction::Walker;

constexpr std::string_view kElementStart = "<Patch";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The count="N" of the first header ahead of the first element, read from the
// raw markup runs and values as they pass.
class HeaderCount {
public:
    bool active() const { return m_state != State::Done; }

    void markup(std::string_view raw)
    {
        if (m_state == State::Seeking) {
            const std::size_t at = findHeader(raw, 0);
            if (at == std::string_view::npos)
                return;
            m_state = State::Inside;
            raw.remove_prefix(at + kHeaderStart.size());
        }
        if (raw.find('>') != std::string_view::npos) {
            m_state = State::Done;
            return;
        }
        m_countNext = endsInCountEquals(raw);
    }

    void value(std::string_view v)
    {
        if (m_state != State::Inside || !m_countNext)
            return;
        m_countNext = false;
        if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos)
            return;
        std::size_t n = 0;
        for (const char c : v) {
            const std::size_t digit = static_cast<std::size_t>(c - '0');
            n = n > (SIZE_MAX - digit) / 10 ? SIZE_MAX : n * 10 + digit;
        }
        m_count = n;
        m_state = State::Done; // the first count is the one
    }

    // The element cut ends the header, closed or not.
    void stop() { m_state = State::Done; }

    const std::optional<std::size_t>& count() const { return m_count; }

private:
    enum class State { Seeking, Inside, Done };

    // " count=" (blanks allowed around "=") ends the markup before the value.
    static bool endsInCountEquals(std::string_view raw)
    {
        while (!raw.empty() && isSpace(raw.back()))
            raw.remove_suffix(1);
        if (raw.empty() || raw.back() != '=')
            return false;
        raw.remove_suffix(1);
        while (!raw.empty() && isSpace(raw.back()))
            raw.remove_suffix(1);
        constexpr std::string_view kCount = "count";
        return raw.size() > kCount.size() && raw.substr(raw.size() - kCount.size()) == kCount &&
               isSpace(raw[raw.size() - kCount.size() - 1]);
    }

    State m_state = State::Seeking;
    bool m_countNext = false;
    std::optional<std::size_t> m_count;
};

// True when `element` closes its tag with "/>" outside quoted values.
bool closesTag(std::string_view element)
{
    bool quoted = false;
    for (std::size_t i = 0; i < element.size(); ++i) {
        const char c = element[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == '\r' || c == '\n')
            quoted = false;
        else if (!quoted && c == '/' && i + 1 < element.size() && element[i + 1] == '>')
            return true;
    }
    return false;
}

// One pass over the text: the cut before every "<Patch", the strip and walk of
// each element, and what was irregular about it, by offset in the text.
class Reduction {
public:
    Reduction(std::string_view text, EntryList& entries, Progress& progress)
        : m_text(text), m_walker(entries), m_stripper(m_walker), m_progress(progress)
    {}

    ReduceReport run()
    {
        const char* const begin = m_text.data();
        const char* const end = begin + m_text.size();
        const char* p = begin;
        while (p < end) {
            const auto* open = static_cast<const char*>(std::memchr(p, '"', end - p));
            markup(std::string_view(p, (open ? open : end) - p));
            if (!open)
                break;
            // A value ends at the next quote on its line; the line break stays outside it.
            const char* close = valueEnd(open + 1, end);
            value(std::string_view(open + 1, close - open - 1));
            if (close == end || *close != '"') {
                openQuote(static_cast<std::size_t>(open - begin));
                p = close;
            } else {
                p = close + 1;
            }
        }
        return finish();
    }

private:
    // The closing quote, or the line break or end that comes first.
    // Eight bytes at a time: values run to forty characters (guids), and this is
    // the hot loop. A byte of `x` equal to `c` gives its high bit in the result;
    // the lowest such bit is exact (borrows only spoil bytes above it).
    static std::uint64_t bytesEqual(std::uint64_t x, unsigned char c)
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        const std::uint64_t y = x ^ (kOnes * c);
        return (y - kOnes) & ~y & (kOnes << 7);
    }

    static const char* valueEnd(const char* from, const char* end)
    {
        if constexpr (std::endian::native == std::endian::little) {
            for (; end - from >= 8; from += 8) {
                std::uint64_t w;
                std::memcpy(&w, from, 8);
                const std::uint64_t hit =
                    bytesEqual(w, '"') | bytesEqual(w, '\r') | bytesEqual(w, '\n');
                if (hit)
                    return from + std::countr_zero(hit) / 8;
            }
        }
        while (from < end && *from != '"' && *from != '\r' && *from != '\n')
            ++from;
        return from;
    }

    // Markup runs are a few characters each: a plain loop beats a call to find().
    static std::size_t findElementStart(std::string_view raw, std::size_t from)
    {
        for (std::size_t i = from; i + kElementStart.size() <= raw.size(); ++i) {
            if (raw[i] == '<' && raw.substr(i, kElementStart.size()) == kElementStart)
                return i;
        }
        return std::string_view::npos;
    }

    void markup(std::string_view raw)
    {
        for (std::size_t from = 0;;) {
            const std::size_t at = findElementStart(raw, from);
            if (at == std::string_view::npos)
                break;
            feedMarkup(raw.substr(0, at));
            cut(static_cast<std::size_t>(raw.data() + at - m_text.data()));
            raw.remove_prefix(at);
            from = 1;
        }
        feedMarkup(raw);
    }

    void feedMarkup(std::string_view raw)
    {
        if (raw.empty())
            return;
        if (m_header.active())
            m_header.markup(raw);
        m_stripper.markup(raw);
    }

    void value(std::string_view v)
    {
        if (m_header.active())
            m_header.value(v);
        m_stripper.value(v);
    }

    void openQuote(std::size_t at)
    {
        if (m_inElement && m_openQuoteAt == kNone)
            m_openQuoteAt = at;
    }

    void cut(std::size_t at)
    {
        if (m_inElement) {
            endElement(false);
        } else {
            m_stripper.endElement();
            m_walker.firstElement();
            m_header.stop();
            m_inElement = true;
        }
        if (++m_report.elements % kProgressRows == 0)
            m_progress.advance(at, m_text.size(), Progress::Unit::Bytes);
        m_elementStart = at;
        m_openQuoteAt = kNone;
    }

    void endElement(bool last)
    {
        m_stripper.endElement();
        const std::size_t values = m_walker.endElement();
        const bool cutOff = last && !closesTag(m_text.substr(m_elementStart));
        const bool openQuote = m_openQuoteAt != kNone;
        if (values == 5 && !openQuote && !cutOff)
            return;
        ReduceCase c;
        c.values = values;
        c.kind = values < 4    ? ReduceCase::Kind::LeftOut
                 : values == 4 ? ReduceCase::Kind::FourValues
                 : values > 5  ? ReduceCase::Kind::ExtraValues
                               : ReduceCase::Kind::FiveValues;
        c.cutOff = cutOff;
        m_report.leftOut += c.kind == ReduceCase::Kind::LeftOut;
        m_report.fourValues += c.kind == ReduceCase::Kind::FourValues;
        m_report.extraValues += c.kind == ReduceCase::Kind::ExtraValues;
        m_report.openQuotes += openQuote;
        // Offsets for now; lines once the pass is over.
        c.line = m_elementStart;
        c.openQuoteLine = openQuote ? m_openQuoteAt : kNone;
        if (cutOff)
            m_report.cutOff = c;
        if (++m_report.caseCount <= ReduceReport::kListedCases)
            m_report.cases.push_back(c);
    }

    ReduceReport finish()
    {
        if (m_inElement) {
            endElement(true);
        } else {
            m_stripper.finish();
            m_walker.finishRun();
            m_report.noPatchElement = !m_text.empty();
        }
        m_report.added = m_walker.added();
        m_report.headerCount = m_header.count();

        // The cut-off element is the last one: the last case listed, or past them all.
        std::vector<ReduceCase*> located;
        for (ReduceCase& c : m_report.cases)
            located.push_back(&c);
        const bool cutOffListed =
            m_report.cutOff && m_report.caseCount <= ReduceReport::kListedCases;
        if (m_report.cutOff && !cutOffListed)
            located.push_back(&*m_report.cutOff);
        std::vector<std::size_t> offsets;
        for (const ReduceCase* c : located) {
            offsets.push_back(c->line);
            if (c->openQuoteLine != kNone)
                offsets.push_back(c->openQuoteLine);
        }
        const std::vector<std::size_t> lines = linesOf(m_text, offsets);
        std::size_t i = 0;
        for (ReduceCase* c : located) {
            c->line = lines[i++];
            c->openQuoteLine = c->openQuoteLine != kNone ? lines[i++] : 0;
        }
        if (cutOffListed)
            m_report.cutOff = m_report.cases.back();
        return std::move(m_report);
    }

    static constexpr std::size_t kNone = std::size_t(-1);

    std::string_view m_text;
    Walker m_walker;
    Stripper m_stripper;
    Progress& m_progress;
    HeaderCount m_header;
    ReduceReport m_report;
    bool m_inElement = false;
    std::size_t m_elementStart = 0;
    std::size_t m_openQuoteAt = kNone;
};

} // namespace

ReduceReport reducePatchStates(std::string_view text, EntryList& entries, Progress& progress)
{
    // The pieces are parts of the text, so they never hold more characters than
    // it; an element with its five attributes takes well over 64 bytes. Room
    // for that much, reserved at once, is never copied while the list grows
    // (only the room used is ever mapped in).
    entries.reserve(text.size() / 64, text.size());
    return Reduction(text, entries, progress).run();
}

std::vector<std::size_t> linesOf(std::string_view text, const std::vector<std::size_t>& offsets)
{
    std::vector<std::size_t> lines;
    lines.reserve(offsets.size());
    std::size_t line = 1;
    std::size_t at = 0;
    for (const std::size_t offset : offsets) {
        for (; at < offset && at < text.size(); ++at) {
            const char c = text[at];
            line += c == '\n' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace patchsheet

#pragma once

// The pass's tags (textpass.h): what kind a tag is, its markup runs and
// values in turn, how it ends; a patch element's start tag handed to the
// element walk, its end told to the findings, and the progress told now and
// then.

#include "reduce/textpass.h"

#include <algorithm>

namespace patchsheet::reduction {
namespace {

// A tag from its "<" at `open`; gives where the text goes on.
template <class Stops, bool Attributes>
inline const char* Pass<Stops, Attributes>::tag(const char* open)
{
    m_tagKind = TagKind::Other;
    m_tagStart = open;
    m_tagValues = 0;
    // Told when it holds four values or more: a tag beside the elements
    // that is not the header, the wrapper or an end tag.
    m_besideElements = false;
    if (tagAt(open, m_end, kElementTag)) {
        startElement(open);
    } else if (tagAt(open, m_end, kHeaderTag)) {
        m_findings.report().headerStart = true;
        if (m_header.wanted())
            m_tagKind = TagKind::Header;
    } else if (otherCaseAt(open, m_end)) {
        m_findings.otherCase(offset(open), std::string_view(open + 1, kElementTag.size() - 1));
    } else if (open[1] == '/') {
        if (tagAt(open, m_end, kElementEndTag))
            m_inElement = false;
    } else {
        m_besideElements = !m_inElement && !tagAt(open, m_end, kWrapperTag);
    }

    const char* runStart = open;
    const char* p = open + 1;
    for (;;) {
        p = Stops::tagStop(p, m_end);
        if (p == m_end) {
            markupAtEnd(runStart);
            return endTag(TagEnd::AtEnd, m_end);
        }
        const char c = *p;
        if (c == '>') {
            markup(runStart, p + 1);
            m_selfClosed = p > runStart && p[-1] == '/';
            return endTag(TagEnd::Closed, p + 1);
        }
        if (c == '<') {
            markup(runStart, p);
            return endTag(TagEnd::BeforeTag, p);
        }
        markup(runStart, p);
        ++m_tagValues;
        const char* close = valueEnd(p + 1, c);
        if (m_tagKind == TagKind::Header)
            m_header.value(std::string_view(p + 1, static_cast<std::size_t>(close - p - 1)));
        if (close < m_end && *close == c) {
            p = close + 1;
        } else {
            if (m_tagKind == TagKind::Element && m_openQuoteAt == kNone)
                m_openQuoteAt = offset(p);
            m_findings.valueLeftOpen(offset(p), close);
            p = close;
        }
        runStart = p;
    }
}

template <class Stops, bool Attributes>
inline void Pass<Stops, Attributes>::startElement(const char* open)
{
    if (!m_elementSeen) {
        m_elementSeen = true;
        m_walker.firstElement(); // what the text ahead of it gave goes
        m_header.stop();
        m_findings.firstElement();
    }
    m_inElement = false;
    m_tagKind = TagKind::Element;
    m_elementStart = offset(open);
    m_openQuoteAt = kNone;
    if (++m_findings.report().elements % kProgressRows == 0)
        tell();
}

template <class Stops, bool Attributes> inline void Pass<Stops, Attributes>::tell()
{
    if (m_done == nullptr) {
        m_progress->advance(m_elementStart, m_text.size(), Progress::Unit::Bytes);
    } else if (m_elementStart > m_told) {
        const std::size_t now =
            m_done->fetch_add(m_elementStart - m_told, std::memory_order_relaxed) +
            (m_elementStart - m_told);
        m_told = m_elementStart;
        if (m_progress)
            m_progress->advance(std::min(now, m_text.size()), m_text.size(), Progress::Unit::Bytes);
    }
}

template <class Stops, bool Attributes>
void Pass<Stops, Attributes>::markup(const char* from, const char* to)
{
    const std::string_view raw(from, static_cast<std::size_t>(to - from));
    if (m_tagKind == TagKind::Element) {
        if (const std::vector<Skipped>* skipped = m_element.markup(raw))
            withoutValue(from, *skipped);
    } else if (m_tagKind == TagKind::Header) {
        m_header.markup(raw);
    }
}

// The last run of a tag the text ends in.
template <class Stops, bool Attributes>
inline void Pass<Stops, Attributes>::markupAtEnd(const char* from)
{
    const std::string_view raw(from, static_cast<std::size_t>(m_end - from));
    if (m_tagKind == TagKind::Element) {
        if (const std::vector<Skipped>* skipped = m_element.markupOnce(raw, true))
            withoutValue(from, *skipped);
    } else if (m_tagKind == TagKind::Header) {
        m_header.markup(raw);
    }
}

// The words a run from `from` holds without a value.
template <class Stops, bool Attributes>
void Pass<Stops, Attributes>::withoutValue(const char* from, const std::vector<Skipped>& skipped)
{
    for (const Skipped& s : skipped)
        m_findings.kept(ReduceCase::Kind::NoValue, from + s.at, offset(from + s.at),
                        std::string_view(from + s.at, s.size));
}

template <class Stops, bool Attributes>
inline const char* Pass<Stops, Attributes>::endTag(TagEnd how, const char* next)
{
    const bool selfClosed = how == TagEnd::Closed && m_selfClosed;
    m_selfClosed = false;
    if (m_tagKind == TagKind::Element) {
        endElement(how);
        // Until its end tag or the next element, what follows is its content.
        m_inElement = how == TagEnd::Closed && !selfClosed;
    } else {
        if (m_tagKind == TagKind::Header)
            m_header.stop();
        // Ahead of the first element, a tag around the elements is no misspelt one.
        if (m_besideElements && m_tagValues >= 4 && (m_elementSeen || selfClosed))
            besideElements();
        m_findings.tagEnded();
    }
    m_tagKind = TagKind::Other;
    return next;
}

template <class Stops, bool Attributes> void Pass<Stops, Attributes>::besideElements()
{
    const char* name = m_tagStart + 1;
    const char* nameEnd = name;
    while (nameEnd < m_end && isNameChar(*nameEnd))
        ++nameEnd;
    m_findings.notAnElement(offset(m_tagStart),
                            std::string_view(name, static_cast<std::size_t>(nameEnd - name)),
                            m_tagValues);
}

template <class Stops, bool Attributes> void Pass<Stops, Attributes>::endElement(TagEnd how)
{
    const bool unquoted = m_element.endElement();
    const std::size_t values = m_walker.endElement();
    m_findings.elementEnded(m_elementStart, values, m_openQuoteAt, how == TagEnd::AtEnd,
                            how == TagEnd::BeforeTag, unquoted, m_walker.missing());
    if constexpr (Attributes) {
        if (m_names) {
            const bool more = m_names->note(m_walker.names(), m_findings.report().columnNames);
            m_walker.clearNames();
            if (!more) {
                m_element.collectNames(false);
                m_names.reset();
            }
        }
    }
}

} // namespace
} // namespace patchsheet::reduction

#pragma once

// The pass's quoted values (textpass.h): where each ends, and a patch
// element's value handed to the walk as XML reads it.

#include "common/lines.h"
#include "reduce/attributes.h"
#include "reduce/textpass.h"

namespace patchsheet::reduction {
namespace {

// A value from `from`, its quote `quote`: gives its end, the closing
// quote, or where it is left open (its line's end when the next "<" comes
// before that quote, or the text's end). A patch element's value goes to
// the walk as XML reads it: a reference as the character it stands for,
// each line break and tab as a blank. The "<Patch" in it are counted.
template <class Stops, bool Attributes>
inline const char* Pass<Stops, Attributes>::valueEnd(const char* from, char quote)
{
    const char* p = Stops::valueStop(from, m_end, quote);
    if (p == m_end || *p == quote) [[likely]] {
        if (m_tagKind == TagKind::Element)
            m_element.value(std::string_view(from, static_cast<std::size_t>(p - from)));
        return p;
    }
    return valueGoesOn(from, p, quote);
}

// The same from the first stop at `p` that does not end the value, which
// starts at `from`.
template <class Stops, bool Attributes>
const char* Pass<Stops, Attributes>::valueGoesOn(const char* from, const char* p, char quote)
{
    const bool element = m_tagKind == TagKind::Element;
    bool acrossLines = false;
    const char* chunk = from; // not yet handed on
    const auto handOn = [&](const char* to) {
        if (element)
            m_element.value(std::string_view(chunk, static_cast<std::size_t>(to - chunk)));
    };
    for (;; p = Stops::valueStop(from, m_end, quote)) {
        if (p == m_end || *p == quote) {
            handOn(p);
            return p;
        }
        const char c = *p;
        if (isLineBreakByte(c)) {
            if (!acrossLines && !closedBeforeTag(p, quote)) {
                handOn(p);
                return p;
            }
            acrossLines = true;
            handOn(p);
            blank(element);
            from = chunk = p + (c == '\r' && p + 1 < m_end && p[1] == '\n' ? 2 : 1);
        } else if (c == '\t') {
            handOn(p);
            blank(element);
            from = chunk = p + 1;
        } else if (c == '&' && element) {
            handOn(p);
            from = chunk = reference(p);
        } else {
            if (c == '<' && tagAt(p, m_end, kElementTag))
                m_findings.quotedElement(p);
            from = p + 1;
        }
    }
}

// The value's quote comes again before the next "<": the value goes on past its line.
template <class Stops, bool Attributes>
inline bool Pass<Stops, Attributes>::closedBeforeTag(const char* p, char quote) const
{
    while (p < m_end && *p != quote && *p != '<')
        ++p;
    return p < m_end && *p == quote;
}

template <class Stops, bool Attributes> inline void Pass<Stops, Attributes>::blank(bool element)
{
    if (element)
        m_element.value(" ");
}

// The reference at `p` in a patch element's value; gives where the value goes on.
template <class Stops, bool Attributes>
const char* Pass<Stops, Attributes>::reference(const char* p)
{
    const Reference r = readReference(p, m_end);
    const std::string_view written(p, r.length);
    if (r.kind == Reference::Kind::Character) {
        m_element.reference(std::string_view(r.utf8, r.utf8Size));
    } else {
        m_element.value(written);
        m_findings.kept(
            r.kind == Reference::Kind::Unknown     ? ReduceCase::Kind::UnknownReference
            : r.kind == Reference::Kind::Forbidden ? ReduceCase::Kind::ForbiddenCharacter
                                                   : ReduceCase::Kind::BareAmpersand,
            p, offset(p), r.kind == Reference::Kind::Bare ? std::string_view() : written);
    }
    return p + r.length;
}

} // namespace
} // namespace patchsheet::reduction

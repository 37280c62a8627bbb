#include "reduce/legacywalk.h"

#include "common/lines.h"
#include "reduce/markup.h"

#include <cstring>

namespace patchsheet::reduction {

void LegacyStripper::markup(std::string_view raw)
{
    if (!m_inHeader && m_run.empty() && raw.size() <= MemoSlot::kMaxRun) {
        MemoSlot& slot = m_memo.slotFor(raw);
        if (slot.holds(raw)) {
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

void LegacyStripper::value(std::string_view v)
{
    if (m_inHeader)
        return;
    flushRun();
    m_value(m_walker, v);
}

void LegacyStripper::stripGeneral(std::string_view raw)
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
        const std::size_t close = s.find('>', at + kHeaderTag.size());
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

void LegacyStripper::flushRun()
{
    // A remembered run is always followed by a value or the end, never by more markup.
    if (m_ready) {
        m_markup(m_walker, *m_ready);
        m_ready = nullptr;
        return;
    }
    if (m_run.empty())
        return;
    for (std::string_view f : kAfterHeader)
        deleteAll(m_run, f);
    m_markup(m_walker, m_run);
    m_run.clear();
}

void LegacyWalk::feed(const char* p, const char* end)
{
    while (p < end) {
        if (m_inValue) {
            const char* close = p;
            while (close < end && *close != '"' && !isLineBreakByte(*close))
                ++close;
            m_stripper.value(std::string_view(p, static_cast<std::size_t>(close - p)));
            if (close == end)
                return;
            m_inValue = false;
            p = *close == '"' ? close + 1 : close;
            continue;
        }
        const auto* open =
            static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        const std::string_view raw(p, static_cast<std::size_t>((open ? open : end) - p));
        if (!open) {
            m_pending.append(raw); // the markup may go on after a construct
            return;
        }
        markup(raw);
        m_inValue = true;
        p = open + 1;
    }
}

void LegacyWalk::finish()
{
    markup({});
    m_stripper.finish();
}

void LegacyWalk::markup(std::string_view raw)
{
    if (m_pending.empty()) {
        if (!raw.empty())
            m_stripper.markup(raw);
        return;
    }
    m_pending.append(raw);
    m_stripper.markup(m_pending);
    m_pending.clear();
}

} // namespace patchsheet::reduction

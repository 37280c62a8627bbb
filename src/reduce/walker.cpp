#include "reduce/walker.h"

#include "reduce/markup.h"

#include <cstring>

namespace patchsheet::reduction {

void deleteAll(std::string& s, std::string_view fragment)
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

namespace {

// True when some "=" of the raw markup is followed, after blanks, by a
// character of the same run: not by the quote that opens a value.
bool hasUnquotedValue(std::string_view raw)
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

} // namespace

bool RunStrip::strip(std::string_view raw, bool atEnd, std::string& s,
                     std::vector<Skipped>& skipped)
{
    s.clear();
    readRun(raw, !raw.empty() && raw.front() == '<', atEnd, s, skipped);
    return hasUnquotedValue(raw);
}

void RunStrip::remember(MemoSlot& slot, std::string_view raw)
{
    slot.raw.assign(raw);
    slot.skipped.clear();
    slot.unquoted = strip(raw, false, slot.stripped, slot.skipped);
    slot.cutCount = 0;
    for (std::size_t at = 0; at < slot.stripped.size(); ++at) {
        if (slot.stripped[at] == '=')
            slot.cuts[slot.cutCount++] = static_cast<std::uint8_t>(at);
    }
    slot.valid = true;
}

} // namespace patchsheet::reduction

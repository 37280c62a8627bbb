#include "reduce/runmemo.h"

#include "reduce/markup.h"

namespace patchsheet::reduction {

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

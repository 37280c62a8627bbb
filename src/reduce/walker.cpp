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

// Deletes the name before every "=" (blanks between name and "=" stay).
void removeNames(std::string& s)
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

bool ElementStripper::strip(std::string_view raw, std::string& s)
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

void ElementStripper::remember(MemoSlot& slot, std::string_view raw)
{
    slot.raw.assign(raw);
    slot.unquoted = strip(raw, slot.stripped);
    slot.cutCount = 0;
    for (std::size_t at = 0; at < slot.stripped.size(); ++at) {
        if (slot.stripped[at] == '=')
            slot.cuts[slot.cutCount++] = static_cast<std::uint8_t>(at);
    }
    slot.valid = true;
}

} // namespace patchsheet::reduction

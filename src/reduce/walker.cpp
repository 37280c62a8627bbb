/*
 * Closes the gaps that deletions leave within the string's own buffer.
 */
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
        // Source and target may overlap, hence memmove; out stays below in, so each search still
        // reads text not yet moved.
        std::memmove(s.data() + out, s.data() + in, end - in);
        out += end - in;
        if (next == std::string::npos)
            break;
        in = next + fragment.size();
    }
    s.resize(out);
}

} // namespace patchsheet::reduction

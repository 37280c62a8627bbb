#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace patchsheet {

bool isValidUtf8(std::string_view text)
{
    constexpr std::uint64_t kHigh = 0x8080808080808080u; // a byte that is not ASCII
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (p[i] >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, i);
            if (length == 0)
                return false;
            i += length;
            continue;
        }
        // A run of ASCII: 32 bytes at a time while it lasts (nearly all of a
        // listing), then 8, then byte by byte, so that short runs between
        // other characters cost little too.
        for (std::uint64_t w[4]; i + sizeof w <= n; i += sizeof w) {
            std::memcpy(w, p + i, sizeof w);
            if (((w[0] | w[1] | w[2] | w[3]) & kHigh) != 0)
                break;
        }
        for (std::uint64_t w; i + sizeof w <= n; i += sizeof w) {
            std::memcpy(&w, p + i, sizeof w);
            if ((w & kHigh) != 0)
                break;
        }
        while (i < n && p[i] < 0x80)
            ++i;
    }
    return true;
}

} // namespace patchsheet

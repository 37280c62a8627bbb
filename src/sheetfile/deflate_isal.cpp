#include "sheetfile/deflate.h"

#include <algorithm>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <memory>
#include <vector>

namespace patchsheet::sheetfile {
namespace {

// The stream state (80 KB) and level 1's hash tables (280 KB).
struct Deflater {
    isal_zstream stream;
    std::vector<std::uint8_t> levelBuffer = std::vector<std::uint8_t>(ISAL_DEF_LVL1_MEDIUM);
};

Deflater& threadDeflater()
{
    thread_local std::unique_ptr<Deflater> deflater = std::make_unique<Deflater>();
    return *deflater;
}

std::uint8_t* bytes(std::string_view text)
{
    return reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
}

} // namespace

DeflatePiece::DeflatePiece(std::string_view dictionary, std::string& packed) : m_packed(packed)
{
    m_packed.clear();
    Deflater& d = threadDeflater();
    isal_zstream& z = d.stream;
    isal_deflate_init(&z);
    z.level = 1;
    z.level_buf = d.levelBuffer.data();
    z.level_buf_size = static_cast<std::uint32_t>(d.levelBuffer.size());
    z.gzip_flag = IGZIP_DEFLATE;
    if (!dictionary.empty())
        m_ok = isal_deflate_set_dict(&z, bytes(dictionary),
                                     static_cast<std::uint32_t>(dictionary.size())) == COMP_OK;
}

bool DeflatePiece::add(std::string_view text, bool end, bool last)
{
    if (!m_ok)
        return false;
    m_crc = crc32_gzip_refl(m_crc, bytes(text), text.size());
    m_size += text.size();
    isal_zstream& z = threadDeflater().stream;
    z.next_in = bytes(text);
    z.avail_in = static_cast<std::uint32_t>(text.size());
    z.flush = end ? SYNC_FLUSH : NO_FLUSH;
    z.end_of_stream = end && last ? 1 : 0;
    m_ok = false;
    for (;;) {
        // Sheet XML deflates to about a tenth; the room grows for text that does not.
        if (m_packed.size() - m_written < text.size() / 4 + 4096)
            m_packed.resize(m_written + text.size() / 4 + 4096);
        z.next_out = reinterpret_cast<std::uint8_t*>(m_packed.data()) + m_written;
        z.avail_out = static_cast<std::uint32_t>(m_packed.size() - m_written);
        const std::uint32_t room = z.avail_out;
        const std::uint32_t input = z.avail_in;
        if (isal_deflate(&z) != COMP_OK)
            return false;
        m_written += room - z.avail_out;
        // Room left over means the input is taken, and the flush (or the
        // stream's end) written whole.
        if (z.avail_in == 0 && z.avail_out != 0 &&
            (!z.end_of_stream || z.internal_state.state == ZSTATE_END))
            break;
        if (z.avail_out != 0 && room == z.avail_out && input == z.avail_in)
            return false; // no progress with room to spare: cannot happen, but never spin
        if (z.avail_out == 0)
            m_packed.resize(m_packed.size() * 2);
    }
    if (end)
        m_packed.resize(m_written);
    m_ok = true;
    return true;
}

} // namespace patchsheet::sheetfile

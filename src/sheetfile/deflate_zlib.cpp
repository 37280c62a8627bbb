#include "sheetfile/deflate.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>
#include <zlib.h>

namespace patchsheet::sheetfile {
namespace {

// Level 1, as igzip's: speed first. A raw stream (negative window bits), so
// that the pieces laid end to end are one.
class Deflater {
public:
    Deflater()
    {
        m_ok = deflateInit2(&m_stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater()
    {
        if (m_ok)
            deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The stream, made ready for a new piece; none when zlib could not make it.
    z_stream* fresh()
    {
        if (!m_ok || deflateReset(&m_stream) != Z_OK)
            return nullptr;
        return &m_stream;
    }
    z_stream* stream() { return m_ok ? &m_stream : nullptr; }

private:
    z_stream m_stream{};
    bool m_ok = false;
};

// Each thread's own, owned by this list rather than by a thread_local
// unique_ptr: MinGW frees a thread's emulated TLS before its thread_local
// destructors run, and the destructor then read freed memory.
Deflater& threadDeflater()
{
    static std::mutex mutex;
    static std::vector<std::unique_ptr<Deflater>> all;
    thread_local Deflater* mine = nullptr;
    if (mine == nullptr) {
        auto made = std::make_unique<Deflater>();
        const std::lock_guard lock(mutex);
        mine = all.emplace_back(std::move(made)).get();
    }
    return *mine;
}

Bytef* bytes(std::string_view text)
{
    return reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
}

} // namespace

DeflatePiece::DeflatePiece(std::string_view dictionary, std::string& packed) : m_packed(packed)
{
    m_packed.clear();
    z_stream* z = threadDeflater().fresh();
    m_ok = z != nullptr;
    // The window a raw stream may refer back into: the piece's first matches
    // reach the text before it, which the inflater has just inflated.
    if (m_ok && !dictionary.empty())
        m_ok = deflateSetDictionary(z, bytes(dictionary), static_cast<uInt>(dictionary.size())) ==
               Z_OK;
}

bool DeflatePiece::add(std::string_view text, bool end, bool last)
{
    z_stream* z = threadDeflater().stream();
    if (!m_ok || z == nullptr)
        return false;
    m_crc = static_cast<std::uint32_t>(
        crc32_z(m_crc, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    m_size += text.size();
    if (text.empty() && !end)
        return true; // zlib takes a call with nothing to do as an error
    // A full flush ends the piece on a byte boundary with an empty stored
    // block, which the next piece's bytes follow as the same stream.
    const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH;
    m_ok = false;
    std::size_t left = text.size();
    const Bytef* in = reinterpret_cast<const Bytef*>(text.data());
    for (;;) {
        // avail_in is 32 bits: a larger text goes in slices.
        const auto slice = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        z->next_in = const_cast<Bytef*>(in);
        z->avail_in = slice;
        const int sliceFlush = slice == left ? flush : Z_NO_FLUSH;
        for (;;) {
            if (m_packed.size() - m_written < text.size() / 4 + 4096)
                m_packed.resize(m_written + text.size() / 4 + 4096);
            z->next_out = reinterpret_cast<Bytef*>(m_packed.data()) + m_written;
            z->avail_out = static_cast<uInt>(
                std::min<std::size_t>(m_packed.size() - m_written, std::size_t{1} << 30));
            const uInt room = z->avail_out;
            const int status = deflate(z, sliceFlush);
            m_written += room - z->avail_out;
            if (status == Z_STREAM_ERROR)
                return false;
            if (status == Z_STREAM_END)
                break;
            // Room left over: the input is taken and the flush written whole.
            if (z->avail_in == 0 && z->avail_out != 0 && sliceFlush != Z_FINISH)
                break;
            if (status == Z_BUF_ERROR && z->avail_out != 0)
                return false; // no progress with room to spare: cannot happen, but never spin
            if (z->avail_out == 0)
                m_packed.resize(m_packed.size() * 2);
        }
        in += slice;
        left -= slice;
        if (left == 0)
            break;
    }
    if (end)
        m_packed.resize(m_written);
    m_ok = true;
    return true;
}

} // namespace patchsheet::sheetfile

#include "deflate.h"

#include <algorithm>
#include <functional>
#include <future>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <memory>
#include <sched.h>
#include <system_error>
#include <zlib.h>

namespace patchsheet::sheetfile {

// The stream state (80 KB) and level 1's hash tables (280 KB).
struct Deflater {
    isal_zstream stream;
    std::vector<std::uint8_t> levelBuffer = std::vector<std::uint8_t>(ISAL_DEF_LVL1_DEFAULT);
};

namespace {

Deflater& threadDeflater()
{
    thread_local std::unique_ptr<Deflater> deflater = std::make_unique<Deflater>();
    return *deflater;
}

} // namespace

unsigned deflateThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp(n, 1, 8));
}

void deflateBlock(DeflateBlock& block, std::string_view dictionary, bool last)
{
    auto* text = reinterpret_cast<std::uint8_t*>(block.text.data());
    block.crc = crc32_gzip_refl(0, text, block.text.size());
    block.ok = false;
    Deflater& d = block.deflater ? *block.deflater : threadDeflater();
    isal_zstream& z = d.stream;
    isal_deflate_init(&z);
    z.level = 1;
    z.level_buf = d.levelBuffer.data();
    z.level_buf_size = static_cast<std::uint32_t>(d.levelBuffer.size());
    z.gzip_flag = IGZIP_DEFLATE;
    z.flush = SYNC_FLUSH;
    z.end_of_stream = last ? 1 : 0;
    if (!dictionary.empty() &&
        isal_deflate_set_dict(&z,
                              reinterpret_cast<std::uint8_t*>(const_cast<char*>(dictionary.data())),
                              static_cast<std::uint32_t>(dictionary.size())) != COMP_OK)
        return;
    // Sheet XML deflates to about a tenth; the room doubles for text that does not.
    block.packed.resize(block.text.size() / 4 + 1024);
    z.next_in = text;
    z.avail_in = static_cast<std::uint32_t>(block.text.size());
    std::size_t written = 0;
    for (;;) {
        z.next_out = reinterpret_cast<std::uint8_t*>(block.packed.data()) + written;
        z.avail_out = static_cast<std::uint32_t>(block.packed.size() - written);
        const std::uint32_t room = z.avail_out;
        if (isal_deflate(&z) != COMP_OK)
            return;
        written += room - z.avail_out;
        // Room left over means the flush (or the stream's end) is written whole.
        if (z.avail_in == 0 && z.avail_out != 0 && (!last || z.internal_state.state == ZSTATE_END))
            break;
        if (z.avail_out != 0 && room == z.avail_out)
            return; // no progress with room to spare: cannot happen, but never spin
        block.packed.resize(block.packed.size() * 2);
    }
    block.packed.resize(written);
    block.ok = true;
}

std::uint32_t combineCrc(std::uint32_t a, std::uint32_t b, std::uint64_t lengthOfB)
{
    return static_cast<std::uint32_t>(crc32_combine(a, b, static_cast<z_off_t>(lengthOfB)));
}

void deflateBatch(std::vector<DeflateBlock>& batch, std::size_t filled, std::string_view window,
                  bool ends)
{
    // The first block is deflated on this thread, with this thread's own state.
    for (std::size_t i = 1; i < filled; ++i) {
        DeflateBlock& block = batch[i];
        if (!block.deflater)
            block.deflater = std::make_shared<Deflater>();
        block.packed.reserve(block.text.size() / 4 + 1024);
    }
    std::vector<std::future<void>> running;
    for (std::size_t i = 1; i < filled; ++i) {
        const std::string& before = batch[i - 1].text;
        const std::string_view dictionary = std::string_view(before).substr(
            before.size() - std::min(before.size(), kDeflateWindow));
        const bool last = ends && i + 1 == filled;
        try {
            running.push_back(
                std::async(std::launch::async, deflateBlock, std::ref(batch[i]), dictionary, last));
        } catch (const std::system_error&) {
            deflateBlock(batch[i], dictionary, last); // no thread to be had: do it here
        }
    }
    deflateBlock(batch[0], window, ends && filled == 1);
    for (std::future<void>& f : running)
        f.get();
}

} // namespace patchsheet::sheetfile

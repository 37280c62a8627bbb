#include "deflate.h"

#include <algorithm>
#include <functional>
#include <future>
#include <sched.h>
#include <system_error>

namespace patchsheet::sheetfile {

unsigned deflateThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp(n, 1, 8));
}

void deflateBlock(DeflateBlock& block, std::string_view dictionary, bool last)
{
    block.crc = crc32_z(0, reinterpret_cast<const Bytef*>(block.text.data()), block.text.size());
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    if (!dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    block.packed.resize(deflateBound(&z, static_cast<uLong>(block.text.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(block.text.data());
    z.avail_in = static_cast<uInt>(block.text.size());
    z.next_out = reinterpret_cast<Bytef*>(block.packed.data());
    z.avail_out = static_cast<uInt>(block.packed.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    block.ok = z.avail_in == 0 && z.avail_out > 0 && (last ? rc == Z_STREAM_END : rc == Z_OK);
    block.packed.resize(block.packed.size() - z.avail_out);
    deflateEnd(&z);
}

void deflateBatch(std::vector<DeflateBlock>& batch, std::size_t filled, std::string_view window,
                  bool ends)
{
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

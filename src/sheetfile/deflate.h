#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Deflate on every core: a long text is cut into blocks, and each block is
// deflated as one piece of a single raw deflate stream, primed with the 32 KB
// before it and ended on a byte boundary (as pigz does), so the pieces laid
// end to end are the stream. Deflate is nearly all the cost of a large save,
// so it is ISA-L's igzip (level 1): five to ten times zlib's speed for a
// stream a tenth larger. zlib only joins the blocks' checksums (crc32_combine,
// which ISA-L lacks) and inflates in the read-back check.
namespace patchsheet::sheetfile {

inline constexpr std::size_t kDeflateWindow = 32768;

// igzip's state for one deflate at a time: 360 KB.
struct Deflater;

// One block of text and its deflated form.
struct DeflateBlock {
    std::string text;
    std::string packed;
    std::uint32_t crc = 0; // of `text`
    bool ok = false;
    // The state it is deflated with, kept from batch to batch; without one,
    // the thread's own.
    std::shared_ptr<Deflater> deflater;
};

// Deflates `block` as a piece of one raw deflate stream: primed with
// `dictionary` (the text before it), and either ending the stream or flushed
// to a byte boundary.
void deflateBlock(DeflateBlock& block, std::string_view dictionary, bool last);

// Deflates the first `filled` blocks of `batch` at once, one thread each:
// the first is primed with `window` (the end of the text before the batch),
// every other with the end of the block before it. `ends` when the batch
// holds the stream's last block. Each block keeps its deflater and its room
// for the next batch: made here, on the calling thread, they stay in one
// place, where each thread's own would leave its memory behind in the
// allocator's pool for that thread, batch after batch.
void deflateBatch(std::vector<DeflateBlock>& batch, std::size_t filled, std::string_view window,
                  bool ends);

// The checksum of `a` followed by `b`, from the checksums of both and the length of `b`.
std::uint32_t combineCrc(std::uint32_t a, std::uint32_t b, std::uint64_t lengthOfB);

// How many blocks to deflate at once: the cores the process may use, at most 8.
unsigned deflateThreads();

} // namespace patchsheet::sheetfile

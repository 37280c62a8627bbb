#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Deflate on every core: a long text is cut into pieces, and each piece is
// deflated as one part of a single raw deflate stream, primed with the 32 KB
// before it and ended on a byte boundary (as pigz does), so the pieces laid
// end to end are the stream. Deflate is nearly all the cost of a large save,
// so on Linux it is ISA-L's igzip (level 1): five to ten times zlib's speed
// for a stream a tenth larger. Where ISA-L is not to be had (MinGW), zlib at
// level 1 deflates instead (PATCHSHEET_DEFLATE=zlib): the stream differs, the
// text it inflates to does not. zlib joins the pieces' checksums in both
// (crc32_combine, which ISA-L lacks).
namespace patchsheet::sheetfile {

inline constexpr std::size_t kDeflateWindow = 32768;

// One piece of a raw deflate stream, deflated as its text comes, a chunk at a
// time, so that no more of the text than a chunk need be held. It uses the
// calling thread's deflate state (made once per thread; igzip's is 360 KB,
// zlib's 260 KB): one piece at a time per thread.
class DeflatePiece {
public:
    // `dictionary`: the text just before the piece, or its last bytes (up to
    // 32 KB; fewer only cost some compression). The deflated bytes go to
    // `packed`, which is cleared first.
    DeflatePiece(std::string_view dictionary, std::string& packed);
    DeflatePiece(const DeflatePiece&) = delete;
    DeflatePiece& operator=(const DeflatePiece&) = delete;

    // Deflates the piece's next `text`. With `end` it is the piece's last:
    // the piece is flushed to a byte boundary, or, with `last` too, ends the
    // stream. False when the deflate library fails; the piece is then of no use.
    bool add(std::string_view text, bool end, bool last);

    // The checksum and length of the text added so far.
    std::uint32_t crc() const { return m_crc; }
    std::uint64_t size() const { return m_size; }

private:
    std::string& m_packed;
    std::size_t m_written = 0;
    std::uint32_t m_crc = 0;
    std::uint64_t m_size = 0;
    bool m_ok = true;
};

// A whole text and its deflated form.
struct DeflateBlock {
    std::string text;
    std::string packed;
    std::uint32_t crc = 0; // of `text`
    bool ok = false;
};

// Deflates `block` as a piece of one raw deflate stream: primed with
// `dictionary` (the text before it), and either ending the stream or flushed
// to a byte boundary.
void deflateBlock(DeflateBlock& block, std::string_view dictionary, bool last);

// The checksum of `a` followed by `b`, from the checksums of both and the length of `b`.
std::uint32_t combineCrc(std::uint32_t a, std::uint32_t b, std::uint64_t lengthOfB);

} // namespace patchsheet::sheetfile

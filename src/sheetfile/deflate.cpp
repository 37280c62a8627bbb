/*
 * Deflates a whole text through a DeflatePiece in one call, packing into the caller's block, and
 * joins the checksums of neighbouring pieces without rereading their text.
 */
#include "sheetfile/deflate.h"

#include <zlib.h>

namespace patchsheet::sheetfile {

void deflateBlock(DeflateBlock& block, std::string_view dictionary, bool last)
{
    DeflatePiece piece(dictionary, block.packed);
    block.ok = piece.add(block.text, true, last);
    block.crc = piece.crc();
}

std::uint32_t combineCrc(std::uint32_t a, std::uint32_t b, std::uint64_t lengthOfB)
{
    return static_cast<std::uint32_t>(crc32_combine(a, b, static_cast<z_off_t>(lengthOfB)));
}

} // namespace patchsheet::sheetfile

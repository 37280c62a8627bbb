#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// How the writers cut a sheet's rows into pieces that several threads make at
// once: big enough that handing one on costs nothing beside making it, small
// enough that every core gets several of a sheet and the pieces waiting to be
// written hold little memory.
namespace patchsheet {

// The output a piece comes to, about.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Rows per piece, for `rows` rows expected to come to `bytes` bytes of output
// in all; at least 1.
inline std::int64_t rowsPerPiece(std::uint64_t rows, std::uint64_t bytes)
{
    rows = std::max<std::uint64_t>(rows, 1);
    return static_cast<std::int64_t>(
        std::max<std::uint64_t>(1, kPieceBytes * rows / std::max<std::uint64_t>(bytes, 1)));
}

} // namespace patchsheet

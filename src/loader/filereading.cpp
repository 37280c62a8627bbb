/*
 * Builds the out-of-memory error of a listing read and grows the buffer of one whose length isn't
 * known beforehand, claiming memory before allocating it.
 */
#include "loader/filereading.h"

#include "loader/readparts.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

namespace patchsheet {

std::string noMemoryDescription(std::uint64_t size)
{
    return "There is not enough memory to hold the file (" + std::to_string(size) + " bytes).";
}

ReadError noMemory(std::uint64_t size)
{
    return {ReadError::Kind::NoMemory, ENOMEM, noMemoryDescription(size)};
}

bool roomForChunk(std::string& bytes, std::size_t chunk, ReadError& error, MemoryClaim& claim,
                  ListingHolder holder)
{
    if (bytes.capacity() - bytes.size() >= chunk)
        return true;
    // Doubling keeps the total copying linear: with chunks of 65536 bytes, an empty string asks
    // for 262144 first, then at least 524288.
    const std::size_t grown = std::max(2 * bytes.capacity(), 4 * chunk);
    // The present capacity counts as taken, since free memory no longer includes it.
    if (!claim.growTo(listingPeak(grown, holder), bytes.capacity())) {
        // The final length is unknown here, so the error gives the bytes read so far.
        error = noMemory(bytes.size());
        return false;
    }
    try {
        bytes.reserve(grown);
    } catch (const std::bad_alloc&) {
        error = noMemory(bytes.size());
        return false;
    }
    return true;
}

} // namespace patchsheet

#include "sheetfile/zipcontainer.h"

#include "common/system.h"
#include "sheetfile/deflate.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace patchsheet::sheetfile {
namespace {

constexpr std::uint32_t kNone32 = 0xFFFFFFFF; // "in the ZIP64 field"
constexpr std::uint16_t kPlainVersion = 20;   // zip 2.0: deflate
constexpr std::uint16_t kZip64Version = 45;   // zip 4.5: ZIP64
constexpr std::uint16_t kZip64Extra = 0x0001;
// The room for ZIP64's sizes, where a part needed none: an extra record of an
// id no one has taken (neither the format's nor a third party's), which
// readers pass over.
constexpr std::uint16_t kPaddingExtra = 0x5050;
constexpr std::size_t kLocalZip64 = 20; // its id, its length and both sizes

void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put64(std::string& out, std::uint64_t v)
{
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// What deflate can make of `size` bytes at most: stored blocks cost 5 bytes
// in 65,535, and each piece's flush a few more.
std::uint64_t packedBound(std::uint64_t size)
{
    return size + size / 1024 + (std::uint64_t{64} << 10);
}

} // namespace

DosTime dosTime(std::time_t when, bool utc)
{
    std::tm t{};
    if (!calendarTime(when, utc, t))
        return {};
    const int year = t.tm_year + 1900;
    if (year < 1980)
        return {};
    if (year > 2107)
        return {0xBF7D, 0xFF9F}; // 31 December 2107, 23:59:58
    return {static_cast<std::uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2),
            static_cast<std::uint16_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday)};
}

DosTime saveTime()
{
    // SOURCE_DATE_EPOCH makes a package the same bytes each time it is made.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        long long seconds = 0;
        const char* end = epoch + std::strlen(epoch);
        const auto [at, ec] = std::from_chars(epoch, end, seconds);
        if (ec == std::errc() && at == end)
            return dosTime(static_cast<std::time_t>(seconds), true);
    }
    return dosTime(std::time(nullptr), false);
}

bool ZipContainer::addPart(std::string_view name, std::string_view data)
{
    DeflateBlock block;
    block.text.assign(data);
    deflateBlock(block, {}, true);
    if (!block.ok)
        return false;
    Part part{std::string(name), block.crc, block.packed.size(), data.size(), m_written, false};
    part.room = sizesReach(part);
    m_parts.push_back(part);
    write(localHeader(part));
    write(block.packed);
    return true;
}

void ZipContainer::beginPart(std::string_view name, std::uint64_t sizeBound)
{
    // The header is written now and completed at the part's end, the same
    // length then: room for ZIP64's sizes where the bound says they may need it.
    Part part{std::string(name), 0, 0, 0, m_written, reaches(packedBound(sizeBound))};
    m_parts.push_back(part);
    write(localHeader(part));
}

void ZipContainer::appendPacked(std::string_view packed)
{
    m_parts.back().packedSize += packed.size();
    write(packed);
}

bool ZipContainer::endPart(std::uint32_t crc, std::uint64_t size)
{
    Part& part = m_parts.back();
    part.crc = crc;
    part.size = size;
    if (sizesReach(part) && !part.room)
        return false;
    m_file.patch(part.offset, localHeader(part));
    return true;
}

void ZipContainer::finish()
{
    const std::uint64_t directory = m_written;
    bool anyZip64 = false;
    for (const Part& part : m_parts) {
        // Only the values that reach the limit go into the ZIP64 field, in this order.
        std::string extra;
        if (reaches(part.size))
            put64(extra, part.size);
        if (reaches(part.packedSize))
            put64(extra, part.packedSize);
        if (reaches(part.offset))
            put64(extra, part.offset);
        std::string& out = m_file.buffer();
        put32(out, 0x02014b50);
        const bool zip64 = needsZip64(part);
        anyZip64 = anyZip64 || zip64;
        put16(out, zip64 ? kZip64Version : kPlainVersion); // made by
        putCommon(out, part,
                  reaches(part.packedSize) ? kNone32 : static_cast<std::uint32_t>(part.packedSize),
                  reaches(part.size) ? kNone32 : static_cast<std::uint32_t>(part.size),
                  extra.empty() ? 0 : extra.size() + 4);
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, reaches(part.offset) ? kNone32 : static_cast<std::uint32_t>(part.offset));
        out += part.name;
        if (!extra.empty()) {
            put16(out, kZip64Extra);
            put16(out, static_cast<std::uint32_t>(extra.size()));
            out += extra;
        }
        m_written += 46 + part.name.size() + (extra.empty() ? 0 : extra.size() + 4);
        m_file.flushIfFull();
    }
    const std::uint64_t directorySize = m_written - directory;
    const std::uint64_t entries = m_parts.size();
    const bool manyEntries = entries > m_limits.entries;
    std::string& out = m_file.buffer();
    if (anyZip64 || manyEntries || reaches(directory) || reaches(directorySize)) {
        const std::uint64_t record = m_written;
        put32(out, 0x06064b50); // ZIP64 end of central directory record
        put64(out, 44);         // its size after this field
        put16(out, kZip64Version);
        put16(out, kZip64Version);
        put32(out, 0); // this disk
        put32(out, 0); // the directory's disk
        put64(out, entries);
        put64(out, entries);
        put64(out, directorySize);
        put64(out, directory);
        put32(out, 0x07064b50); // its locator
        put32(out, 0);
        put64(out, record);
        put32(out, 1); // disks
        m_written += 56 + 20;
    }
    const std::uint32_t count = manyEntries ? 0xFFFF : static_cast<std::uint32_t>(entries);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, reaches(directorySize) ? kNone32 : static_cast<std::uint32_t>(directorySize));
    put32(out, reaches(directory) ? kNone32 : static_cast<std::uint32_t>(directory));
    put16(out, 0);
    m_written += 22;
    m_file.flushIfFull();
}

void ZipContainer::putCommon(std::string& out, const Part& part, std::uint32_t packedSize,
                             std::uint32_t size, std::size_t extra) const
{
    // The local header asks for ZIP64 wherever the directory's entry holds it.
    put16(out, needsZip64(part) ? kZip64Version : kPlainVersion); // needed
    put16(out, 0);                                                // no flags: sizes in the header
    put16(out, 8);                                                // deflated
    put16(out, m_when.time);
    put16(out, m_when.date);
    put32(out, part.crc);
    put32(out, packedSize);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(part.name.size()));
    put16(out, static_cast<std::uint32_t>(extra));
}

std::string ZipContainer::localHeader(const Part& part) const
{
    // ZIP64 here is for the sizes alone, which then both go into its field;
    // a part that starts past the limit has its offset only in the directory.
    std::string out;
    const bool zip64 = sizesReach(part);
    put32(out, 0x04034b50);
    putCommon(out, part, zip64 ? kNone32 : static_cast<std::uint32_t>(part.packedSize),
              zip64 ? kNone32 : static_cast<std::uint32_t>(part.size), part.room ? kLocalZip64 : 0);
    out += part.name;
    if (part.room) {
        put16(out, zip64 ? kZip64Extra : kPaddingExtra);
        put16(out, kLocalZip64 - 4);
        put64(out, zip64 ? part.size : 0);
        put64(out, zip64 ? part.packedSize : 0);
    }
    return out;
}

void ZipContainer::write(std::string_view data)
{
    // A sheet's deflated blocks go to the file as they are: the buffer would
    // hold them as a second copy.
    if (data.size() >= kDirectWrite)
        m_file.write(data);
    else
        m_file.buffer().append(data);
    m_written += data.size();
    m_file.flushIfFull();
}

} // namespace patchsheet::sheetfile

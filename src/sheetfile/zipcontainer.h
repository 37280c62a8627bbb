#pragma once

#include "sheetfile/outputfile.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::sheetfile {

// Where a zip's 32- and 16-bit fields end. A value that reaches `field`, or a
// count of entries past `entries`, is written in ZIP64's fields instead; the
// tests lower both, so that a small package takes that path.
struct ZipLimits {
    std::uint64_t field = 0xFFFFFFFF;
    std::uint64_t entries = 0xFFFF;
};

// The DOS date and time a zip entry carries: `when` as local time, or as UTC
// when it came from SOURCE_DATE_EPOCH (the same bytes wherever it is made);
// clamped to what the format holds (1980 to 2107), to the even second.
struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0x0021; // 1 January 1980
};
DosTime dosTime(std::time_t when, bool utc);
// Now, unless SOURCE_DATE_EPOCH holds a time.
DosTime saveTime();

// A zip container written straight into a file: parts in order, each
// deflated. ZIP64 only where a value needs it: LibreOffice 7.4 refuses a
// package whose central directory has ZIP64 fields, and several readers a
// local header with ZIP64 and sizes after the data, so a package that fits a
// plain zip is written as one. A part made as it is written (the sheet) has
// its local header completed in the file once it ends: no data descriptor.
// Used on one thread, the one that made it.
class ZipContainer {
public:
    // `file`: a regular file, as a header is completed in place.
    explicit ZipContainer(OutputFile& file, const ZipLimits& limits = {}, DosTime when = saveTime())
        : m_file(file), m_limits(limits), m_when(when)
    {}

    // A whole part at once; false when it could not be deflated.
    bool addPart(std::string_view name, std::string_view data);

    // A part written piece by piece: its deflated data, then its checksum and
    // size. `sizeBound`: what its data can come to at most, before deflate;
    // where that reaches the limit, the local header keeps room for ZIP64's sizes.
    void beginPart(std::string_view name, std::uint64_t sizeBound);
    void appendPacked(std::string_view packed);
    // False when the part outgrew the bound it was begun with.
    bool endPart(std::uint32_t crc, std::uint64_t size);

    // The central directory and the end records.
    void finish();

private:
    struct Part {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t packedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        bool room = false; // its local header has 20 bytes for ZIP64's sizes
    };

    static constexpr std::size_t kDirectWrite = std::size_t{16} << 10;

    bool reaches(std::uint64_t value) const { return value >= m_limits.field; }
    bool sizesReach(const Part& part) const
    {
        return reaches(part.size) || reaches(part.packedSize);
    }
    bool needsZip64(const Part& part) const { return sizesReach(part) || reaches(part.offset); }
    void putCommon(std::string& out, const Part& part, std::uint32_t packedSize, std::uint32_t size,
                   std::size_t extra) const;
    std::string localHeader(const Part& part) const;
    void write(std::string_view data);

    OutputFile& m_file;
    ZipLimits m_limits;
    DosTime m_when;
    std::vector<Part> m_parts;
    std::uint64_t m_written = 0;
};

} // namespace patchsheet::sheetfile

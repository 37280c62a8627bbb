#pragma once

#include "sheetfile/outputfile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::sheetfile {

// A plain zip container written straight into a file: parts in order, each
// deflated. A part made as it is written (the sheet) has its sizes after its data.
class ZipContainer {
public:
    explicit ZipContainer(OutputFile& file) : m_file(file) {}

    // A whole part at once; false when it could not be deflated.
    bool addPart(std::string_view name, std::string_view data);

    // A part written piece by piece: its deflated data, then its checksum and size.
    void beginPart(std::string_view name);
    void appendPacked(std::string_view packed);
    void endPart(std::uint32_t crc, std::uint64_t size);

    // The central directory; false when the package outgrew a plain zip.
    bool finish();

private:
    struct Part {
        std::string name;
        std::uint32_t crc;
        std::uint64_t packedSize;
        std::uint64_t size;
        std::uint64_t offset;
        bool trailingSizes;
    };

    static constexpr std::size_t kDirectWrite = std::size_t{16} << 10;

    static void putCommon(std::string& out, const Part& part);
    void writeLocalHeader(const Part& part);
    void write(std::string_view data);

    OutputFile& m_file;
    std::vector<Part> m_parts;
    std::uint64_t m_written = 0;
};

} // namespace patchsheet::sheetfile

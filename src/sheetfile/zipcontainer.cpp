#include "sheetfile/zipcontainer.h"

#include "sheetfile/deflate.h"

namespace patchsheet::sheetfile {
namespace {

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

} // namespace

bool ZipContainer::addPart(std::string_view name, std::string_view data)
{
    DeflateBlock block;
    block.text.assign(data);
    deflateBlock(block, {}, true);
    if (!block.ok)
        return false;
    m_parts.push_back(
        {std::string(name), block.crc, block.packed.size(), data.size(), m_written, false});
    writeLocalHeader(m_parts.back());
    write(block.packed);
    return true;
}

void ZipContainer::beginPart(std::string_view name)
{
    m_parts.push_back({std::string(name), 0, 0, 0, m_written, true});
    writeLocalHeader(m_parts.back());
}

void ZipContainer::appendPacked(std::string_view packed)
{
    m_parts.back().packedSize += packed.size();
    write(packed);
}

void ZipContainer::endPart(std::uint32_t crc, std::uint64_t size)
{
    Part& part = m_parts.back();
    part.crc = crc;
    part.size = size;
    std::string& out = m_file.buffer();
    put32(out, 0x08074b50);
    put32(out, part.crc);
    put32(out, static_cast<std::uint32_t>(part.packedSize));
    put32(out, static_cast<std::uint32_t>(part.size));
    m_written += 16;
}

bool ZipContainer::finish()
{
    const std::uint64_t directory = m_written;
    for (const Part& part : m_parts) {
        std::string& out = m_file.buffer();
        put32(out, 0x02014b50);
        put16(out, 20); // made by: zip 2.0
        putCommon(out, part);
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, static_cast<std::uint32_t>(part.offset));
        out += part.name;
        m_written += 46 + part.name.size();
    }
    const std::uint64_t directorySize = m_written - directory;
    std::string& out = m_file.buffer();
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(m_parts.size()));
    put16(out, static_cast<std::uint32_t>(m_parts.size()));
    put32(out, static_cast<std::uint32_t>(directorySize));
    put32(out, static_cast<std::uint32_t>(directory));
    put16(out, 0);
    m_written += 22;
    m_file.flushIfFull();
    return m_written < 0xFFFFFFFF;
}

void ZipContainer::putCommon(std::string& out, const Part& part)
{
    put16(out, 20);                         // needed: zip 2.0
    put16(out, part.trailingSizes ? 8 : 0); // sizes after the data
    put16(out, 8);                          // deflated
    put16(out, 0);                          // 00:00
    put16(out, 0x0021);                     // 1 January 1980
    put32(out, part.crc);
    put32(out, static_cast<std::uint32_t>(part.packedSize));
    put32(out, static_cast<std::uint32_t>(part.size));
    put16(out, static_cast<std::uint32_t>(part.name.size()));
    put16(out, 0); // extra field
}

void ZipContainer::writeLocalHeader(const Part& part)
{
    std::string& out = m_file.buffer();
    put32(out, 0x04034b50);
    // A part written as it is made has its sizes only after its data.
    putCommon(out, part.trailingSizes ? Part{part.name, 0, 0, 0, part.offset, true} : part);
    out += part.name;
    m_written += 30 + part.name.size();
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

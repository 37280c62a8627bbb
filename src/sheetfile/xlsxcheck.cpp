/*
 * Maps a written .xlsx and walks its zip structures from the back: the end record leads to the
 * central directory, whose entries lead to each part's local header and data. Each part is
 * inflated in chunks that yield its size, checksum, row count and last bytes, and these are
 * compared with the directory and the expected rows. The first mismatch ends the check with a
 * reason, so later steps may rely on what earlier ones found.
 */
#include "sheetfile/xlsxcheck.h"

#include "sheetfile/systemtext.h"
#include "sheetfile/xlsxparts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace patchsheet::sheetfile {
namespace {

std::uint32_t le16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

std::uint32_t le32(const unsigned char* p)
{
    // The top byte is widened to unsigned first: as an int, a value of 0x80 or more would be
    // shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A read-only view of a whole file.
class MappedFile {
public:
    // Leaves either a mapping or an error text. An empty file gives neither, since mmap refuses a
    // length of zero; it then fails for having no zip directory.
    explicit MappedFile(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            m_error = errnoText(errno);
        } else if (st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE,
                             fd, 0);
            if (p == MAP_FAILED) {
                m_error = errnoText(errno);
            } else {
                m_data = static_cast<const unsigned char*>(p);
                m_size = static_cast<std::size_t>(st.st_size);
            }
        }
        // The mapping outlives the descriptor. The error text is already taken by now, as close
        // may change errno.
        if (fd >= 0)
            ::close(fd);
    }
    ~MappedFile()
    {
        if (m_data)
            ::munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    // A copy would unmap the same memory a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    const std::string& error() const { return m_error; }

private:
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    std::string m_error;
};

struct Inflated {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint64_t rows = 0; // "<row " tags seen
    std::string tail;       // the last bytes, to see how the part ends
};

// Inflates one part in chunks, never holding it whole.
bool inflatePart(const unsigned char* data, std::size_t size, Inflated& out)
{
    z_stream z{};
    // Negative window bits mean raw deflate: zip data has no zlib header or trailer, so the
    // checksum is computed here.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = const_cast<unsigned char*>(data);
    // The size comes from a 32-bit zip field, so it fits.
    z.avail_in = static_cast<uInt>(size);
    static thread_local unsigned char chunk[1 << 16];
    std::string carry; // a tag split across two chunks
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        // Bytes made in this round; the last chunk is mostly shorter than the buffer.
        const std::size_t n = sizeof chunk - z.avail_out;
        out.size += n;
        out.crc = static_cast<std::uint32_t>(crc32(out.crc, chunk, static_cast<uInt>(n)));
        // A tag split across two chunks: the last 4 bytes before and the first 4 after.
        std::string seam = carry;
        // Four bytes from each side catch any split of the 5-byte tag, such as "<ro" and "w ".
        // They cannot hold a tag lying wholly in one chunk, so none is counted twice, and 8 bytes
        // have no room for two tags.
        seam.append(reinterpret_cast<const char*>(chunk), std::min<std::size_t>(n, 4));
        if (seam.find("<row ") != std::string::npos)
            ++out.rows;
        const char* p = reinterpret_cast<const char*>(chunk);
        const char* end = p + n;
        while (const void* hit = ::memmem(p, static_cast<std::size_t>(end - p), "<row ", 5)) {
            ++out.rows;
            p = static_cast<const char*>(hit) + 5;
        }
        carry.assign(reinterpret_cast<const char*>(chunk) + (n - std::min<std::size_t>(n, 4)),
                     std::min<std::size_t>(n, 4));
        // Gathered across chunks, because the last one may be very short: after a final chunk of 5
        // bytes, 59 earlier ones are still kept.
        out.tail.append(reinterpret_cast<const char*>(chunk) + (n - std::min<std::size_t>(n, 64)),
                        std::min<std::size_t>(n, 64));
        if (out.tail.size() > 64)
            out.tail.erase(0, out.tail.size() - 64);
        if (n == 0 && z.avail_in == 0 && status != Z_STREAM_END)
            break;
    }
    inflateEnd(&z);
    // Data that stops before its end marker fails here, even if all of it inflated without an
    // error.
    return status == Z_STREAM_END;
}

bool endsWith(std::string_view s, std::string_view end)
{
    // Line ends and spaces after the last tag do not count against it.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.remove_suffix(1);
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

} // namespace

bool checkXlsx(const std::string& path, std::span<const std::int64_t> expectedRows,
               std::string& error)
{
    const MappedFile file(path);
    if (!file.error().empty()) {
        error = "the written file could not be read back (" + file.error() + ")";
        return false;
    }
    const unsigned char* d = file.data();
    const std::size_t size = file.size();
    auto broken = [&error](const std::string& what) {
        error = "the written file is incomplete (" + what + "); the disk may be full";
        return false;
    };
    // The end-of-central-directory record sits in the last 64 KiB.
    std::size_t eocd = std::string::npos;
    // The record is 22 bytes plus a comment of at most 65,535, hence the limit of 65,557. The
    // search runs backwards from the last place it fits; a file under 22 bytes is not searched.
    for (std::size_t at = size >= 22 ? size - 22 : 0; size >= 22; --at) {
        if (le32(d + at) == 0x06054b50) {
            eocd = at;
            break;
        }
        if (at == 0 || size - at > 65'557)
            break;
    }
    if (eocd == std::string::npos)
        return broken("no zip directory");
    const std::size_t entries = le16(d + eocd + 10);
    std::size_t at = le32(d + eocd + 16);
    std::size_t sheetsSeen = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        // The fixed part of an entry is 46 bytes; its name, extra field and comment follow.
        if (at + 46 > size || le32(d + at) != 0x02014b50)
            return broken("a damaged zip directory");
        const std::uint32_t method = le16(d + at + 10);
        const std::uint32_t crc = le32(d + at + 16);
        const std::size_t packed = le32(d + at + 20);
        const std::size_t unpacked = le32(d + at + 24);
        const std::size_t nameLength = le16(d + at + 28);
        const std::size_t local = le32(d + at + 42);
        const std::string_view name(reinterpret_cast<const char*>(d + at + 46), nameLength);
        // Moves on to the next entry now, as the rest of the loop uses only values already read.
        at += 46 + nameLength + le16(d + at + 30) + le16(d + at + 32);

        if (local + 30 > size || le32(d + local) != 0x04034b50)
            return broken("a damaged part " + std::string(name));
        // The local header has its own name and extra lengths, which may differ from the
        // directory's, so the data's start is computed from them.
        const std::size_t start = local + 30 + le16(d + local + 26) + le16(d + local + 28);
        // Method 8 is deflate; a part stored uncompressed is refused too.
        if (method != 8 || start + packed > size)
            return broken("a damaged part " + std::string(name));
        Inflated part;
        if (!inflatePart(d + start, packed, part) || part.size != unpacked || part.crc != crc)
            return broken("part " + std::string(name) + " does not inflate whole");
        // The .rels parts are not held to this, only to size and checksum.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".xml" && !endsWith(part.tail, ">"))
            return broken("part " + std::string(name) + " is cut short");
        for (std::size_t sheet = 0; sheet < expectedRows.size(); ++sheet) {
            // Part names count sheets from 1, expectedRows from 0.
            if (name != sheetPartName(sheet + 1))
                continue;
            ++sheetsSeen;
            if (!endsWith(part.tail, "</worksheet>"))
                return broken("the sheet is cut short");
            if (static_cast<std::int64_t>(part.rows) != expectedRows[sheet])
                return broken("the sheet holds " + std::to_string(part.rows) + " of " +
                              std::to_string(expectedRows[sheet]) + " rows");
        }
    }
    // Parts that are all whole do not prove that every sheet is there, so the sheets found are
    // counted as well.
    return sheetsSeen == expectedRows.size() ? true : broken("no sheet");
}

} // namespace patchsheet::sheetfile

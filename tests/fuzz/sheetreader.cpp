/*
 * Reads spreadsheet and CSV files back into rows of text, stopping with a message in `error` at
 * the first thing it finds wrong. The functions taking a path load the whole file with slurp and
 * hand it to the matching Bytes function, which clears `rows` and fills it. The two XML readers
 * keep a running row and column and place each text through put, while the CSV reader appends
 * whole records. For .xlsx, unzip fills a map of members first, then the shared strings are
 * collected, and the sheet comes last because its cells refer to them by index. After a failure
 * `rows` may hold what was read so far.
 */
#include "sheetreader.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <zlib.h>

namespace patchsheet::fuzzing {
namespace {

bool slurp(const std::string& path, std::string& bytes, std::string& error)
{
    // Opened at its end, so that tellg gives the size to allocate before seeking back to the
    // start.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    bytes.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    // A read that comes up short also fails here. An empty file passes with no bytes, and the
    // format readers judge it.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// Row and column count from 1, and the caller must have ruled out anything lower, as the
// subtraction would otherwise wrap in the cast. Rows grow on demand: a text put at row 3, column 2
// of an empty table leaves two empty rows and an empty cell before it. A second text for the same
// cell replaces the first.
void put(Rows& rows, std::int64_t row, std::int64_t column, std::string text)
{
    if (rows.size() < static_cast<std::size_t>(row))
        rows.resize(static_cast<std::size_t>(row));
    auto& cells = rows[static_cast<std::size_t>(row - 1)];
    if (cells.size() < static_cast<std::size_t>(column))
        cells.resize(static_cast<std::size_t>(column));
    cells[static_cast<std::size_t>(column - 1)] = std::move(text);
}

// The bytes as Qt's, not copied: they must outlive what reads them.
QByteArray rawBytes(std::string_view bytes)
{
    return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string utf8(const QString& s)
{
    // The size is passed along so that a NUL inside the text does not cut it short.
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::string xmlError(const QXmlStreamReader& xml, const std::string& what)
{
    return what + ": line " + std::to_string(xml.lineNumber()) + ": " +
           xml.errorString().toStdString();
}

// ---- zip ----

std::uint32_t le(std::string_view b, std::size_t at, int bytes)
{
    // Little-endian, so it starts from the highest byte and shifts the lower ones in: bytes 34 12
    // give 0x12, then 0x1234. At most 4 bytes fit the result, and the caller must have checked
    // that they lie within b.
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint64_t le64(std::string_view b, std::size_t at)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return le(b, at, 4) | (std::uint64_t{le(b, at + 4, 4)} << 32);
}

// One inflate stream a thread, reset for each member: its state and window
// are allocated once, not for every member of every file read.
class Inflater {
public:
    // Negative window bits select raw deflate, without zlib's header and trailer, which is how zip
    // stores its members.
    Inflater() : m_ok(inflateInit2(&m_z, -MAX_WBITS) == Z_OK) {}
    ~Inflater()
    {
        if (m_ok)
            inflateEnd(&m_z);
    }
    // zlib's state is held by pointer in m_z, so a copy would end the same stream twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The output gets its full recorded size up front and is filled in a single call. A stream
    // holding more than outSize cannot reach its end, and one holding less ends with a smaller
    // total_out, so either mismatch returns false.
    bool inflateRaw(std::string_view in, std::size_t outSize, std::string& out)
    {
        out.assign(outSize, '\0');
        // The reset also zeroes total_out and drops any error left by the member before.
        if (!m_ok || inflateReset(&m_z) != Z_OK)
            return false;
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        m_z.avail_in = static_cast<uInt>(in.size());
        m_z.next_out = reinterpret_cast<Bytef*>(out.data());
        m_z.avail_out = static_cast<uInt>(outSize);
        const int rc = inflate(&m_z, Z_FINISH);
        return rc == Z_STREAM_END && m_z.total_out == outSize;
    }

private:
    // Must stay declared before m_ok: members are initialised in this order, and m_ok's
    // initialiser needs m_z already zeroed, which also selects zlib's default allocator.
    z_stream m_z{};
    bool m_ok = false;
};

bool inflateRaw(std::string_view in, std::size_t outSize, std::string& out)
{
    thread_local Inflater inflater;
    return inflater.inflateRaw(in, outSize, out);
}

// The members of a zip archive by name, checked against their CRC.
bool unzip(std::string_view zip, std::map<std::string, std::string>& members, std::string& error)
{
    // 22 bytes is the end of central directory record without its comment; the check also keeps
    // the subtraction below from wrapping.
    if (zip.size() < 22) {
        error = "too short for a zip archive";
        return false;
    }
    std::size_t eocd = std::string::npos;
    // Searched backwards, because a comment of up to 0xFFFF bytes may follow the record. The match
    // nearest the end wins, and the stop at 0 comes before --at could wrap.
    for (std::size_t at = zip.size() - 22;; --at) {
        if (le(zip, at, 4) == 0x06054b50) {
            eocd = at;
            break;
        }
        if (at == 0 || zip.size() - at > 22 + 0xFFFF)
            break;
    }
    if (eocd == std::string::npos) {
        error = "no end of central directory";
        return false;
    }
    std::uint64_t entries = le(zip, eocd + 10, 2);
    std::uint64_t dirOffset = le(zip, eocd + 16, 4);
    // All ones mean that the real value is in the zip64 record. Its locator takes the 20 bytes
    // just before this record and holds the zip64 record's position at offset 8.
    if ((entries == 0xFFFF || dirOffset == 0xFFFFFFFF) && eocd >= 20 &&
        le(zip, eocd - 20, 4) == 0x07064b50) {
        const std::uint64_t z64 = le64(zip, eocd - 20 + 8);
        if (z64 + 56 > zip.size() || le(zip, z64, 4) != 0x06064b50) {
            error = "bad zip64 end of central directory";
            return false;
        }
        entries = le64(zip, z64 + 32);
        dirOffset = le64(zip, z64 + 48);
    }
    std::size_t at = dirOffset;
    for (std::uint64_t i = 0; i < entries; ++i) {
        // The 46 fixed bytes must be there before their fields are read; name, extra field and
        // comment are checked below, once their lengths are known.
        if (at + 46 > zip.size() || le(zip, at, 4) != 0x02014b50) {
            error = "bad central directory entry " + std::to_string(i);
            return false;
        }
        const std::uint32_t method = le(zip, at + 10, 2);
        const std::uint32_t crc = le(zip, at + 16, 4);
        std::uint64_t csize = le(zip, at + 20, 4);
        std::uint64_t usize = le(zip, at + 24, 4);
        const std::size_t nameLen = le(zip, at + 28, 2);
        const std::size_t extraLen = le(zip, at + 30, 2);
        const std::size_t commentLen = le(zip, at + 32, 2);
        std::uint64_t local = le(zip, at + 42, 4);
        if (at + 46 + nameLen + extraLen + commentLen > zip.size()) {
            error = "central directory entry runs past the end";
            return false;
        }
        const std::string name(zip.substr(at + 46, nameLen));
        // Zip64 extra field: the 64-bit values of the fields set to all ones, in order.
        for (std::size_t x = at + 46 + nameLen; x + 4 <= at + 46 + nameLen + extraLen;) {
            const std::uint32_t id = le(zip, x, 2);
            const std::size_t len = le(zip, x + 2, 2);
            // v moves on only past values that are present. With both sizes all ones, usize is
            // read at x + 4 and csize at x + 12; with csize alone, csize is at x + 4.
            std::size_t v = x + 4;
            if (id == 0x0001) {
                if (usize == 0xFFFFFFFF && v + 8 <= x + 4 + len)
                    usize = le64(zip, v), v += 8;
                if (csize == 0xFFFFFFFF && v + 8 <= x + 4 + len)
                    csize = le64(zip, v), v += 8;
                if (local == 0xFFFFFFFF && v + 8 <= x + 4 + len)
                    local = le64(zip, v);
            }
            // Fields with another id are stepped over by their length; the step is at least 4, so
            // the loop ends even on empty fields.
            x += 4 + len;
        }
        if (local + 30 > zip.size() || le(zip, local, 4) != 0x04034b50) {
            error = "bad local header for " + name;
            return false;
        }
        // The local header has its own name and extra lengths, which may differ from the
        // directory's, so the start of the data is worked out from these. Sizes and CRC come from
        // the directory, as a local header may leave them zero when they follow the data.
        const std::uint64_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
        if (data + csize > zip.size()) {
            error = name + " runs past the end of the archive";
            return false;
        }
        const std::string_view packed(zip.data() + data, csize);
        std::string content;
        // Method 0 is stored and 8 is deflate. A stored member whose two sizes differ falls to the
        // next test and fails there without being inflated.
        if (method == 0 && csize == usize)
            content.assign(packed);
        else if (method != 8 || !inflateRaw(packed, usize, content)) {
            error = name + " does not inflate to its recorded size";
            return false;
        }
        if (crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                  static_cast<uInt>(content.size())) != crc) {
            error = name + " fails its CRC";
            return false;
        }
        // If a name is listed twice, the later entry's content is kept.
        members[name] = std::move(content);
        at += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

// Office's escape of a character as "_xHHHH_", undone, and "_XHHHH_" as some readers do.
std::string officeUnescape(const std::string& s)
{
    auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    std::string out;
    // The output is not scanned again, so an escaped underscore protects what follows it:
    // "_x005F_x000D_" gives "_" for the first seven bytes, and then "x000D_" is copied as it
    // stands.
    for (std::size_t i = 0; i < s.size();) {
        if (i + 7 <= s.size() && s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
            hex(s[i + 2]) && hex(s[i + 3]) && hex(s[i + 4]) && hex(s[i + 5]) && s[i + 6] == '_') {
            // Four hex digits are already certain, so stoul cannot throw and the value fits
            // char16_t.
            const auto code = static_cast<char16_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16));
            out += utf8(QString(QChar(code)));
            i += 7;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Splits a reference such as "AB12" into column 28 and row 12. The letters count in base 26 with
// digits 1 to 26: A is 1, then 1 * 26 + 2 for B. Lower-case letters, a missing part or anything
// after the digits give false, with row and column already overwritten.
bool cellReference(const QString& r, std::int64_t& row, std::int64_t& column)
{
    row = column = 0;
    int i = 0;
    for (; i < r.size() && r[i] >= QLatin1Char('A') && r[i] <= QLatin1Char('Z'); ++i)
        column = column * 26 + (r[i].unicode() - 'A' + 1);
    for (; i < r.size() && r[i].isDigit(); ++i)
        row = row * 10 + (r[i].unicode() - '0');
    return i == r.size() && row > 0 && column > 0;
}

// The text of the element the reader stands on: its <t> descendants, joined.
std::string runText(QXmlStreamReader& xml)
{
    // depth counts the open elements, starting with the one the reader stands on, so the loop ends
    // on that element's end tag. readElementText consumes the end tag of <t> itself, which is why
    // that branch leaves depth alone. Two runs holding "a" and "b" give "ab".
    std::string text;
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == QLatin1String("t"))
                text += utf8(xml.readElementText());
            else
                ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace

bool readXml2003Bytes(std::string_view bytes, const std::string& name, Rows& rows,
                      std::string& error)
{
    rows.clear();
    QXmlStreamReader xml(rawBytes(bytes));
    std::int64_t row = 0;
    std::int64_t column = 0;
    int worksheets = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // Hides the parameter `name` inside the loop; the xmlError call after it uses the
        // parameter again.
        const auto name = xml.name();
        const QString index = xml.attributes().value(QLatin1String("ss:Index")).toString();
        if (name == QLatin1String("Worksheet")) {
            ++worksheets;
        } else if (worksheets > 1) {
            // Further worksheets are not read but still counted, so the check at the end can
            // report how many there are.
            continue;
        } else if (name == QLatin1String("Row")) {
            // An index jumps ahead and the rows after it count on from there: none, 5, none gives
            // rows 1, 5 and 6. Cells do the same with their column, which restarts with each row.
            row = index.isEmpty() ? row + 1 : index.toLongLong();
            column = 0;
        } else if (name == QLatin1String("Cell")) {
            column = index.isEmpty() ? column + 1 : index.toLongLong();
        } else if (name == QLatin1String("Data")) {
            // This also catches an index that is not a number, as it converts to 0.
            if (row <= 0 || column <= 0) {
                error = "Data outside a Row and Cell";
                return false;
            }
            put(rows, row, column, utf8(xml.readElementText()));
        }
    }
    // atEnd is true after a parse error as well, so leaving the loop does not yet mean that the
    // document was read whole.
    if (xml.hasError()) {
        error = xmlError(xml, name);
        return false;
    }
    if (worksheets != 1) {
        error = "expected one Worksheet, found " + std::to_string(worksheets);
        return false;
    }
    return true;
}

bool readCsvBytes(std::string_view s, Rows& rows, std::string& error)
{
    rows.clear();
    if (s.rfind("\xEF\xBB\xBF", 0) != 0) {
        error = "no UTF-8 byte order mark";
        return false;
    }
    std::size_t i = 3;
    std::vector<std::string> record;
    // Each turn reads one field and then its separator: a comma goes on with the same record, CRLF
    // closes it. An empty line therefore gives a record of one empty field.
    while (i < s.size()) {
        std::string field;
        if (s[i] == '"') {
            for (++i;; ++i) {
                if (i >= s.size()) {
                    error = "quoted field not closed";
                    return false;
                }
                if (s[i] == '"') {
                    // A doubled quote stands for one: "a""b" in the file reads as a"b. A single
                    // one closes the field, and the checks below then accept just a comma or CRLF
                    // after it.
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += s[i];
            }
        } else {
            while (i < s.size() && s[i] != ',' && s[i] != '\r') {
                if (s[i] == '"' || s[i] == '\n') {
                    error =
                        "unquoted field holds a quote or line feed at byte " + std::to_string(i);
                    return false;
                }
                field += s[i++];
            }
        }
        record.push_back(std::move(field));
        if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
        }
        // The last record needs its CRLF too: at the end of the input compare sees an empty rest,
        // which differs.
        if (s.compare(i, 2, "\r\n") != 0) {
            error = "record not ended by CRLF at byte " + std::to_string(i);
            return false;
        }
        i += 2;
        rows.push_back(std::move(record));
        // Brings the moved-from vector back to a known empty state for the next record.
        record.clear();
    }
    return true;
}

bool readXlsxBytes(std::string_view zip, Rows& rows, std::string& error)
{
    rows.clear();
    std::map<std::string, std::string> members;
    if (!unzip(zip, members, error))
        return false;
    constexpr std::string_view kSheet = "xl/worksheets/sheet1.xml";
    // The package's other parts hardly ever change from one file to the next:
    // a text once found well-formed need not be parsed again.
    static std::set<std::string> wellFormed;
    // The sheet itself is left out because it is parsed below anyway. Members with other
    // extensions have passed unzip's checks and are not looked at further.
    for (const auto& [name, content] : members) {
        if ((!name.ends_with(".xml") && !name.ends_with(".rels")) || name == kSheet ||
            wellFormed.contains(content))
            continue;
        QXmlStreamReader xml(rawBytes(content));
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError()) {
            error = xmlError(xml, name);
            return false;
        }
        // Keeps the set from growing without bound; emptying it costs no more than parsing some
        // texts again.
        if (wellFormed.size() >= 64)
            wellFormed.clear();
        wellFormed.insert(content);
    }
    std::vector<std::string> shared;
    // The part is optional: without it `shared` stays empty and a cell of type "s" that gives an
    // index fails as out of range. Each <si> adds one string, even an empty one, so that positions
    // match the indexes in the cells.
    if (const auto it = members.find("xl/sharedStrings.xml"); it != members.end()) {
        QXmlStreamReader xml(rawBytes(it->second));
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QLatin1String("si"))
                shared.push_back(officeUnescape(runText(xml)));
        }
    }
    const auto sheet = members.find(std::string(kSheet));
    if (sheet == members.end()) {
        error = "no xl/worksheets/sheet1.xml";
        return false;
    }
    QXmlStreamReader xml(rawBytes(sheet->second));
    std::int64_t row = 0;
    std::int64_t column = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // A row or cell without a reference is the one after the one before.
        if (xml.name() == QLatin1String("row")) {
            const QString r = xml.attributes().value(QLatin1String("r")).toString();
            row = r.isEmpty() ? row + 1 : r.toLongLong();
            column = 0;
            if (row <= 0) {
                error = "bad row number";
                return false;
            }
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;
        if (const QString r = xml.attributes().value(QLatin1String("r")).toString(); r.isEmpty()) {
            // The reference must name the row it stands in: within row 3, "B3" sets the column to
            // 2 and "B4" is an error.
            ++column;
        } else if (std::int64_t cellRow = 0; !cellReference(r, cellRow, column) || cellRow != row) {
            error = "bad cell reference";
            return false;
        }
        const QString type = xml.attributes().value(QLatin1String("t")).toString();
        std::string text;
        if (type == QLatin1String("inlineStr")) {
            text = officeUnescape(runText(xml));
        } else if (type == QLatin1String("s")) {
            // Goes through the children of <c> and stops at its end tag. Children other than <v>
            // are skipped whole, so that nothing nested in them is taken for the cell's value.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("v")) {
                    const std::size_t k = xml.readElementText().toULongLong();
                    if (k >= shared.size()) {
                        error = "shared string index out of range";
                        return false;
                    }
                    text = shared[k];
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else {
            // Just the two text types are accepted. A cell without a type attribute ends here as
            // well, with an empty type in the message.
            error = "cell of type '" + type.toStdString() + "' where text was written";
            return false;
        }
        // A cell without text is put as well, so it still counts towards the length of its row.
        put(rows, row, column, std::move(text));
    }
    // The sheet is checked for well-formedness in the same pass that reads its cells.
    if (xml.hasError()) {
        error = xmlError(xml, std::string(kSheet));
        return false;
    }
    return true;
}

bool readXml2003(const std::string& path, Rows& rows, std::string& error)
{
    std::string bytes;
    // The reader runs only if slurp succeeded; when the file cannot be read, `rows` is left as it
    // was. The path serves as the name in messages.
    return slurp(path, bytes, error) && readXml2003Bytes(bytes, path, rows, error);
}

bool readCsv(const std::string& path, Rows& rows, std::string& error)
{
    std::string bytes;
    return slurp(path, bytes, error) && readCsvBytes(bytes, rows, error);
}

bool readXlsx(const std::string& path, Rows& rows, std::string& error)
{
    std::string bytes;
    return slurp(path, bytes, error) && readXlsxBytes(bytes, rows, error);
}

} // namespace patchsheet::fuzzing

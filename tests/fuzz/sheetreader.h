#pragma once

// Small readers of the files the workbook writers produce, written from the
// formats rather than from the writers, so the fuzz targets can check that what
// was written reads back. Each returns false with `error` set when the file is
// not what its format promises.

#include "rows.h"

#include <string>
#include <string_view>

namespace patchsheet::fuzzing {

using testing::Rows;
using testing::trimmed;

// XML Spreadsheet 2003: the Data texts of the first Worksheet, honouring ss:Index.
bool readXml2003(const std::string& path, Rows& rows, std::string& error);

// RFC 4180 CSV after a UTF-8 byte order mark, CRLF record ends; texts as stored.
bool readCsv(const std::string& path, Rows& rows, std::string& error);

// .xlsx: a valid zip whose members all inflate to their recorded CRC and whose
// .xml and .rels members are well-formed XML; then the cells of the first
// sheet, with Office's _xHHHH_ escapes decoded.
bool readXlsx(const std::string& path, Rows& rows, std::string& error);

// The same from a file's bytes, already read; `name` names the file in messages.
bool readXml2003Bytes(std::string_view bytes, const std::string& name, Rows& rows,
                      std::string& error);
bool readCsvBytes(std::string_view bytes, Rows& rows, std::string& error);
bool readXlsxBytes(std::string_view bytes, Rows& rows, std::string& error);

} // namespace patchsheet::fuzzing

#pragma once

#include <string_view>

namespace patchsheet::sheetfile {

// The file formats a workbook is saved in, chosen by the file name's extension.
enum class FileFormat {
    Xlsx,    // every name not listed below
    Xml2003, // ".xml": XML Spreadsheet 2003
    Csv,     // ".csv": UTF-8, standard quoting
};

FileFormat formatForPath(std::string_view path);

// The format as the user knows it: "Excel workbook", "XML Spreadsheet 2003", "CSV".
std::string_view formatName(FileFormat format);
// The extension a name takes for the format, without the dot: "xlsx", "xml", "csv".
std::string_view formatExtension(FileFormat format);

} // namespace patchsheet::sheetfile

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

} // namespace patchsheet::sheetfile

/*
 * Maps a path's extension to a save format, and a format to its display name and extension; an
 * unrecognised extension becomes Xlsx.
 */
#include "sheetfile/fileformat.h"

#include "sheetfile/textcodec.h"

#include <filesystem>

namespace patchsheet::sheetfile {

FileFormat formatForPath(std::string_view path)
{
    // Just the last extension counts: a.xml.csv is Csv, while a file named .csv has no extension
    // at all and so is Xlsx.
    const std::string extension = lowerAscii(std::filesystem::path(path).extension().string());
    if (extension == ".xml")
        return FileFormat::Xml2003;
    if (extension == ".csv")
        return FileFormat::Csv;
    return FileFormat::Xlsx;
}

std::string_view formatName(FileFormat format)
{
    switch (format) {
    case FileFormat::Xml2003:
        return "XML Spreadsheet 2003";
    case FileFormat::Csv:
        return "CSV";
    case FileFormat::Xlsx:
        break;
    }
    return "Excel workbook";
}

std::string_view formatExtension(FileFormat format)
{
    switch (format) {
    case FileFormat::Xml2003:
        return "xml";
    case FileFormat::Csv:
        return "csv";
    case FileFormat::Xlsx:
        break;
    }
    return "xlsx";
}

} // namespace patchsheet::sheetfile

/*
 * Maps a path's last extension, lower-cased, to a save format.
 */
#include "sheetfile/fileformat.h"

#include "sheetfile/textcodec.h"

#include <filesystem>

namespace patchsheet::sheetfile {

FileFormat formatForPath(std::string_view path)
{
    // A name that is just ".csv" has no extension here, so it gives Xlsx.
    const std::string extension = lowerAscii(std::filesystem::path(path).extension().string());
    if (extension == ".xml")
        return FileFormat::Xml2003;
    if (extension == ".csv")
        return FileFormat::Csv;
    return FileFormat::Xlsx;
}

} // namespace patchsheet::sheetfile

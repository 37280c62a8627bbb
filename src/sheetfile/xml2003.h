#pragma once

#include "sheetfile/sheetwriter.h"

#include <memory>
#include <span>
#include <string>

namespace patchsheet::sheetfile {

class OutputFile;

// Writes the workbook as XML Spreadsheet 2003, one <Worksheet> per sheet.
// `headerRow`: row 1 of each sheet is bold, frozen above the rest.
bool writeXml2003(const RowSource& sheets, const std::string& path, std::string& error,
                  Progress& progress = noProgress(), bool headerRow = false);

// The same document written a listing at a time: each add() writes its
// sheets at once, front to back; finish() ends the document.
class Xml2003Stream {
public:
    // `headerStyle`: the document holds the bold style header rows take.
    Xml2003Stream(const std::string& path, bool headerStyle);
    ~Xml2003Stream();
    Xml2003Stream(const Xml2003Stream&) = delete;
    Xml2003Stream& operator=(const Xml2003Stream&) = delete;

    // False once a write has failed; finish() tells why.
    bool add(const RowSource& sheets, const WriteOptions& options);
    bool finish(std::string& error);

private:
    std::unique_ptr<OutputFile> m_file;
};

} // namespace patchsheet::sheetfile

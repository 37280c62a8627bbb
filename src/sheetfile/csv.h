#pragma once

#include "sheetfile/sheetwriter.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace patchsheet::sheetfile {

// Writes the rows of every sheet, in order, one after the other, as CSV;
// `plain`: without the byte order mark, the CR of each line end and the
// apostrophe in front of a formula's first character.
bool writeCsv(const RowSource& sheets, const std::string& path, std::string& error,
              Progress& progress = noProgress(), bool plain = false);

class OutputFile;

// The same file written a listing at a time, each line `columns` fields.
class CsvStream {
public:
    CsvStream(const std::string& path, std::int64_t columns, bool plain = false);
    ~CsvStream();
    CsvStream(const CsvStream&) = delete;
    CsvStream& operator=(const CsvStream&) = delete;

    // False once a write has failed; finish() tells why.
    bool add(const RowSource& sheets, Progress& progress = noProgress());
    bool finish(std::string& error);

private:
    std::unique_ptr<OutputFile> m_file;
    std::int64_t m_columns = 0;
    bool m_plain = false;
};

} // namespace patchsheet::sheetfile

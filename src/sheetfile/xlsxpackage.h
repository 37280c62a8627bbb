#pragma once

#include "sheetfile/sheetwriter.h"
#include "sheetfile/sheetxml.h"
#include "sheetfile/xlsxparts.h"
#include "sheetfile/zipcontainer.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace patchsheet::sheetfile {

// Writes the workbook as a zip package of our own: each sheet's XML is made
// in ranges of rows (pieces, as every writer cuts them), and each range is
// made and deflated by one thread, a few rows at a time, on every core the
// process may use. Every write is checked as it happens, so the file needs no
// reading back. `extents` holds extentOf() of each sheet. A sheet whose XML
// may pass 4 GiB, or a package that does, is written with ZIP64 where it
// needs it (`limits`: where that begins).
bool writeXlsxPackage(const RowSource& sheets, std::span<const SheetExtent> extents,
                      const std::string& path, const WriteOptions& options, std::string& error,
                      const ZipLimits& limits = {});

// A workbook written a listing at a time: each add() writes its sheets'
// parts at once, so that their rows may be let go before the next; finish()
// writes the sheets that stand first on the tabs (a summary made last) and
// the index parts, which a zip may hold in any order.
class XlsxStream {
public:
    explicit XlsxStream(const std::string& path, const ZipLimits& limits = {});
    ~XlsxStream();
    XlsxStream(const XlsxStream&) = delete;
    XlsxStream& operator=(const XlsxStream&) = delete;

    bool add(const RowSource& sheets, const WriteOptions& options, std::string& error);
    bool finish(const RowSource& front, const WriteOptions& options, std::string& error);

private:
    bool appendSheets(const RowSource& sheets, const WriteOptions& options, bool front,
                      std::string& error);

    std::unique_ptr<OutputFile> m_file;
    std::unique_ptr<ZipContainer> m_zip;
    std::vector<WorkbookTab> m_tabs;
    std::size_t m_parts = 0;
};

} // namespace patchsheet::sheetfile

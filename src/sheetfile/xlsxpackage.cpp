#include "xlsxpackage.h"

#include "deflate.h"
#include "outputfile.h"
#include "xlsxparts.h"
#include "zipcontainer.h"

#include <algorithm>
#include <vector>

namespace patchsheet::sheetfile {
namespace {

// Writes one sheet's part, its XML deflated a batch of blocks at a time.
bool writeSheetPart(ZipContainer& zip, std::size_t number, const NamedSheet& sheet,
                    const SheetExtent& extent, std::string& error)
{
    zip.beginPart(sheetPartName(number));
    SheetXml xml(sheet.cells, extent, number == 1);
    std::vector<DeflateBlock> batch(deflateThreads());
    std::string window; // the last 32 KB of sheet XML deflated so far
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool ok = true;
    while (ok && !xml.done()) {
        std::size_t filled = 0;
        while (filled < batch.size() && !xml.done()) {
            if (!xml.next(batch[filled].text, error))
                return false;
            ++filled;
        }
        deflateBatch(batch, filled, window, xml.done());
        for (std::size_t i = 0; i < filled; ++i) {
            ok = ok && batch[i].ok;
            zip.appendPacked(batch[i].packed);
            crc = combineCrc(crc, batch[i].crc, batch[i].text.size());
            size += batch[i].text.size();
        }
        const std::string& last = batch[filled - 1].text;
        window.assign(last, last.size() - std::min(last.size(), kDeflateWindow), kDeflateWindow);
    }
    if (!ok) {
        error = "the sheet could not be compressed";
        return false;
    }
    zip.endPart(crc, size);
    return true;
}

} // namespace

bool writeXlsxPackage(std::span<const NamedSheet> sheets, std::span<const SheetExtent> extents,
                      const std::string& path, std::string& error)
{
    OutputFile file(path);
    ZipContainer zip(file);
    const bool parts =
        zip.addPart("[Content_Types].xml", contentTypesPart(sheets.size())) &&
        zip.addPart("_rels/.rels", packageRelationshipsPart()) &&
        zip.addPart("xl/workbook.xml", workbookPart(sheets)) &&
        zip.addPart("xl/_rels/workbook.xml.rels", workbookRelationshipsPart(sheets.size())) &&
        zip.addPart("xl/styles.xml", stylesPart());
    if (!parts) {
        error = "the sheet could not be compressed";
        return false;
    }
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (!writeSheetPart(zip, i + 1, sheets[i], extents[i], error))
            return false;
    if (!zip.finish()) {
        error = "the workbook grew past the 4 GB a plain .xlsx package can hold";
        return false;
    }
    return file.close(error);
}

} // namespace patchsheet::sheetfile

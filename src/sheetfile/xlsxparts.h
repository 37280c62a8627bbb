#pragma once

#include "sheetfile/sheetwriter.h"

#include <span>
#include <string>
#include <string_view>

// The small parts of an .xlsx package around its sheets, as libxlsxwriter
// writes them for a workbook of text cells.
namespace patchsheet::sheetfile {

inline constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The part name of sheet `number`, counted from 1: "xl/worksheets/sheet1.xml".
std::string sheetPartName(std::size_t number);

std::string contentTypesPart(std::size_t sheets);
std::string packageRelationshipsPart();
std::string workbookPart(const RowSource& sheets);
// A tab of a workbook whose tabs stand in another order than its sheet parts.
struct WorkbookTab {
    std::string name;
    std::size_t part = 1; // the number of its sheet part
    std::string filter;   // the range its autofilter covers ("A1:B9"), or empty
};
std::string workbookPart(std::span<const WorkbookTab> tabs);
std::string workbookRelationshipsPart(std::size_t sheets);
std::string stylesPart();
// With a second cell format, bold, for header rows (s="1").
std::string stylesPart(bool boldHeader);
// No string is shared (every cell holds its own), but the part is there:
// ExcelJS's streaming reader parks the sheets of a workbook without one in
// files, and then at times reads only the first.
std::string sharedStringsPart();

} // namespace patchsheet::sheetfile

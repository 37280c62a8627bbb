#include "sheetfile/xlsxparts.h"

#include "sheetfile/textcodec.h"

namespace patchsheet::sheetfile {
namespace {

constexpr std::string_view kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";

std::string relationships(std::string_view items)
{
    std::string s(kXmlHead);
    s.append("<Relationships xmlns=\"").append(kPackageRelationships).append("\">");
    s.append(items).append("</Relationships>");
    return s;
}

std::string relationship(std::size_t id, std::string_view type, std::string_view target)
{
    std::string s = "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"";
    s.append(kRelationshipsNamespace).append("/").append(type);
    s.append("\" Target=\"").append(target).append("\"/>");
    return s;
}

} // namespace

std::string sheetPartName(std::size_t number)
{
    return "xl/worksheets/sheet" + std::to_string(number) + ".xml";
}

std::string contentTypesPart(std::size_t sheets)
{
    std::string s(kXmlHead);
    s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (std::size_t i = 1; i <= sheets; ++i)
        s += "<Override PartName=\"/" + sheetPartName(i) +
             "\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    s += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
         "</Types>";
    return s;
}

std::string packageRelationshipsPart()
{
    return relationships(relationship(1, "officeDocument", "xl/workbook.xml"));
}

std::string workbookPart(const RowSource& sheets)
{
    std::string s(kXmlHead);
    s.append("<workbook xmlns=\"").append(kMainNamespace);
    s.append("\" xmlns:r=\"").append(kRelationshipsNamespace);
    s += "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    for (std::size_t i = 0; i < sheets.sheetCount(); ++i) {
        const std::string id = std::to_string(i + 1);
        s += "<sheet name=\"";
        appendXmlEscaped(s, sheets.sheetName(i), true);
        s += "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"/>";
    }
    s += "</sheets></workbook>";
    return s;
}

std::string workbookRelationshipsPart(std::size_t sheets)
{
    std::string items;
    for (std::size_t i = 1; i <= sheets; ++i)
        items += relationship(i, "worksheet", "worksheets/sheet" + std::to_string(i) + ".xml");
    items += relationship(sheets + 1, "styles", "styles.xml");
    items += relationship(sheets + 2, "sharedStrings", "sharedStrings.xml");
    return relationships(items);
}

std::string sharedStringsPart()
{
    std::string s(kXmlHead);
    s.append("<sst xmlns=\"").append(kMainNamespace).append("\" count=\"0\" uniqueCount=\"0\"/>");
    return s;
}

std::string stylesPart()
{
    std::string s(kXmlHead);
    s.append("<styleSheet xmlns=\"").append(kMainNamespace).append("\">");
    s += "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
         "</font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\">"
         "<border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
         "fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\">"
         "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
    return s;
}

} // namespace patchsheet::sheetfile

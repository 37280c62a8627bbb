/*
 * Builds the XML of an .xlsx package's index parts as strings: content types, relationships,
 * workbook, styles and an empty string table. The functions share no state but must agree on
 * numbering: sheet part n is sheetn.xml, relationship rIdn and the r:id of its tab. A caller
 * therefore has to pass the same sheet count to the content types and the workbook relationships,
 * and tabs whose part numbers lie within it.
 */
#include "sheetfile/xlsxparts.h"

#include "sheetfile/textcodec.h"

#include <vector>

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

// `type` is the last segment of the relationship's URI. It and `target` go in unescaped, so
// neither may hold markup characters.
std::string relationship(std::size_t id, std::string_view type, std::string_view target)
{
    std::string s = "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"";
    s.append(kRelationshipsNamespace).append("/").append(type);
    s.append("\" Target=\"").append(target).append("\"/>");
    return s;
}

// "A1:B9" as "$A$1:$B$9".
std::string absoluteRange(std::string_view range)
{
    std::string out;
    bool letters = false;
    for (const char c : range) {
        // A dollar goes before the first letter of a run and before the character that ends it:
        // "AB12" gives "$AB$12". Lowercase letters do not count as column letters.
        const bool letter = c >= 'A' && c <= 'Z';
        if (letter && !letters)
            out += '$';
        // The colon test matters for a range of whole columns, where a colon follows a letter:
        // "A:B" gives "$A:$B".
        if (!letter && letters && c != ':')
            out += '$';
        out += c;
        letters = letter;
    }
    return out;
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
    // Part names here begin with a slash, while sheetPartName() gives the zip entry's name without
    // one.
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
    std::vector<WorkbookTab> tabs;
    // Tabs stand in the order of their parts and have no filter, so no defined name is written.
    for (std::size_t i = 0; i < sheets.sheetCount(); ++i)
        tabs.push_back({std::string(sheets.sheetName(i)), i + 1, {}});
    return workbookPart(tabs);
}

std::string workbookPart(std::span<const WorkbookTab> tabs)
{
    std::string s(kXmlHead);
    s.append("<workbook xmlns=\"").append(kMainNamespace);
    s.append("\" xmlns:r=\"").append(kRelationshipsNamespace);
    s += "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    for (const WorkbookTab& tab : tabs) {
        // The part number, not the tab's position, picks the sheet: a tab of part 3 standing first
        // gets rId3 and so opens sheet3.xml. Two tabs with one part would repeat a sheetId.
        const std::string id = std::to_string(tab.part);
        s += "<sheet name=\"";
        appendXmlEscaped(s, tab.name, true);
        s += "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"/>";
    }
    s += "</sheets>";
    // Excel keeps a sheet's autofilter range under this hidden name as well.
    std::string names;
    // localSheetId is the tab's position counted from 0, unlike the ids above: part 3 on the first
    // tab has localSheetId 0.
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].filter.empty())
            continue;
        names += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + std::to_string(i) +
                 "\" hidden=\"1\">";
        // The name is quoted for the formula first, an apostrophe doubled, and the whole then
        // escaped as XML: the sheet It's with filter A1:B9 gives 'It''s'!$A$1:$B$9.
        std::string quoted = "'";
        for (const char c : tabs[i].name)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        quoted += "'!" + absoluteRange(tabs[i].filter);
        appendXmlEscaped(names, quoted, false);
        names += "</definedName>";
    }
    if (!names.empty())
        s += "<definedNames>" + names + "</definedNames>";
    s += "</workbook>";
    return s;
}

std::string workbookRelationshipsPart(std::size_t sheets)
{
    std::string items;
    for (std::size_t i = 1; i <= sheets; ++i)
        items += relationship(i, "worksheet", "worksheets/sheet" + std::to_string(i) + ".xml");
    // The ids after the sheets' own: with 3 sheets, styles is rId4 and sharedStrings rId5. Targets
    // are relative to the xl folder.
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
    return stylesPart(false);
}

// Fonts and cell formats are referred to by position, so the bold font must stay second (fontId 1)
// and its format second (s="1"). Each count attribute must match the entries written after it.
std::string stylesPart(bool boldHeader)
{
    std::string s(kXmlHead);
    s.append("<styleSheet xmlns=\"").append(kMainNamespace).append("\">");
    s += boldHeader ? "<fonts count=\"2\">" : "<fonts count=\"1\">";
    s += "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
    if (boldHeader)
        s += "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
    // Excel reserves the first two fills for none and gray125, so both stand here though the
    // formats use fill 0.
    s += "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\">"
         "<border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs>";
    s += boldHeader ? "<cellXfs count=\"2\">" : "<cellXfs count=\"1\">";
    s += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    if (boldHeader)
        s += "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
             "applyFont=\"1\"/>";
    s += "</cellXfs><cellStyles count=\"1\">"
         "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
    return s;
}

} // namespace patchsheet::sheetfile

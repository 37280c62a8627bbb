#include "form1.h"

#include "export.h"
#include "module1.h"
#include "reducer.h"

#include <QCloseEvent>
#include <QPushButton>
#include <algorithm>
#include <new>
#include <vector>

namespace patchsheet {
namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, int top)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(48, top, 97, 33);
    return button;
}

std::string counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "a, b and c"
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

std::string describeCase(const ReduceCase& c)
{
    std::string s = "Line " + std::to_string(c.line) + ": ";
    switch (c.kind) {
    case ReduceCase::Kind::LeftOut:
        s += "patch element left out: it has " + counted(c.values, "value", "values") +
             ", and an entry needs at least 4";
        break;
    case ReduceCase::Kind::FourValues:
        s += "entry made from only 4 values: its bulletin is the fourth value";
        break;
    case ReduceCase::Kind::ExtraValues:
        s += "patch element with " + std::to_string(c.values) +
             " values: those past the fifth were ignored";
        break;
    case ReduceCase::Kind::FiveValues:
        s += "patch element with its five values";
        break;
    }
    if (c.openQuoteLine == c.line)
        s += "; a quote is left open, and was ended at the end of the line";
    else if (c.openQuoteLine != 0)
        s += "; a quote is left open on line " + std::to_string(c.openQuoteLine) +
             ", and was ended at the end of that line";
    if (c.cutOff)
        s += "; the listing ends inside it, before its closing \"/>\"";
    return s + ".";
}

// The Parse report: a summary in the text, every case by its line in the details.
struct Report {
    std::string text;
    std::string details;
};

Report describe(const ReduceReport& r, const TextNotes& notes)
{
    const ReduceCase* last = r.cutOff ? &*r.cutOff : nullptr;
    const bool lastLeftOut = last && last->kind == ReduceCase::Kind::LeftOut;
    std::vector<std::string> sentences;
    if (lastLeftOut)
        sentences.push_back("The listing ends in an incomplete patch element, which was left out.");
    else if (last)
        sentences.push_back("The listing ends inside its last patch element, before its closing "
                            "\"/>\"; its entry was made from the values it holds.");
    if (r.noPatchElement)
        sentences.push_back("No patch element (\"<Patch\") was found, so this may not be a patch "
                            "listing; its text was read as one run of values, five to an entry.");
    sentences.push_back(counted(r.added, "entry was", "entries were") + " added.");

    // The last element, when cut off, has been told already.
    const auto minusLast = [&](std::size_t n, ReduceCase::Kind kind) {
        return last && last->kind == kind ? n - 1 : n;
    };
    const std::size_t leftOut = minusLast(r.leftOut, ReduceCase::Kind::LeftOut);
    const std::size_t four = minusLast(r.fourValues, ReduceCase::Kind::FourValues);
    const std::size_t extra = minusLast(r.extraValues, ReduceCase::Kind::ExtraValues);
    if (leftOut + four + extra > 0) {
        std::vector<std::string> kinds;
        if (leftOut > 0)
            kinds.push_back(std::to_string(leftOut) + (leftOut == 1 ? " was" : " were") +
                            " left out (fewer than four values)");
        if (four > 0)
            kinds.push_back(std::to_string(four) + (four == 1 ? " was" : " were") +
                            " paired from only four values (the fourth stands as the bulletin)");
        if (extra > 0)
            kinds.push_back(std::to_string(extra) + " had" +
                            " values past the fifth, which were ignored");
        sentences.push_back("Of " + counted(r.elements, "patch element", "patch elements") + ", " +
                            std::to_string(leftOut + four + extra) +
                            " did not have the five values each should have: " + joined(kinds) +
                            ".");
    }
    if (r.openQuotes > 0)
        sentences.push_back("In " + counted(r.openQuotes, "patch element", "patch elements") +
                            " a quote was left open; it was ended at the end of its line.");
    if (r.headerCount && *r.headerCount != r.elements)
        sentences.push_back("The header gives a count of " + std::to_string(*r.headerCount) +
                            " patch elements, but " + std::to_string(r.elements) +
                            (r.elements == 1 ? " was" : " were") + " found.");
    if (notes.windows1252LineCount > 0)
        sentences.push_back("On " + counted(notes.windows1252LineCount, "line", "lines") +
                            ", bytes that are not UTF-8 were read as Windows-1252 characters.");

    Report out;
    for (const std::string& s : sentences)
        out.text += (out.text.empty() ? "" : " ") + s;

    // Every case by its line, in the order of the listing, the first thousand.
    std::vector<std::string> lines;
    if (r.noPatchElement)
        lines.push_back("No patch element (\"<Patch\") was found in the text.");
    if (r.headerCount && *r.headerCount != r.elements)
        lines.push_back("Header: count=\"" + std::to_string(*r.headerCount) + "\", but " +
                        counted(r.elements, "patch element was", "patch elements were") +
                        " found.");
    const std::size_t limit = ReduceReport::kListedCases;
    std::size_t listed = 0;
    auto c = r.cases.begin();
    auto w = notes.windows1252Lines.begin();
    while (listed < limit && (c != r.cases.end() || w != notes.windows1252Lines.end())) {
        if (w == notes.windows1252Lines.end() || (c != r.cases.end() && c->line <= *w)) {
            lines.push_back(describeCase(*c++));
        } else {
            lines.push_back("Line " + std::to_string(*w++) +
                            ": bytes that are not UTF-8 were read as Windows-1252.");
        }
        ++listed;
    }
    const std::size_t total = r.caseCount + notes.windows1252LineCount;
    if (total > listed)
        lines.push_back(counted(total - listed, "further case is", "further cases are") +
                        " not listed.");
    for (const std::string& l : lines)
        out.details += (out.details.empty() ? "" : "\n") + l;
    return out;
}

} // namespace

Form1::Form1(std::unique_ptr<FileDialog> dialog, Prompts& prompts,
             spreadsheet::ApplicationFactory createApplication, QWidget* parent)
    : QWidget(parent), cdlg(std::move(dialog)), m_prompts(prompts),
      m_createApplication(std::move(createApplication))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Parse XML File"));
    resize(193, 143);

    Command2 = makeButton(this, "Command2", "LoadText", 16);
    Command4 = makeButton(this, "Command4", "Parse", 56);
    Command1 = makeButton(this, "Command1", "Export to Excel", 96);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command4);
    Command1->setFocus();

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);

    Form1_Load();
}

Form1::~Form1()
{
    // A window destroyed without being closed still lets the application go.
    Form1_QueryUnload();
}

void Form1::Form1_Load()
{
    xlApp = spreadsheet::startLink(m_createApplication);
}

void Form1::Form1_QueryUnload()
{
    spreadsheet::endLink(xlApp, xlBook, cdlg->FileName());
}

void Form1::closeEvent(QCloseEvent* event)
{
    Form1_QueryUnload();
    event->accept(); // the close is never cancelled
}

void Form1::Command2_Click()
{
    cdlg->ShowOpen();
    TextNotes notes;
    std::string text = ReadTextFile(cdlg->FileName(), m_prompts, &notes);
    Text1 = std::move(text);
    m_textNotes = std::move(notes);
}

void Form1::Command4_Click()
{
    ReducePatchStates(Text1);
}

void Form1::ReducePatchStates(std::string_view text)
{
    const std::size_t before = List1.size();
    ReduceReport result;
    try {
        result = reducePatchStates(text, List1);
    } catch (const std::bad_alloc&) {
        List1.truncate(before);
        m_prompts.message(Prompts::Icon::Stop, "Parse",
                          "There is not enough memory left to reduce this listing, so Parse "
                          "stopped. The entries are as they were before it (" +
                              counted(before, "entry", "entries") + ").");
        return;
    }
    if (result.regular() && m_textNotes.windows1252LineCount == 0)
        return;
    const Report report = describe(result, m_textNotes);
    m_prompts.message(Prompts::Icon::Warning, "Parse", report.text, report.details);
}

void Form1::Command1_Click()
{
    if (!xlApp) {
        m_prompts.message(Prompts::Icon::Stop, "Export to Excel",
                          "No spreadsheet application is running, so nothing can be exported.");
        return;
    }
    const spreadsheet::ExportResult result = spreadsheet::exportEntries(*xlApp, xlBook, List1);
    if (result.noWorkbook) {
        m_prompts.message(Prompts::Icon::Stop, "Export to Excel",
                          "The spreadsheet application could not create a new workbook.");
    } else if (result.noSheet) {
        m_prompts.message(Prompts::Icon::Stop, "Export to Excel",
                          "The new workbook has no sheet named \"Sheet1\" any longer. " +
                              std::to_string(result.written) + " of " +
                              std::to_string(List1.size()) + " entries were written.");
    } else if (result.notWritten > 0) {
        m_prompts.message(Prompts::Icon::Warning, "Export to Excel",
                          "The sheet ends at row " +
                              std::to_string(spreadsheet::Worksheet::kMaxRows) + ", so the last " +
                              std::to_string(result.notWritten) + " entries were not written.");
    }
}

} // namespace patchsheet

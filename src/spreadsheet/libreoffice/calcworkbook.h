#pragma once

#include "common/progress.h"
#include "common/prompts.h"
#include "sheetfile/cellstore.h"
#include "spreadsheet/automation.h"
#include "spreadsheet/libreoffice/calcsheets.h"
#include "spreadsheet/libreoffice/officesession.h"
#include "spreadsheet/saveflow.h"

#include <atomic>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <memory>
#include <string>
#include <vector>

namespace patchsheet::spreadsheet {

// A Calc document made by Workbooks' Add. The user may close it, or end the
// whole office, at any moment: every call then finds it gone and does no harm.
class SaveProgress;

class CalcWorkbook : public Workbook {
public:
    CalcWorkbook(Prompts& prompts, Progress& progress, std::shared_ptr<OfficeSession> session,
                 const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document,
                 std::string name);
    ~CalcWorkbook() override;

    std::string Name() const override { return m_name; }
    spreadsheet::Sheets& Sheets() override { return m_sheets; }
    bool isOpen() const override;
    bool isLost() const override;

    bool flush() { return m_sheets.flush(); }
    // Brings the document's window into view with its menu bar and toolbars, or hides it.
    void show(bool visible);
    bool modified();
    // Closes the document without saving and without asking.
    void discard();

protected:
    CloseResult close(bool saveChanges, const std::string& filename, Replacing replacing) override;

private:
    struct SheetCells {
        std::string name;
        sheetfile::CellStore cells;
    };
    // The cells of every sheet as Calc holds them now, in m_cells, and
    // m_taken listing them for the writers; false when Calc is gone.
    bool takeCells();
    void dropCells();
    bool store(const std::string& path, FileFormat format, bool mend, std::string& error);
    bool writeThroughBuiltinWriter(const std::string& path, FileFormat format, bool mend,
                                   std::string& error);

    Prompts& m_prompts;
    Progress& m_progress;
    std::shared_ptr<OfficeSession> m_session;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    std::string m_name;
    CalcSheets m_sheets;
    std::vector<SheetCells> m_cells; // taken for a save, checked, then written as taken
    bool m_cellsHoldEscapes = false; // a text of m_cells reads as an escaped character
    std::vector<sheetfile::NamedSheet> m_taken;
    SaveProgress* m_save = nullptr; // while a close saves: its one bar
    // Set by the office, on its own thread, when the document goes.
    std::shared_ptr<std::atomic<bool>> m_closedInOffice = std::make_shared<std::atomic<bool>>();
    bool m_closed = false;
};

} // namespace patchsheet::spreadsheet

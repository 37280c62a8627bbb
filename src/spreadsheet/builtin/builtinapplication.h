#pragma once

#include "common/progress.h"
#include "common/prompts.h"
#include "spreadsheet/automation.h"
#include "spreadsheet/builtin/builtinworkbooks.h"

#include <memory>

namespace patchsheet::spreadsheet {

class SpreadsheetWindow;

// The spreadsheet application built into patchsheet: needs no other program.
// Its workbooks, and a window that shows them while the application is visible.
class BuiltinApplication : public Application {
public:
    // Saves tell `progress` how far they are.
    explicit BuiltinApplication(Prompts& prompts, Progress& progress = noProgress());
    ~BuiltinApplication() override;
    BuiltinApplication(const BuiltinApplication&) = delete;
    BuiltinApplication& operator=(const BuiltinApplication&) = delete;

    void setVisible(bool visible) override;
    // False also after the user closed the window, as that only hides it.
    bool Visible() const override;
    spreadsheet::Workbooks& Workbooks() override { return m_workbooks; }
    // Offers to save each workbook with unsaved changes, closes all, and
    // takes the window away.
    EndResult quit(bool force) override;

    // The window, once the application was first shown; null before.
    SpreadsheetWindow* window() const { return m_window.get(); }

private:
    Prompts& m_prompts;
    BuiltinWorkbooks m_workbooks;
    std::unique_ptr<SpreadsheetWindow> m_window;
    bool m_quit = false;
};

std::shared_ptr<Application> makeBuiltinApplication(Prompts& prompts,
                                                    Progress& progress = noProgress());

} // namespace patchsheet::spreadsheet

#pragma once

#include "common/progress.h"
#include "common/prompts.h"
#include "spreadsheet/automation.h"
#include "spreadsheet/libreoffice/calcentry.h"
#include "spreadsheet/libreoffice/calcworkbook.h"
#include "spreadsheet/libreoffice/officesession.h"

#include <memory>
#include <string>
#include <vector>

namespace patchsheet::spreadsheet {

// LibreOffice Calc as the spreadsheet application: an office of our own,
// started when the application is made and ended by Quit. An office the user
// ended meanwhile is started afresh by the next Add.
class CalcApplication : public Application, private spreadsheet::Workbooks {
public:
    CalcApplication(Prompts& prompts, Progress& progress, CalcOptions options);
    ~CalcApplication() override;

    // Starts the office; false with `error` when it does not answer in time.
    bool start(std::string& error);

    void setVisible(bool visible) override;
    bool Visible() const override { return m_visible; }
    spreadsheet::Workbooks& Workbooks() override { return *this; }
    EndResult quit(bool force) override;

    // The office's process group, while one runs.
    pid_t processGroup() const;

private:
    std::shared_ptr<Workbook> Add() override;
    std::size_t Count() const override;

    std::vector<std::shared_ptr<CalcWorkbook>> openBooks() const;
    void end();

    Prompts& m_prompts;
    Progress& m_progress;
    CalcOptions m_options;
    std::shared_ptr<OfficeSession> m_session;
    std::vector<std::shared_ptr<CalcWorkbook>> m_books;
    int m_added = 0;
    bool m_visible = false;
    bool m_quit = false;
};

} // namespace patchsheet::spreadsheet

#pragma once

#include "common/progress.h"
#include "common/prompts.h"
#include "spreadsheet/automation.h"
#include "spreadsheet/builtin/builtinworkbook.h"

#include <functional>
#include <memory>
#include <vector>

namespace patchsheet::spreadsheet {

// The open workbooks of the built-in application.
class BuiltinWorkbooks : public Workbooks {
public:
    using Listener = std::function<void(const std::shared_ptr<BuiltinWorkbook>&)>;

    BuiltinWorkbooks(Prompts& prompts, Progress& progress)
        : m_prompts(prompts), m_progress(progress)
    {}
    ~BuiltinWorkbooks() override;
    BuiltinWorkbooks(const BuiltinWorkbooks&) = delete;
    BuiltinWorkbooks& operator=(const BuiltinWorkbooks&) = delete;

    // Book1, Book2, …: a name is never given twice, as in spreadsheet applications.
    std::shared_ptr<Workbook> Add() override;
    std::size_t Count() const override { return m_open.size(); }

    const std::vector<std::shared_ptr<BuiltinWorkbook>>& open() const { return m_open; }
    // Told of every workbook added and closed, so a window can show them.
    void setListeners(Listener added, Listener closed);
    // After Quit: no new workbooks.
    void refuseNew() { m_refusing = true; }

    // Called by a workbook that closes.
    void remove(BuiltinWorkbook& book);

private:
    Prompts& m_prompts;
    Progress& m_progress;
    std::vector<std::shared_ptr<BuiltinWorkbook>> m_open;
    int m_made = 0;
    bool m_refusing = false;
    Listener m_added;
    Listener m_closed;
};

} // namespace patchsheet::spreadsheet

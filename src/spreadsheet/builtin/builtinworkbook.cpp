/*
 * Tells unsaved work by comparing a count of changes with the count kept at the last successful
 * save, so no copy of the cells is needed. Saving and closing both go through the shared save
 * flow, and a closed workbook no longer counts as changed.
 */
#include "spreadsheet/builtin/builtinworkbook.h"

#include "spreadsheet/saveflow.h"

#include <utility>

namespace patchsheet::spreadsheet {

BuiltinWorkbook::BuiltinWorkbook(std::string name, Prompts& prompts, Progress& progress,
                                 ClosedListener closed)
    : m_name(std::move(name)), m_prompts(prompts), m_progress(progress), m_closed(std::move(closed))
{}

std::uint64_t BuiltinWorkbook::revision() const
{
    // A sheet added but still empty has to count as a change too.
    std::uint64_t sum = m_sheets.added();
    for (const auto& sheet : m_sheets.all())
        sum += sheet->revision();
    return sum;
}

bool BuiltinWorkbook::hasUnsavedChanges() const
{
    return m_open && revision() != m_savedRevision;
}

SaveResult BuiltinWorkbook::save(const std::string& filename, Replacing replacing)
{
    // The cells as they are at the save: the window shows them read-only, so
    // nothing changes them between the check and the write.
    const WorkbookSaver saver = sheetFileSaver(m_sheets, m_progress);
    SaveResult saved = saveWorkbook(m_prompts, m_name, filename, saver, replacing);
    // Without a path nothing was saved, so the changes still count as unsaved.
    if (saved.path)
        m_savedRevision = revision();
    return saved;
}

CloseResult BuiltinWorkbook::close(bool saveChanges, const std::string& filename,
                                   Replacing replacing)
{
    CloseResult result;
    if (!m_open)
        return result;
    if (saveChanges) {
        result = closeResultOf(save(filename, replacing));
        // A cancelled save leaves the workbook open with its listener in place, so close can be
        // called again.
        if (result.cancelled)
            return result;
    }
    m_open = false;
    // Taken out of the member before the call, so the listener runs at most once and stays alive
    // while the owner lets the workbook go.
    if (const ClosedListener closed = std::exchange(m_closed, nullptr))
        closed(*this);
    return result;
}

void BuiltinWorkbook::detach()
{
    m_closed = nullptr;
    m_open = false;
}

} // namespace patchsheet::spreadsheet

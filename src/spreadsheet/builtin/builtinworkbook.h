#pragma once

#include "common/progress.h"
#include "common/prompts.h"
#include "spreadsheet/automation.h"
#include "spreadsheet/builtin/builtinsheets.h"
#include "spreadsheet/saveflow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace patchsheet::spreadsheet {

// A workbook of the built-in application: its name (Book1, Book2, …) and its sheets.
class BuiltinWorkbook : public Workbook {
public:
    // Told once, when the workbook closes, so its owner can let it go.
    using ClosedListener = std::function<void(BuiltinWorkbook&)>;

    BuiltinWorkbook(std::string name, Prompts& prompts, Progress& progress, ClosedListener closed);

    std::string Name() const override { return m_name; }
    spreadsheet::Sheets& Sheets() override { return m_sheets; }

    bool isOpen() const override { return m_open; }

    // True when a cell changed since the workbook was made or last saved.
    bool hasUnsavedChanges() const;
    // Saves under `filename` through the shared save flow (questions included).
    SaveResult save(const std::string& filename, Replacing replacing = Replacing::File);
    BuiltinSheets& sheets() { return m_sheets; }

    // The application is gone: the workbook closes without a word.
    void detach();

protected:
    CloseResult close(bool saveChanges, const std::string& filename, Replacing replacing) override;

private:
    std::uint64_t revision() const;

    std::string m_name;
    Prompts& m_prompts;
    Progress& m_progress;
    ClosedListener m_closed;
    BuiltinSheets m_sheets;
    std::uint64_t m_savedRevision = 0;
    bool m_open = true;
};

} // namespace patchsheet::spreadsheet

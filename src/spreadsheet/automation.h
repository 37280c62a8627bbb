#pragma once

// The object model of a spreadsheet application, as far as patchsheet drives
// it: the application, its workbooks, a workbook's sheets, a sheet's cells.
// Each spreadsheet application (the built-in one, LibreOffice Calc) implements
// these classes; the link and the export use nothing else.
//
// Objects are held through std::shared_ptr: `xlApp` and `xlBook` are counted
// references that may hold no object.

#include "sheetfile/sheetlayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace patchsheet::spreadsheet {

class Worksheet;

// Cells(row, column) of a sheet; rows and columns count from 1.
class Cell {
public:
    Cell(Worksheet& sheet, std::int64_t row, std::int64_t column)
        : m_sheet(sheet), m_row(row), m_column(column)
    {}
    // Sets the cell's value to `text`, kept as text.
    void setValue(std::string_view text) const;
    std::string Value() const;

private:
    Worksheet& m_sheet;
    std::int64_t m_row;
    std::int64_t m_column;
};

class Worksheet {
public:
    // The last row and column a sheet has, as in current spreadsheet applications.
    static constexpr std::int64_t kMaxRows = sheetfile::kMaxRows;
    static constexpr std::int64_t kMaxColumns = sheetfile::kMaxColumns;

    virtual ~Worksheet() = default;
    virtual std::string Name() const = 0;
    Cell Cells(std::int64_t row, std::int64_t column) { return Cell(*this, row, column); }

    // What Cell's Value reads and writes. Positions outside the sheet are ignored.
    virtual void setCellText(std::int64_t row, std::int64_t column, std::string_view text) = 0;
    virtual std::string cellText(std::int64_t row, std::int64_t column) const = 0;
    // A block of rows at once: rows firstRow, firstRow + 1, … in columns 1 …
    // `columns` get `texts`, row by row, as setCellText would give them one by
    // one. `keeper` keeps the texts' characters alive and unchanged for as
    // long as it lives: a sheet may hold on to it and refer to them instead
    // of copying them. False when the sheet can no longer take them (its
    // application has lost it).
    virtual bool setRows(std::int64_t firstRow, std::int64_t columns,
                         std::span<const std::string_view> texts,
                         const std::shared_ptr<const void>& keeper) = 0;

    // The bulk call in two halves, for a sheet that lays its rows out itself:
    // the blocks are laid out on many threads at once, then put in, one
    // after the other, on the application's thread.
    class RowBlock {
    public:
        virtual ~RowBlock() = default;
    };
    // Whether layOutRows makes blocks; when not, the sheet takes only texts.
    virtual bool laysOutRows() const { return false; }
    // The texts of a block's rows `row` … `row + count − 1` (counted from 0),
    // the block's columns a row, into `out`.
    using RowTexts =
        std::function<void(std::int64_t row, std::int64_t count, std::string_view* out)>;
    // What setRows(firstRow, columns, texts, keeper) would keep of `rows`
    // rows of texts, asked for a few hundred rows at a time, for this sheet or
    // another of its workbook. Changes nothing, so several threads may call it
    // at once while no sheet changes.
    virtual std::unique_ptr<RowBlock>
    layOutRows(std::int64_t /*firstRow*/, std::int64_t /*columns*/, std::int64_t /*rows*/,
               const RowTexts& /*texts*/, const std::shared_ptr<const void>& /*keeper*/) const
    {
        return nullptr;
    }
    // Puts in a block of layOutRows, as setRows would its texts. False when
    // the sheet can no longer take it.
    virtual bool putRows(std::unique_ptr<RowBlock> /*block*/) { return false; }
};

class Sheets {
public:
    virtual ~Sheets() = default;
    // The sheet named `name`, or nothing when the workbook has none of that name.
    virtual std::shared_ptr<Worksheet> Item(std::string_view name) = 0;
    // A new, empty sheet named `name`, after the last one; nothing when the
    // workbook already has a sheet of that name or cannot take another.
    virtual std::shared_ptr<Worksheet> Add(std::string_view name) = 0;
    virtual std::size_t Count() const = 0;
};

struct CloseResult {
    bool saved = false;     // false: not saved (asked not to, or the user cancelled)
    std::string path;       // where it was saved
    bool lost = false;      // the application went away before the workbook was saved
    bool cancelled = false; // the user cancelled the save: the workbook stays open
};

// What ending the application, or the link to it, came to.
enum class EndResult {
    Ended,   // everything the user agreed to save was saved
    Unsaved, // ended, though something the user agreed to save was not saved
    PutOff,  // the user cancelled a save: what is still unsaved stays open
};

// What the file a save may replace is to the user, which its question names:
// any file, or the listing the window loaded.
enum class Replacing { File, Listing };

class Workbook {
public:
    virtual ~Workbook() = default;
    virtual std::string Name() const = 0;
    virtual spreadsheet::Sheets& Sheets() = 0;
    // Closes the workbook, first saving it under `filename` when `saveChanges`.
    // Asking before a file is replaced, and what to do when the name is empty
    // or the write fails, is the application's business, as it is in any
    // spreadsheet application. A save the user cancels leaves it open.
    CloseResult Close(bool saveChanges, const std::string& filename,
                      Replacing replacing = Replacing::File)
    {
        return close(saveChanges, filename, replacing);
    }
    virtual bool isOpen() const = 0;
    // True when the application ended (killed, crashed) with the workbook still
    // open in it, so its cells are gone.
    virtual bool isLost() const { return false; }

protected:
    virtual CloseResult close(bool saveChanges, const std::string& filename,
                              Replacing replacing) = 0;
};

class Workbooks {
public:
    virtual ~Workbooks() = default;
    // A new, empty workbook holding a sheet named "Sheet1".
    virtual std::shared_ptr<Workbook> Add() = 0;
    // How many workbooks are open.
    virtual std::size_t Count() const = 0;
};

class Application {
public:
    virtual ~Application() = default;
    virtual void setVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    virtual spreadsheet::Workbooks& Workbooks() = 0;
    // Shuts the application down, first offering to save, one by one, the
    // workbooks that hold unsaved changes. A save the user cancels puts the
    // quit off, those not yet saved staying open; with `force` (the desktop
    // session ends) nothing puts it off, and they are lost.
    EndResult Quit(bool force = false) { return quit(force); }

protected:
    virtual EndResult quit(bool force) = 0;
};

inline void Cell::setValue(std::string_view text) const
{
    m_sheet.setCellText(m_row, m_column, text);
}

inline std::string Cell::Value() const
{
    return m_sheet.cellText(m_row, m_column);
}

} // namespace patchsheet::spreadsheet

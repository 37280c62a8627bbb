#pragma once

#include "spreadsheet/automation.h"

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/task/XStatusIndicator.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::spreadsheet {

// A sheet of a Calc document. A call across the bridge costs about a
// millisecond, so cell values wait here and go over in blocks (setDataArray)
// before anything reads the sheet, shows, saves or closes its document. A
// block of rows goes over as it comes, in calls of a few thousand rows.
class CalcWorksheet : public Worksheet {
public:
    CalcWorksheet(const css::uno::Reference<css::frame::XModel>& document,
                  const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, std::string name);
    ~CalcWorksheet() override;

    std::string Name() const override;
    void setCellText(std::int64_t row, std::int64_t column, std::string_view text) override;
    bool setRows(std::int64_t firstRow, std::int64_t columns,
                 std::span<const std::string_view> texts,
                 const std::shared_ptr<const void>& keeper) override;
    std::string cellText(std::int64_t row, std::int64_t column) const override;

    // Hands every waiting value to Calc; false when the sheet is gone.
    bool flush() const;

private:
    struct PendingCell {
        std::int64_t row;
        std::int64_t column;
        std::string text;
    };
    void showProgress(bool more) const;
    // The last values go over, and the progress ends, once the program is idle again.
    void flushWhenIdle();
    // Rows firstRow … of `width` cells each, from column firstColumn on, the
    // texts row by row; text(k) gives the k-th.
    template <class Text>
    void writeBlock(std::int64_t firstRow, std::int64_t firstColumn, std::int64_t width,
                    std::int64_t height, Text text) const;

    css::uno::Reference<css::frame::XModel> m_document;
    css::uno::Reference<css::sheet::XSpreadsheet> m_sheet;
    std::string m_name;
    mutable std::vector<PendingCell> m_pending;
    mutable bool m_flushPosted = false;
    // Rows of a long export are counted in Calc's status bar while they go over.
    mutable css::uno::Reference<css::task::XStatusIndicator> m_progress;
    mutable std::size_t m_cellsSent = 0;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0); // guards the posted flush
};

} // namespace patchsheet::spreadsheet

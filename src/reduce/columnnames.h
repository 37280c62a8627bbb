#pragma once

// The name of each column's attribute, from the first patch element that has
// it, for a header above the columns.

#include "reduce/reducer.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::reduction {

class ColumnNames {
public:
    // `columns`: those read by columns, or null for pieces 1 and 4.
    explicit ColumnNames(const std::vector<Column>* columns);

    std::size_t size() const { return m_columns.size(); }

    // An element's attribute names, in the order of its values: each column
    // not yet named in `out` takes its own. False when no later element's
    // names are wanted: pieces 1 and 4 need none once both are named.
    bool note(const std::vector<std::string_view>& names, std::vector<std::string>& out);

private:
    const std::vector<Column>& m_columns;
    bool m_pairs; // pieces 1 and 4, not columns asked for
    std::size_t m_left;
};

} // namespace patchsheet::reduction

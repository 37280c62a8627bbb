#pragma once

#include <string>
#include <vector>

namespace patchsheet::testing {

// A sheet's texts, row by row; an empty text is an empty cell.
using Rows = std::vector<std::vector<std::string>>;

// `rows` with trailing empty cells and rows left out, as readers give them.
inline Rows trimmed(Rows rows)
{
    for (auto& row : rows)
        while (!row.empty() && row.back().empty())
            row.pop_back();
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

} // namespace patchsheet::testing

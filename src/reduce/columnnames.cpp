/*
 * Names each column from the attribute names of successive elements, keeping the first name found
 * and counting down the columns still unnamed.
 */
#include "reduce/columnnames.h"

#include <algorithm>

namespace patchsheet::reduction {
namespace {

const std::vector<Column> kPairColumns{{1, {}}, {4, {}}};

} // namespace

// m_columns is a reference, so columns passed in must outlive this object.
ColumnNames::ColumnNames(const std::vector<Column>* columns)
    : m_columns(columns ? *columns : kPairColumns), m_pairs(columns == nullptr),
      m_left(m_columns.size())
{}

bool ColumnNames::note(const std::vector<std::string_view>& names, std::vector<std::string>& out)
{
    for (std::size_t k = 0; k < m_columns.size() && m_left > 0; ++k) {
        if (!out[k].empty())
            continue;
        const Column& column = m_columns[k];
        // Positions count from 1: column 4 takes names[3]. Position 0 means the column is looked
        // up by name.
        if (column.position != 0 && column.position <= names.size() &&
            !names[column.position - 1].empty()) {
            out[k] = names[column.position - 1];
            --m_left;
        } else if (column.position == 0 &&
                   std::find(names.begin(), names.end(), column.name) != names.end()) {
            out[k] = column.name;
            --m_left;
        }
    }
    return !(m_pairs && m_left == 0);
}

} // namespace patchsheet::reduction

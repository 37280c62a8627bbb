#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace patchsheet {

// "1 entry", "3 entries": a count with its noun, as every message says it.
inline std::string counted(std::size_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + ' ' + std::string(n == 1 ? one : many);
}

} // namespace patchsheet

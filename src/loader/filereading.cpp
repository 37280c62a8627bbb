#include "loader/filereading.h"

#include <string>

namespace patchsheet {

std::string noMemoryDescription(std::uint64_t size)
{
    return "There is not enough memory to hold the file (" + std::to_string(size) + " bytes).";
}

} // namespace patchsheet

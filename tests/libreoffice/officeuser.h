#pragma once

#include <string>

namespace patchsheet::testing {

// Acts on a running office through its own pipe, as a user at the Calc
// window would. Each returns how many documents it found, or -1 when the
// office cannot be reached.
int closeEveryDocument(const std::string& pipe);
int countDocuments(const std::string& pipe);

} // namespace patchsheet::testing

#pragma once

#include <string>
#include <utility>
#include <vector>

namespace patchsheet::testing {

struct ReferenceResult {
    std::vector<std::pair<std::string, std::string>> entries;
    bool incomplete = false;
};

// The reduction done the plain way, one whole-text pass per fragment, to check
// the streaming reducer against.
ReferenceResult referenceReduce(std::string text);

} // namespace patchsheet::testing

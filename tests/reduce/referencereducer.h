#pragma once

#include "reduce/reducer.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace patchsheet::testing {

struct ReferenceResult {
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t elements = 0;
    std::optional<std::size_t> headerCount;
    bool noPatchElement = false;
    std::vector<ReduceCase> cases; // every one, not only the first thousand
};

// The reduction done the plain way, one whole-text pass per fragment over each
// element on its own, to check the streaming reducer against.
ReferenceResult referenceReduce(std::string text);

} // namespace patchsheet::testing

#pragma once

#include "reduce/reducer.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace patchsheet {

// A case as a test failure shows it.
inline void PrintTo(const ReduceCase& c, std::ostream* os)
{
    *os << "{line " << c.line << ", kind " << static_cast<int>(c.kind) << ", values " << c.values
        << ", open quote line " << c.openQuoteLine << (c.cutOff ? ", cut off" : "")
        << (c.tagOpen ? ", tag open" : "") << (c.unquoted ? ", unquoted" : "") << ", construct "
        << static_cast<int>(c.construct) << (c.name.empty() ? "" : ", \"" + c.name + "\"") << "}";
}

} // namespace patchsheet

namespace patchsheet::testing {

struct ReferenceResult {
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t elements = 0;
    std::optional<std::string> headerCount;
    bool headerStart = false;
    bool noPatchElement = false;
    bool notAListing = false;
    std::vector<ReduceCase> cases; // every one, not only the first thousand
};

// The reduction done the plain way: the text classified character by
// character into tags, values, unread constructs and text first, then each
// element's runs stripped one whole pass per fragment, to check the streaming
// reducer against.
ReferenceResult referenceReduce(std::string text);

} // namespace patchsheet::testing

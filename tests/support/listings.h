#pragma once

#include <string>
#include <string_view>

// Patch-state listings as the program gets them: the <BMSSpecialImport>
// wrapper, the <PTMPatchStates> header, one <Patch … /> element a line, CRLF.
namespace patchsheet::testing {

// One patch element of patch number `i`: its name (first attribute) and its
// bulletin (fourth), with a guid and a guid_bulletin between them.
std::string patchElement(std::string_view name, int i, std::string_view bulletin);
// `elements` inside the wrapper and the header, whose count is the number of
// patch elements in `elements`, so that Parse has nothing to report.
std::string listingAround(std::string_view elements);
// A listing of `count` elements numbered from `first`: Q<i>_WXP, bulletin MS<i>.
std::string listing(int first, int count);

} // namespace patchsheet::testing

// The pass that hears the attributes' names, with the scalar kernel's stops, in a unit of its own
// (pass.h).

#include "reduce/tagpass.h"
#include "reduce/textpass.h"
#include "reduce/valuepass.h"

namespace patchsheet::reduction {

RangeResult scalarNamesPass(const PassInput& in)
{
    return runPass<ScalarStops, true>(in);
}

} // namespace patchsheet::reduction

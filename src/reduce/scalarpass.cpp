// The default pass with the scalar kernel's stops, in a unit of its own (pass.h).

#include "reduce/tagpass.h"
#include "reduce/textpass.h"
#include "reduce/valuepass.h"

namespace patchsheet::reduction {

RangeResult scalarPass(const PassInput& in)
{
    return runPass<ScalarStops, false>(in);
}

} // namespace patchsheet::reduction

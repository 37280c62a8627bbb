// The pass that hears the attributes' names, with the SSE2 kernel's stops, in a unit of its own
// (pass.h).

#include "reduce/tagpass.h"
#include "reduce/textpass.h"
#include "reduce/valuepass.h"

namespace patchsheet::reduction {

#if defined(__SSE2__)
RangeResult sse2NamesPass(const PassInput& in)
{
    return runPass<Sse2Stops, true>(in);
}
#endif

} // namespace patchsheet::reduction

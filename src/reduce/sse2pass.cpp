// The default pass with the SSE2 kernel's stops, in a unit of its own (pass.h).

#include "reduce/tagpass.h"
#include "reduce/textpass.h"
#include "reduce/valuepass.h"

namespace patchsheet::reduction {

#if defined(__SSE2__)
RangeResult sse2Pass(const PassInput& in)
{
    return runPass<Sse2Stops, false>(in);
}
#endif

} // namespace patchsheet::reduction

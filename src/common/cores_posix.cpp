/*
 * Counts the cores that the process's affinity mask allows, taking one when the mask cannot be
 * read.
 */
#include "common/parallel.h"

#include <algorithm>
#include <sched.h>

namespace patchsheet {

unsigned usableCores(unsigned most)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // A `most` of 0 is raised to 1, since clamp needs its upper bound no lower than its lower.
    return std::clamp(n > 0 ? static_cast<unsigned>(n) : 1u, 1u, std::max(most, 1u));
}

} // namespace patchsheet

/*
 * Holds the process-wide list of applications in a function-local static, so a RegisterApplication
 * in any source file can append to it during static initialization.
 */
#include "applications.h"

namespace patchsheet::testing {

std::vector<NamedApplication>& registeredApplications()
{
    static std::vector<NamedApplication> applications; // filled before main(), read after
    return applications;
}

RegisterApplication::RegisterApplication(std::string name, MakeApplication make,
                                         LineBreaks lineBreaks)
{
    registeredApplications().push_back({std::move(name), std::move(make), lineBreaks});
}

} // namespace patchsheet::testing

// A Calc module left from another version of patchsheet: it gives that
// version (or, built without PATCHSHEET_OTHER_VERSION, none at all, as a
// module from before the version check).

#include "spreadsheet/libreoffice/calcentry.h"

#include <cstdlib>

#ifdef PATCHSHEET_OTHER_VERSION
extern "C" __attribute__((visibility("default"))) const char* patchsheet_calc_version()
{
    return PATCHSHEET_OTHER_VERSION;
}
#endif

// Its types may not be the program's, so the program must never call it.
extern "C" __attribute__((visibility("default"))) void
patchsheet_start_calc(patchsheet::Prompts&, patchsheet::Progress&,
                      const patchsheet::spreadsheet::CalcOptions&,
                      std::shared_ptr<patchsheet::spreadsheet::Application>&, std::string&)
{
    std::abort();
}

#include "factory.h"

#include "builtinapplication.h"

namespace patchsheet::spreadsheet {

ApplicationFactory defaultApplicationFactory(Prompts& prompts)
{
    return [&prompts] { return makeBuiltinApplication(prompts); };
}

} // namespace patchsheet::spreadsheet

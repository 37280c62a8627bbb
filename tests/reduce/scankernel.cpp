// The reducer's suites run once per scan kernel (PATCHSHEET_SCAN, set by the
// test's registration): under a kernel this processor lacks, every test is
// skipped with that reason, before the reducer would stop the program.

#include "reduce/scan.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace patchsheet::reduction {
namespace {

class ScanKernelHere : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* forced = std::getenv("PATCHSHEET_SCAN");
        if (forced == nullptr)
            return;
        const auto kernel = scanKernelNamed(forced);
        if (kernel && !runsHere(*kernel))
            GTEST_SKIP() << "PATCHSHEET_SCAN=" << forced
                         << ": variant skipped: this processor lacks that scan kernel (it has "
                         << kernelsHere() << ")";
    }
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScanKernelHere);

} // namespace
} // namespace patchsheet::reduction

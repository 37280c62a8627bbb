#pragma once

#include <chrono>
#include <string>
#include <vector>

// Another program run to its end, started with fork and execve. QProcess
// starts its children with a vfork-like clone that ThreadSanitizer does not
// see, so between threaded steps it would report races that are not there.
namespace patchsheet::testing {

struct ProgramRun {
    bool finished = false; // it ended by itself within the time given
    int status = -1;       // its exit status, or -1 when it did not exit
    std::string out, err;
    std::string why; // why it did not finish, when it did not
};

// Runs `args` (args[0] a full path), its standard input empty, and waits up to
// `timeout`; a program still running then is killed.
ProgramRun runProgram(const std::vector<std::string>& args,
                      std::chrono::milliseconds timeout = std::chrono::minutes(5));

} // namespace patchsheet::testing

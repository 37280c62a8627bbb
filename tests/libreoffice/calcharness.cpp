/*
 * Loads the Calc module at run time, starts offices through it, and finds those offices again by
 * scanning /proc. The pipe name prefix ties the steps together: uniquePrefix makes it, startCalc
 * hands it to the office, and officeProcesses searches command lines for it. The group, pipe name
 * and watchdog functions build on that search. The process id inside the prefix lets the watchdog
 * pick out the offices of this run.
 */
#include "calcharness.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace patchsheet::testing {
namespace {

namespace fs = std::filesystem;

// Every office a test starts has a name beginning with this.
constexpr const char* kTestPrefix = "patchsheet-test";

spreadsheet::StartCalc module(std::string& why)
{
#ifdef PATCHSHEET_CALC_MODULE
    // The handle is static and never closed, so the start function and the code behind a running
    // application stay mapped until the program exits. RTLD_NOW makes an unresolved symbol fail
    // here rather than in the middle of a test.
    static void* handle = ::dlopen(PATCHSHEET_CALC_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        why = std::string("the LibreOffice Calc module does not load: ") + ::dlerror();
        return nullptr;
    }
    return reinterpret_cast<spreadsheet::StartCalc>(::dlsym(handle, spreadsheet::kStartCalcSymbol));
#else
    why = "the LibreOffice SDK was not found when patchsheet was built";
    return nullptr;
#endif
}

std::string commandLine(const fs::path& proc)
{
    // A process that ends while it is read fails the read (libstdc++ throws
    // then); it has no command line left to match.
    try {
        std::ifstream in(proc / "cmdline", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::replace(text.begin(), text.end(), '\0', ' ');
        return text;
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// Offices of this test program only: others may run in parallel.
std::string ownPrefix()
{
    // The closing dash ends the process id: without it, the prefix of process 12 would also match
    // the offices of process 123.
    return std::string(kTestPrefix) + "-" + std::to_string(::getpid()) + "-";
}

} // namespace

std::string calcUnavailable()
{
    if (::access("/usr/lib/libreoffice/program/soffice", X_OK) != 0)
        return "LibreOffice is not installed";
    if (::access("/usr/lib/libreoffice/program/libsclo.so", R_OK) != 0)
        return "LibreOffice Calc is not installed";
    std::string why;
    module(why);
    return why;
}

std::shared_ptr<spreadsheet::Application> startCalc(Prompts& prompts, const std::string& prefix,
                                                    std::string& error, Progress& progress)
{
    spreadsheet::CalcOptions options;
    options.headless = true;
    options.startSeconds = 60; // a loaded CI machine starts the office slowly
    options.pipePrefix = prefix;
    return startCalc(prompts, options, error, progress);
}

std::shared_ptr<spreadsheet::Application> startCalc(Prompts& prompts,
                                                    const spreadsheet::CalcOptions& options,
                                                    std::string& error, Progress& progress)
{
    const spreadsheet::StartCalc start = module(error);
    if (start == nullptr)
        return nullptr;
    std::shared_ptr<spreadsheet::Application> application;
    // The result comes back through `application`, which begins as null, so a start that never
    // sets it hands null to the caller.
    start(prompts, progress, options, application, error);
    return application;
}

std::string uniquePrefix(const std::string& test)
{
    // Atomic, so threads asking at once still get different numbers. In process 4242 a first call
    // with "application" gives "patchsheet-test-4242-application-1".
    static std::atomic<int> counter{0};
    std::string name = test;
    // Replacing punctuation also keeps ';' out of the name, which officePipe takes as its end.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '-';
    return ownPrefix() + name + "-" + std::to_string(++counter);
}

std::vector<pid_t> officeProcesses(const std::string& prefix)
{
    std::vector<pid_t> found;
    // With an error code, a /proc that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        if (pid == ::getpid())
            continue;
        if (commandLine(entry.path()).find("pipe,name=" + prefix) != std::string::npos)
            found.push_back(pid);
    }
    // soffice.bin shares its group with the process we spawned.
    const std::vector<pid_t> groups = [&] {
        // getpgid gives -1 for a process that has ended since the first pass; leaving it out keeps
        // the second pass from matching other vanished processes, whose group also reads as -1.
        std::vector<pid_t> g;
        for (pid_t pid : found)
            if (const pid_t group = ::getpgid(pid); group > 0)
                g.push_back(group);
        return g;
    }();
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        if (std::find(groups.begin(), groups.end(), ::getpgid(pid)) != groups.end() &&
            std::find(found.begin(), found.end(), pid) == found.end())
            found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> officeGroups(const std::string& prefix)
{
    std::vector<pid_t> groups;
    // The caller may signal whole groups, so the test program's own group is left out: killing it
    // would end the test too. Several processes of one office yield their group once.
    for (pid_t pid : officeProcesses(prefix))
        if (const pid_t group = ::getpgid(pid);
            group > 0 && group != ::getpgrp() &&
            std::find(groups.begin(), groups.end(), group) == groups.end())
            groups.push_back(group);
    return groups;
}

std::string officePipe(const std::string& prefix)
{
    for (pid_t pid : officeProcesses(prefix)) {
        const std::string line = commandLine(fs::path("/proc") / std::to_string(pid));
        const std::size_t at = line.find("pipe,name=" + prefix);
        // A process found only through its group need not carry the pipe name.
        if (at == std::string::npos)
            continue;
        // 10 is the length of "pipe,name=", so the result begins with the prefix itself:
        // "pipe,name=ab-1x;urp" gives "ab-1x". Without a ';' substr runs to the end of the line.
        const std::size_t start = at + 10;
        return line.substr(start, line.find(';', start) - start);
    }
    return {};
}

void armWatchdog(int seconds)
{
    static std::once_flag once;
    // Only the first call sets the limit; later calls change nothing. The thread is detached, so a
    // program that finishes earlier does not wait for it.
    std::call_once(once, [seconds] {
        std::thread([seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            std::fprintf(stderr,
                         "watchdog: the LibreOffice tests took over %d seconds; ending them\n",
                         seconds);
            // A negative id signals the whole group, so the office's child processes in it end as
            // well.
            for (pid_t group : officeGroups(ownPrefix()))
                ::kill(-group, SIGKILL);
            // Leaves without running destructors or exit handlers, which could block on the test
            // that is stuck.
            std::_Exit(2);
        }).detach();
    });
}

} // namespace patchsheet::testing

/*
 * Forks and execs a program and gathers its standard output and error through two pipes. The
 * parent polls both until each reaches end of file or the deadline passes, then reaps the child
 * and turns its wait status into the result. Reading both together keeps a child from blocking on
 * one full pipe while the parent waits on the other.
 */
#include "program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace patchsheet::testing {

namespace {

// A pipe whose ends close when the process execs.
bool openPipe(int (&fds)[2])
{
    return ::pipe2(fds, O_CLOEXEC) == 0;
}

} // namespace

ProgramRun runProgram(const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    ProgramRun run;
    // Made before the fork: the child only redirects and execs.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int out[2], err[2];
    if (args.empty() || !openPipe(out)) {
        run.why = args.empty() ? "no program given" : std::strerror(errno);
        return run;
    }
    if (!openPipe(err)) {
        run.why = std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Descriptors made by dup2 do not carry O_CLOEXEC, so they outlive the exec while the
        // pipes' own ones close.
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), environ);
        // Reached only when execve failed: the caller sees a finished run with status 127 and this
        // text in err.
        static const char kCannot[] = "cannot execute ";
        [[maybe_unused]] ssize_t said = ::write(STDERR_FILENO, kCannot, sizeof kCannot - 1);
        said = ::write(STDERR_FILENO, argv[0], std::strlen(argv[0]));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        run.why = std::string("fork: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    // Pipes not yet at end of file, which comes only once every write end is closed, the parent's
    // own included.
    int open = 2;
    bool late = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // poll takes a negative timeout as no limit, so a passed deadline has to stop here.
        if (left.count() <= 0) {
            late = true;
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            late = ready == 0;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll ignores a negative descriptor, so a closed pipe stays out. A hang-up also sets
            // revents, and read then returns the 0 that ends the pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    if (late)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives finished and status 3; an end by signal 11 leaves status at -1 and
    // names the signal in why.
    if (late) {
        run.why = args[0] + " did not finish within " + std::to_string(timeout.count()) + " ms";
    } else if (WIFEXITED(status)) {
        run.finished = true;
        run.status = WEXITSTATUS(status);
    } else {
        run.why = args[0] + " ended by signal " + std::to_string(WTERMSIG(status));
    }
    return run;
}

} // namespace patchsheet::testing

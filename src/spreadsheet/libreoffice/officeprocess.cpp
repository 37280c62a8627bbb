#include "spreadsheet/libreoffice/officeprocess.h"

#include "common/system.h"
#include "sheetfile/systemtext.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace patchsheet::spreadsheet {
namespace {

// The argument vector posix_spawn takes, pointing into `args`.
std::vector<char*> argvOf(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// A file URL for a folder name made only of safe characters.
std::string fileUrl(const std::string& path)
{
    return "file://" + path;
}

// The office's "major.minor" version, from the ProductKey line of its
// bootstraprc ("ProductKey=LibreOffice 7.4"); empty when it cannot be read.
std::string officeVersion(const std::string& soffice)
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::weakly_canonical(soffice, ec);
    const std::filesystem::path rc =
        (ec ? std::filesystem::path(soffice) : program).parent_path() / "bootstraprc";
    std::ifstream in(rc);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("ProductKey="))
            continue;
        const std::string version = line.substr(line.find_last_of(' ') + 1);
        const bool plain =
            !version.empty() && version.find_first_not_of("0123456789.") == std::string::npos;
        return plain ? version : std::string();
    }
    return {};
}

// An office takes a profile not yet marked with its version (every new one)
// for one it has just been upgraded from: it draws a set of test images to
// choose its graphics path, about 0.6 s before it listens (headless) or at
// its first document. Marking the new profile with this version skips that;
// the office builds the rest of the profile as usual. Without the file the office
// only starts more slowly.
void seedProfile(const std::string& profile, const std::string& soffice)
{
    const std::string version = officeVersion(soffice);
    if (version.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directory(profile + "/user", ec);
    std::ofstream out(profile + "/user/registrymodifications.xcu");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
           "oor:op=\"fuse\"><value>"
        << version << "</value></prop></item>\n</oor:items>\n";
}

// Where the UNO runtime puts a named pipe's socket: /tmp, or /var/tmp when
// /tmp is not writable, under the user's id and the pipe's name.
std::vector<std::string> pipeSocketPaths(const std::string& pipeName)
{
    const std::string name = "/OSL_PIPE_" + std::to_string(::getuid()) + "_" + pipeName;
    return {"/tmp" + name, "/var/tmp" + name};
}

bool isPipeSocketPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = path.substr(0, slash);
    return slash != std::string_view::npos && (folder == "/tmp" || folder == "/var/tmp") &&
           path.substr(slash + 1).starts_with("OSL_PIPE_");
}

// The UNO pipes that the processes of `group` listen on: the inodes of the
// sockets they hold open, found by path in the kernel's table of Unix sockets.
std::vector<std::string> pipeSocketsOfGroup(pid_t group)
{
    std::vector<unsigned long> inodes;
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            ::getpgid(std::stoi(pid)) != group)
            continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
            if (!linkError && target.starts_with("socket:["))
                inodes.push_back(std::strtoul(target.c_str() + 8, nullptr, 10));
        }
    }
    // Each line: Num RefCount Protocol Flags Type St Inode [Path]
    std::vector<std::string> paths;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string skipped;
        unsigned long inode = 0;
        std::string path;
        for (int i = 0; i < 6; ++i)
            fields >> skipped;
        fields >> inode >> path;
        if (isPipeSocketPath(path) &&
            std::find(inodes.begin(), inodes.end(), inode) != inodes.end() &&
            std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

} // namespace

OfficeProcess::~OfficeProcess()
{
    stop(std::chrono::milliseconds(0));
}

bool OfficeProcess::start(const std::string& soffice, const std::string& pipePrefix, bool headless,
                          std::string& error)
{
    static std::atomic<int> counter{0};
    m_pipeName = pipePrefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);

    std::string folder = temporaryFolder() + "/" + m_pipeName + "-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        error = "no temporary folder could be made for its profile (" +
                sheetfile::errnoText(errno) + ")";
        return false;
    }
    m_profile = folder;
    seedProfile(m_profile, soffice);
    m_sockets = pipeSocketPaths(m_pipeName);

    std::vector<std::string> args = {
        soffice,
        "--invisible",
        "--nologo",
        "--norestore",
        "--nodefault",
        "--nolockcheck",
        "-env:UserInstallation=" + fileUrl(m_profile),
        "--accept=pipe,name=" + m_pipeName + ";urp;StarOffice.ComponentContext",
    };
    if (headless)
        args.insert(args.begin() + 1, "--headless");
    std::vector<char*> argv = argvOf(args);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own group, so that ending it reaches every process it starts.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    // A headless office shows nothing, so it needs none of the user's desktop
    // settings; the scratch files it would leave in the home folder go into
    // its own temporary folder instead.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        if (headless && (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
                         entry.starts_with("XDG_CACHE_HOME=")))
            continue;
        environment.emplace_back(entry);
    }
    if (headless) {
        environment.push_back("HOME=" + m_profile);
        environment.push_back("XDG_CONFIG_HOME=" + m_profile + "/config");
        environment.push_back("XDG_CACHE_HOME=" + m_profile + "/cache");
    }
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int rc = ::posix_spawn(&m_pid, soffice.c_str(), &files, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
        m_pid = -1;
        error = "\"" + soffice + "\" could not be started (" + sheetfile::errnoText(rc) + ")";
        std::error_code ec;
        std::filesystem::remove_all(m_profile, ec);
        m_profile.clear();
        return false;
    }
    m_reaped = false;
    startGuard();
    return true;
}

// The office outlives a program that is killed, since it runs in a group of
// its own. A small shell waits on a pipe from us: a program that ends without
// stopping the office closes the pipe, and the shell ends the office's group
// and removes its profile. A clean stop tells it "done" first.
void OfficeProcess::startGuard()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // The sockets known at its start are its arguments; each line before
    // "done" names another, to be removed with the profile ($0).
    const std::string script = "while read -r line; do [ \"$line\" = done ] && exit 0; "
                               "set -- \"$@\" \"$line\"; done; kill -9 -" +
                               std::to_string(m_pid) +
                               " 2>/dev/null; rm -rf -- \"$0\"; rm -f -- \"$@\"";
    std::vector<std::string> args = {"/bin/sh", "-c", script, m_profile};
    args.insert(args.end(), m_sockets.begin(), m_sockets.end());
    std::vector<char*> argv = argvOf(args);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, fds[0], 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Out of our group, so that a Ctrl+C meant for the program does not end it first.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t guard = -1;
    if (::posix_spawn(&guard, "/bin/sh", &files, &attr, argv.data(), environ) == 0) {
        m_guard = guard;
        m_guardPipe = fds[1];
    } else {
        ::close(fds[1]);
    }
    ::close(fds[0]);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
}

void OfficeProcess::noteSockets()
{
    if (m_pid <= 0 || !alive())
        return;
    for (std::string& path : pipeSocketsOfGroup(m_pid)) {
        if (std::find(m_sockets.begin(), m_sockets.end(), path) != m_sockets.end())
            continue;
        if (m_guardPipe >= 0) {
            const std::string line = path + "\n";
            [[maybe_unused]] const ssize_t written = ::write(m_guardPipe, line.data(), line.size());
        }
        m_sockets.push_back(std::move(path));
    }
}

// Only sockets: a name of ours that something else took since is left alone.
void OfficeProcess::removeSockets()
{
    for (const std::string& path : m_sockets) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            ::unlink(path.c_str());
    }
    m_sockets.clear();
}

void OfficeProcess::stopGuard()
{
    if (m_guardPipe >= 0) {
        const char done[] = "done\n";
        [[maybe_unused]] const ssize_t written = ::write(m_guardPipe, done, sizeof done - 1);
        ::close(m_guardPipe);
        m_guardPipe = -1;
    }
    if (m_guard > 0) {
        int status = 0;
        ::waitpid(m_guard, &status, 0);
        m_guard = -1;
    }
}

bool OfficeProcess::alive()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid || (r < 0 && errno == ECHILD))
        m_reaped = true;
    return !m_reaped;
}

bool OfficeProcess::pipeListed() const
{
    struct stat st {};
    for (const std::string& path : pipeSocketPaths(m_pipeName))
        if (::stat(path.c_str(), &st) == 0)
            return true;
    return false;
}

bool OfficeProcess::groupGone() const
{
    return ::kill(-m_pid, 0) != 0 && errno == ESRCH;
}

void OfficeProcess::stop(std::chrono::milliseconds grace)
{
    noteSockets();
    if (m_pid > 0) {
        using Clock = std::chrono::steady_clock;
        auto waitUntil = [this](Clock::time_point deadline) {
            for (;;) {
                const bool leaderGone = !alive();
                if (leaderGone && groupGone())
                    return true;
                if (Clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        if (!waitUntil(Clock::now() + grace)) {
            ::kill(-m_pid, SIGTERM);
            if (!waitUntil(Clock::now() + std::chrono::seconds(3))) {
                ::kill(-m_pid, SIGKILL);
                waitUntil(Clock::now() + std::chrono::seconds(3));
            }
        }
        m_pid = -1;
    }
    stopGuard();
    removeSockets();
    if (!m_profile.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_profile, ec);
        m_profile.clear();
    }
}

} // namespace patchsheet::spreadsheet

#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace patchsheet::spreadsheet {

// A LibreOffice process of our own: its own process group, its own fresh user
// profile in a temporary folder, its own pipe. Never a LibreOffice the user
// runs, so ending it cannot close the user's documents.
class OfficeProcess {
public:
    OfficeProcess() = default;
    ~OfficeProcess();
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // Spawns `soffice` listening on a new pipe; false with `error` when it cannot.
    bool start(const std::string& soffice, const std::string& pipePrefix, bool headless,
               std::string& error);
    // True while the process we spawned runs.
    bool alive();
    // True once the socket behind the office's pipe exists: it listens, or is
    // about to. Only a hint: the socket's place is the UNO runtime's choice.
    bool pipeListed() const;
    // Notes the UNO pipes the office listens on (ours and its own), which
    // outlive it as sockets in /tmp, so that stop() and the guard remove them.
    void noteSockets();
    // Waits up to `grace` for the process to end, then ends its whole group
    // and removes the profile and the office's sockets.
    void stop(std::chrono::milliseconds grace);

    const std::string& pipeName() const { return m_pipeName; }
    pid_t processGroup() const { return m_pid; }

private:
    bool groupGone() const;
    void startGuard();
    void stopGuard();
    void removeSockets();

    pid_t m_pid = -1;
    bool m_reaped = true;
    std::string m_profile;
    std::string m_pipeName;
    std::vector<std::string> m_sockets; // the office's pipes, left behind when it ends
    pid_t m_guard = -1;                 // ends the office should this program die first
    int m_guardPipe = -1;
};

} // namespace patchsheet::spreadsheet

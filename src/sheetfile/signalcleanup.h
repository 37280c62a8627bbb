#pragma once

#include <string>

namespace patchsheet::sheetfile {

// A named temporary file that SIGINT, SIGTERM or SIGHUP removes should one of
// them end the program while it exists; the signal then ends the program as
// it would have, so a shell loop stops on Ctrl-C. A signal the program
// ignores (nohup) stays ignored.
//
// A signal handler may only touch memory made ready before it runs, so the
// path is copied into a fixed table here, not at the signal. The handlers are
// installed with the first such file.
//
// On Windows Ctrl+C, Ctrl+Break, the console's closing, logoff and shutdown
// remove it (a file still open is removed once closed, so its writer must
// share deletion), then end the program as Windows' own handler would, with
// STATUS_CONTROL_C_EXIT; Ctrl+C the program ignores stays ignored.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::string& path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    int m_slot = -1; // -1: the table was full, or the path too long for it
};

// A folder this program made for one save, which another program (Calc) may
// fill with files of its own: removed whole, with whatever is in it, when
// this goes, and by the same signals should one of them come first.
class FolderRemovedWhole {
public:
    explicit FolderRemovedWhole(std::string path);
    ~FolderRemovedWhole();
    FolderRemovedWhole(const FolderRemovedWhole&) = delete;
    FolderRemovedWhole& operator=(const FolderRemovedWhole&) = delete;

private:
    std::string m_path;
    int m_slot = -1;
};

// While one lives, an interrupt's cleanup waits, so that a file on its way
// into its place is not removed halfway: on Windows, where the cleanup runs
// beside the other threads. On POSIX, where a rename is one step and the
// signal stops the thread it reaches, it does nothing.
class CleanupHeldOff {
public:
    CleanupHeldOff();
    // Out of line: on Windows it lets a waiting cleanup go on.
    ~CleanupHeldOff(); // NOLINT(performance-trivially-destructible)
    CleanupHeldOff(const CleanupHeldOff&) = delete;
    CleanupHeldOff& operator=(const CleanupHeldOff&) = delete;
};

} // namespace patchsheet::sheetfile

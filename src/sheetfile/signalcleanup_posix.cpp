#include "sheetfile/signalcleanup.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace patchsheet::sheetfile {
namespace {

// More than the converter's workers write at once on any machine it runs on.
constexpr int kSlots = 256;

enum SlotState : int { kFree, kFilling, kArmed };

struct Slot {
    std::atomic<int> state{kFree};
    bool folder = false; // removed whole, else unlinked
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

std::array<Slot, kSlots> g_slots;

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
// What each signal did before: the handler hands the signal back to it.
std::array<struct sigaction, kSignals.size()> g_previous;

// Empties the folder open at `dir`, and the folders in it to `depth` levels,
// with calls a signal handler may make: no memory is taken. Entries are
// removed while the folder is read, so it is read again until nothing goes.
void emptyFolder(int dir, int depth)
{
    alignas(dirent64) char buffer[2048];
    for (bool removed = true; removed;) {
        removed = false;
        if (::lseek(dir, 0, SEEK_SET) != 0)
            return;
        for (;;) {
            const ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                if (::unlinkat(dir, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if ((errno != EISDIR && errno != EPERM) || depth == 0)
                    continue;
                const int inner =
                    ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner >= 0) {
                    emptyFolder(inner, depth - 1);
                    ::close(inner);
                }
                removed = ::unlinkat(dir, name, AT_REMOVEDIR) == 0 || removed;
            }
        }
    }
}

void removeFolderWhole(const char* path)
{
    const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    // Another program still writing there may add a file after the folder was
    // emptied: emptied again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        emptyFolder(dir, 4);
        if (::rmdir(path) == 0 || errno != ENOTEMPTY)
            break;
    }
    ::close(dir);
}

void onSignal(int signal)
{
    const int saved = errno;
    for (Slot& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) != kArmed)
            continue;
        if (slot.folder)
            removeFolderWhole(slot.path);
        else
            ::unlink(slot.path);
    }
    // Raised again under what was there before (mostly the default action,
    // which ends the program by this signal). It is unblocked first so that it
    // acts at once: were it left pending until we return, the other threads
    // would go on meanwhile and might still put a new file in place. A second
    // copy of this code in a loaded module is reached that way too.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (kSignals[i] == signal)
            ::sigaction(signal, &g_previous[i], nullptr);
    sigset_t self;
    ::sigemptyset(&self);
    ::sigaddset(&self, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
    ::raise(signal);
    errno = saved;
}

void installHandlers()
{
    struct sigaction ours {};
    ours.sa_handler = onSignal;
    ::sigemptyset(&ours.sa_mask);
    for (const int signal : kSignals)
        ::sigaddset(&ours.sa_mask, signal); // one cleanup at a time
    ours.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0)
            continue;
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN)
            continue;
        g_previous[i] = current;
        ::sigaction(kSignals[i], &ours, nullptr);
    }
}

// The slot that now holds `path`; -1 when the table is full or the path too long.
int arm(const std::string& path, bool folder)
{
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_slots[i].state.compare_exchange_strong(expected, kFilling,
                                                     std::memory_order_acquire)) {
            g_slots[i].folder = folder;
            std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
            g_slots[i].state.store(kArmed, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void disarm(int slot)
{
    if (slot >= 0)
        g_slots[slot].state.store(kFree, std::memory_order_release);
}

} // namespace

RemovedOnSignal::RemovedOnSignal(const std::string& path) : m_slot(arm(path, false)) {}

RemovedOnSignal::~RemovedOnSignal()
{
    disarm(m_slot);
}

FolderRemovedWhole::FolderRemovedWhole(std::string path)
    : m_path(std::move(path)), m_slot(arm(m_path, true))
{}

FolderRemovedWhole::~FolderRemovedWhole()
{
    // Removed before the slot is let go, so that a signal between the two finds it gone.
    removeFolderWhole(m_path.c_str());
    disarm(m_slot);
}

CleanupHeldOff::CleanupHeldOff() = default;

CleanupHeldOff::~CleanupHeldOff() = default;

} // namespace patchsheet::sheetfile

#include "sheetfile/signalcleanup.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace patchsheet::sheetfile {
namespace {

// More than the converter's workers write at once on any machine it runs on.
constexpr int kSlots = 256;

enum SlotState : int { kFree, kFilling, kArmed };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

std::array<Slot, kSlots> g_slots;

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
// What each signal did before: the handler hands the signal back to it.
std::array<struct sigaction, kSignals.size()> g_previous;

void onSignal(int signal)
{
    const int saved = errno;
    for (Slot& slot : g_slots)
        if (slot.state.load(std::memory_order_acquire) == kArmed)
            ::unlink(slot.path);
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

} // namespace

RemovedOnSignal::RemovedOnSignal(const std::string& path)
{
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
    if (path.size() >= PATH_MAX)
        return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_slots[i].state.compare_exchange_strong(expected, kFilling,
                                                     std::memory_order_acquire)) {
            std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
            g_slots[i].state.store(kArmed, std::memory_order_release);
            m_slot = i;
            return;
        }
    }
}

RemovedOnSignal::~RemovedOnSignal()
{
    if (m_slot >= 0)
        g_slots[m_slot].state.store(kFree, std::memory_order_release);
}

} // namespace patchsheet::sheetfile

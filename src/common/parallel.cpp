/*
 * Hands out indices from one shared counter to the calling thread and a crew of started threads,
 * so a slow item holds up only the thread that took it. The first exception is kept under a mutex
 * and sets a stop flag, which the others read before taking another index. It is rethrown only
 * after the crew has been joined.
 */
#include "common/parallel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

namespace patchsheet {
namespace {

// The start failure a test asked for: which start from now, and how it fails.
std::mutex g_faultMutex;
std::size_t g_faultCountdown = 0;
StartFailure g_fault = StartFailure::None;

void failIfAsked()
{
    StartFailure fault = StartFailure::None;
    {
        const std::lock_guard lock(g_faultMutex);
        if (g_fault == StartFailure::None)
            return;
        // With a countdown of 2, two starts pass and bring it to 0; the third fails and disarms
        // the request.
        if (g_faultCountdown > 0) {
            --g_faultCountdown;
            return;
        }
        fault = std::exchange(g_fault, StartFailure::None);
    }
    if (fault == StartFailure::NoMemory)
        throw std::bad_alloc();
    throw std::system_error(EAGAIN, std::generic_category(), "no thread to be had");
}

} // namespace

void failThreadStart(std::size_t nth, StartFailure how)
{
    const std::lock_guard lock(g_faultMutex);
    g_faultCountdown = nth;
    g_fault = how;
}

namespace detail {

void Crew::start(std::size_t n, const std::function<void()>& body)
{
    m_threads.reserve(m_threads.size() + n);
    for (std::size_t t = 0; t < n; ++t) {
        {
            // Counted before the thread exists: a quick body could otherwise lower m_running past
            // 0, where it wraps.
            const std::lock_guard lock(m_mutex);
            ++m_running;
        }
        const auto notStarted = [&] {
            const std::lock_guard lock(m_mutex);
            --m_running;
        };
        try {
            failIfAsked();
            m_threads.emplace_back([this, &body] {
                body();
                const std::lock_guard lock(m_mutex);
                --m_running;
                m_ended.notify_all();
            });
        } catch (const std::system_error&) {
            notStarted();
            return; // no more threads to be had: those started do it all
        } catch (...) {
            notStarted();
            throw;
        }
    }
}

void Crew::wait(const std::function<void()>& tick)
{
    if (tick) {
        std::unique_lock lock(m_mutex);
        while (
            !m_ended.wait_for(lock, std::chrono::milliseconds(1), [&] { return m_running == 0; })) {
            // Unlocked during tick(), so that ending threads can take the mutex and lower
            // m_running.
            lock.unlock();
            tick();
            lock.lock();
        }
    }
    join();
}

void Crew::join()
{
    for (std::thread& t : m_threads)
        t.join();
    // Emptied so that a later wait() or the destructor finds nothing to join a second time.
    m_threads.clear();
}

void forEachIndex(std::size_t count, unsigned threads, const IndexWork& work,
                  const std::function<void()>& whileWaiting)
{
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    // Also the way for threads = 0: the caller does everything, and an exception leaves directly.
    if (wanted <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i, true);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::exception_ptr failure;
    const auto fail = [&] {
        const std::lock_guard lock(mutex);
        if (!failure)
            failure = std::current_exception();
        stop = true;
    };
    const auto run = [&](bool onCaller) {
        try {
            while (!stop.load(std::memory_order_relaxed)) {
                // No index is drawn twice; with count = 3, a thread that draws 3 or more is done.
                const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= count)
                    return;
                work(i, onCaller);
            }
        } catch (...) {
            fail();
        }
    };
    const std::function<void()> body = [&] { run(false); };
    Crew crew;
    try {
        crew.start(wanted - 1, body);
        run(true);
        if (crew.size() > 0)
            crew.wait(whileWaiting);
    } catch (...) {
        fail();
    }
    // Joins after a failure too: the threads use this function's locals, and once they have ended
    // `failure` can be read without the mutex.
    crew.wait();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace detail
} // namespace patchsheet

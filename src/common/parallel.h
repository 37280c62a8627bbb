#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Work spread over threads: the one place the program starts them. A thread the
// system cannot start (std::system_error) leaves its share to those that did
// start. Any other failure, in the work or in starting a thread (std::bad_alloc),
// stops the others and comes out on the calling thread once every thread has
// ended. Each function is called on one thread and returns when its work is done.
namespace patchsheet {

// The threads a step asks for, usableCores(cap), where more gain it nothing:
// The writers: one thread writes the file in order; past eight makers the pieces
// only wait for it, each holding its buffer.
inline constexpr unsigned kWriterThreads = 8;
// The read of a listing: the kernel's copy out of the page cache, which about
// three cores together keep up with; four parts, two a core, let none sit idle.
inline constexpr unsigned kReadThreads = 4;
// The reducer and the converter: independent ranges and listings, every core.
inline constexpr unsigned kEveryCore = std::numeric_limits<unsigned>::max();

// The cores this process may run on, at most `most`: its affinity mask, which a
// container, taskset or a batch system may make smaller than the machine. At least 1.
unsigned usableCores(unsigned most = kEveryCore);

namespace detail {

// Threads that each run one body, joined when the crew goes.
class Crew {
public:
    Crew() = default;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() { join(); }

    // Starts up to n threads running body(), which must not throw and must
    // outlive the crew. A start the system refuses ends the starting; any other
    // failure comes out, the threads started running on until told to stop.
    void start(std::size_t n, const std::function<void()>& body);
    std::size_t size() const { return m_threads.size(); }
    // Returns once every thread has ended, calling tick() (when given) about
    // every millisecond until then.
    void wait(const std::function<void()>& tick = {});

private:
    void join();

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::size_t m_running = 0;
};

using IndexWork = std::function<void(std::size_t index, bool onCaller)>;
void forEachIndex(std::size_t count, unsigned threads, const IndexWork& work,
                  const std::function<void()>& whileWaiting);

} // namespace detail

// Runs work(i), or work(i, onCaller), for every i below `count` on at most
// `threads` threads, this one among them (onCaller is true there), each taking
// the next index not yet taken. Once this thread's share is done,
// whileWaiting() (when given) is called on it about every millisecond until the
// others end. The first exception stops the threads from taking more indices.
template <class Work>
void forEachIndex(std::size_t count, unsigned threads, Work&& work,
                  const std::function<void()>& whileWaiting = {})
{
    if constexpr (std::is_invocable_v<Work&, std::size_t, bool>)
        detail::forEachIndex(count, threads, std::ref(work), whileWaiting);
    else
        detail::forEachIndex(
            count, threads, [&work](std::size_t i, bool) { work(i); }, whileWaiting);
}

// How makeInOrder shares its work.
struct InOrder {
    // Pieces per maker that may wait, made, for their turn to be put; each
    // holds its buffer for as long as the work lasts.
    std::size_t ahead = 4;
    // This thread makes pieces too while the next one to put is not ready
    // (threads - 1 are started); when false it only puts them, each as soon as
    // it and those before it are made, and `threads` are started.
    bool callerMakes = true;
};

namespace detail {

// What the threads of makeInOrder share. Piece i is made into slot
// i % slots.size(), once piece i - slots.size() has been put from it.
template <class Piece> struct Line {
    std::mutex mutex;
    std::condition_variable made;  // a piece is ready, or the work stops
    std::condition_variable freed; // a slot was put, or the work stops
    std::vector<Piece> slots;
    std::vector<char> ready; // per slot: holds its piece, made whole
    std::size_t next = 0;    // the next piece to take up
    std::size_t written = 0; // pieces put
    bool stop = false;
    std::exception_ptr failure; // the first

    void halt(std::exception_ptr error = nullptr)
    {
        {
            const std::lock_guard lock(mutex);
            stop = true;
            if (error && !failure)
                failure = std::move(error);
        }
        made.notify_all();
        freed.notify_all();
    }
};

} // namespace detail

// Makes `count` pieces on `threads` threads, a few ahead of the one put, and
// hands each to `put` on this thread, in order, as soon as it and those before
// it are made: a file is written while the rest of it is made.
// make(i, out) makes piece i into `out`, on any thread, beside other pieces;
// `out` holds an earlier piece (its buffer is reused), so it is cleared or
// overwritten. put(i, piece) returning false stops the work: no piece after it
// is put. An exception from either comes out here, once every thread has ended.
template <class Piece = std::string, class Make, class Put>
void makeInOrder(std::size_t count, unsigned threads, Make&& make, Put&& put, InOrder how = {})
{
    const std::size_t makers = std::min<std::size_t>(threads, count);
    if (makers <= 1) {
        Piece piece{};
        for (std::size_t i = 0; i < count; ++i) {
            make(i, piece);
            if (!put(i, piece))
                return;
        }
        return;
    }

    detail::Line<Piece> line;
    // Room for every maker to be a few pieces ahead of the put.
    const std::size_t depth = std::min(std::max<std::size_t>(how.ahead, 1) * makers, count);
    line.slots.resize(depth);
    line.ready.resize(depth);
    const std::function<void()> body = [&] {
        try {
            // Made in a piece of this thread's own: the slots lie side by side,
            // and every append to a string writes its length.
            Piece out{};
            for (;;) {
                std::size_t i = 0;
                {
                    std::unique_lock lock(line.mutex);
                    if (line.stop || line.next == count)
                        return;
                    i = line.next++;
                    line.freed.wait(lock, [&] { return line.stop || i < line.written + depth; });
                    if (line.stop)
                        return;
                }
                make(i, out);
                {
                    const std::lock_guard lock(line.mutex);
                    // The slot's old buffer is made into next.
                    std::swap(line.slots[i % depth], out);
                    line.ready[i % depth] = 1;
                }
                line.made.notify_all();
            }
        } catch (...) {
            line.halt(std::current_exception());
        }
    };
    detail::Crew crew;
    try {
        // With callerMakes, one thread fewer than makers: this one makes pieces
        // too, between its puts, so that no core is asked to run two threads.
        crew.start(how.callerMakes ? makers - 1 : makers, body);
    } catch (...) {
        line.halt();
        throw;
    }
    const bool callerMakes = how.callerMakes || crew.size() == 0;
    const auto mayMake = [&] {
        return callerMakes && line.next < count && line.next < line.written + depth;
    };
    try {
        Piece spare{};
        std::unique_lock lock(line.mutex);
        for (std::size_t i = 0; i < count && !line.stop;) {
            const std::size_t slot = i % depth;
            if (line.ready[slot]) {
                // The next piece in order is made: put it.
                lock.unlock();
                const bool more = put(i, line.slots[slot]);
                lock.lock();
                line.ready[slot] = 0;
                ++line.written;
                ++i;
                line.freed.notify_all();
                if (!more)
                    break;
            } else if (mayMake()) {
                // Not yet: make the next piece not taken meanwhile.
                const std::size_t j = line.next++;
                lock.unlock();
                make(j, spare);
                lock.lock();
                std::swap(line.slots[j % depth], spare);
                line.ready[j % depth] = 1;
            } else {
                line.made.wait(lock, [&] { return line.stop || line.ready[slot] || mayMake(); });
            }
        }
    } catch (...) {
        line.halt(std::current_exception());
    }
    line.halt();
    crew.wait();
    if (line.failure)
        std::rethrow_exception(line.failure);
}

// For tests: the thread start `nth` from now (0: the next one) fails as the
// system may fail it, with std::system_error (no thread to be had) or
// std::bad_alloc; StartFailure::None takes back one not yet reached.
enum class StartFailure { None, NoThread, NoMemory };
void failThreadStart(std::size_t nth, StartFailure how);

} // namespace patchsheet

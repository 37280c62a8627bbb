#include "sheetfile/parallel.h"

#include "common/system.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace patchsheet::sheetfile {
namespace {

// What the threads of makeInOrder share. Piece i is made into slot
// i % slots.size(), once piece i - slots.size() has been written from it.
struct Pipeline {
    std::mutex mutex;
    std::condition_variable made;  // a piece is ready, or the work stops
    std::condition_variable freed; // a slot was written out, or the work stops
    std::vector<std::string> slots;
    std::vector<char> ready; // per slot: holds its piece, made whole
    std::size_t next = 0;    // the next piece to take up
    std::size_t written = 0; // pieces handed to put
    bool stop = false;
    std::exception_ptr failure;

    void halt()
    {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        made.notify_all();
        freed.notify_all();
    }
};

void makePieces(Pipeline& p, std::size_t pieces, const MakePiece& make)
{
    const std::size_t depth = p.slots.size();
    std::string out;
    for (;;) {
        std::size_t i = 0;
        {
            std::unique_lock lock(p.mutex);
            if (p.stop || p.next == pieces)
                return;
            i = p.next++;
            p.freed.wait(lock, [&] { return p.stop || i < p.written + depth; });
            if (p.stop)
                return;
        }
        // Made in a string of this thread's own: the strings of the slots lie
        // side by side, and every append writes the length of its string.
        try {
            make(i, out);
        } catch (...) {
            {
                const std::lock_guard lock(p.mutex);
                if (!p.failure)
                    p.failure = std::current_exception();
            }
            p.halt();
            return;
        }
        {
            const std::lock_guard lock(p.mutex);
            p.slots[i % depth].swap(out); // the slot's old buffer is made into next
            p.ready[i % depth] = 1;
        }
        p.made.notify_all();
    }
}

} // namespace

unsigned workerThreads()
{
    return std::min(usableCores(), 8u);
}

void makeInOrder(std::size_t pieces, const MakePiece& make, const PutPiece& put, std::size_t ahead)
{
    const std::size_t threads = std::min<std::size_t>(workerThreads(), pieces);
    if (threads <= 1) {
        std::string piece;
        for (std::size_t i = 0; i < pieces; ++i) {
            make(i, piece);
            if (!put(i, piece))
                return;
        }
        return;
    }

    Pipeline p;
    p.slots.resize(std::max<std::size_t>(ahead, 1) *
                   threads); // room for every thread to be a few pieces ahead of the write
    p.ready.resize(p.slots.size());
    const std::size_t depth = p.slots.size();
    // One thread fewer than cores: this one makes pieces too, between its
    // writes, so no core is asked to run two threads (a scheduler may then
    // leave one core idle while two threads share the other).
    std::vector<std::future<void>> running;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            running.push_back(
                std::async(std::launch::async, makePieces, std::ref(p), pieces, std::cref(make)));
        } catch (const std::system_error&) {
            break; // no more threads to be had: this one makes the rest
        }
    }
    std::exception_ptr failure;
    try {
        std::string made;
        std::unique_lock lock(p.mutex);
        for (std::size_t i = 0; i < pieces && !p.stop;) {
            if (p.ready[i % depth]) {
                // The next piece in order is made: write it.
                lock.unlock();
                const bool more = put(i, p.slots[i % depth]);
                lock.lock();
                p.ready[i % depth] = 0;
                ++p.written;
                ++i;
                p.freed.notify_all();
                if (!more)
                    break;
            } else if (p.next < pieces && p.next < p.written + depth) {
                // Not yet: make the next piece not taken meanwhile.
                const std::size_t j = p.next++;
                lock.unlock();
                make(j, made);
                lock.lock();
                p.slots[j % depth].swap(made);
                p.ready[j % depth] = 1;
            } else {
                p.made.wait(lock, [&] {
                    return p.stop || p.ready[i % depth] ||
                           (p.next < pieces && p.next < p.written + depth);
                });
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    p.halt();
    for (std::future<void>& f : running)
        f.wait();
    if (!failure)
        failure = p.failure;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace patchsheet::sheetfile

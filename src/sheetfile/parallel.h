#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <vector>

// Work spread over the cores the process may run on.
namespace patchsheet::sheetfile {

// The threads worth starting: the cores this process may run on, at most 8.
unsigned workerThreads();

// Runs work(i) for every i below n, one thread each, work(0) on this one.
template <class Work> void inParallel(std::size_t n, Work work)
{
    std::vector<std::future<void>> running;
    for (std::size_t i = 1; i < n; ++i) {
        try {
            running.push_back(std::async(std::launch::async, work, i));
        } catch (const std::system_error&) {
            work(i); // no thread to be had: do it here
        }
    }
    if (n > 0)
        work(0);
    for (std::future<void>& f : running)
        f.get();
}

// Makes `pieces` pieces of a file on every core, a few ahead of the one
// written, and hands each to `put` on this thread, in order, as soon as it
// and those before it are made: the file is written while the rest is made.
// make(i, out) puts piece i into `out`, on any thread, beside other pieces;
// `out` holds an earlier piece (its buffer is reused), so it is cleared or
// overwritten. put(i, piece) returning false stops the work: no piece after
// it is handed on. An exception from either comes out here, once every
// thread has stopped. `ahead`: how many pieces per thread may wait made for
// their turn to be written; each holds a buffer as long as the work lasts.
using MakePiece = std::function<void(std::size_t piece, std::string& out)>;
using PutPiece = std::function<bool(std::size_t piece, const std::string& text)>;
void makeInOrder(std::size_t pieces, const MakePiece& make, const PutPiece& put,
                 std::size_t ahead = 4);

} // namespace patchsheet::sheetfile

/*
 * Runs small counted jobs through forEachIndex, which spreads indices over threads, and
 * makeInOrder, which lets pieces be made out of turn and puts them in order. The work handed in
 * leaves its traces in counters and vectors, which the tests read once the call has returned.
 * Failures to start a thread are staged through failThreadStart, whose setting outlives the call
 * that made it, so the fixture clears it after each of its tests. The last test checks the core
 * count against its caps and needs no fixture.
 */
#include "common/parallel.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace patchsheet {
namespace {

using namespace std::chrono_literals;

// Takes back a start failure a case asked for and did not reach.
class Parallel : public ::testing::Test {
protected:
    // Runs after a fatal assertion too, so a failure staged in one test cannot reach the threads
    // of the next.
    void TearDown() override { failThreadStart(0, StartFailure::None); }
};

// Indices run, each counted, on the thread each ran on.
struct Runs {
    // Atomics can be neither copied nor moved, so the vectors get their full size here; growing
    // them later would not compile.
    explicit Runs(std::size_t count) : times(count), onCaller(count) {}
    // Atomic so that an index run by two threads at once shows up as a count of 2 and not as a
    // data race.
    std::vector<std::atomic<int>> times;
    std::vector<std::atomic<int>> onCaller; // 1: told it runs here, and does
};

// No indices and no threads asked are cases of their own: with 9 indices and 0 threads, each index
// must still run once.
TEST_F(Parallel, ForEachIndexRunsEveryIndexOnceAndTellsWhichThread)
{
    const struct {
        const char* name;
        std::size_t count;
        unsigned threads;
    } cases[] = {
        {"nothing to do", 0, 4},
        {"one index", 1, 4},
        {"one thread", 50, 1},
        {"no thread asked", 9, 0},
        {"more threads than work", 3, 8},
        {"many indices", 2000, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runs runs(c.count);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> wrongThread{0};
        forEachIndex(c.count, c.threads, [&](std::size_t i, bool here) {
            ++runs.times[i];
            // Counts a mismatch either way: told it is on the calling thread while on a worker, or
            // the reverse.
            if (here != (std::this_thread::get_id() == caller))
                ++wrongThread;
        });
        // A skipped index shows as 0, a repeated one as 2 or more. With a count of 0 the loop
        // takes no turn, and what is tested is that the call returns.
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(runs.times[i], 1) << "index " << i;
        EXPECT_EQ(wrongThread, 0);
    }
    // The work may take the index alone.
    std::atomic<std::size_t> sum{0};
    // The indices 0 to 99 add up to 99 * 100 / 2 = 4950; one lost or run twice changes the sum,
    // save for index 0.
    forEachIndex(100, 4, [&](std::size_t i) { sum += i; });
    EXPECT_EQ(sum, 4950u);
}

TEST_F(Parallel, WhileWaitingIsToldUntilTheOthersEnd)
{
    // The caller's index waits for a worker to take the other, which waits
    // until it has seen the caller told three times.
    std::atomic<bool> workerTook{false};
    std::atomic<int> told{0};
    // Set when a wait runs out of time, so that a call that never tells the caller fails the test
    // and does not hang it.
    std::atomic<bool> gaveUp{false};
    const auto waitFor = [&](const auto& done) {
        // Each wait has its own 10 seconds, counted from its start on a clock that is never set
        // back.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!done())
            if (std::chrono::steady_clock::now() > until) {
                gaveUp = true;
                return;
            }
    };
    forEachIndex(
        2, 2,
        [&](std::size_t, bool here) {
            // Holds the caller in its index until a worker has the other one. Without this the
            // caller could run both and have nobody to wait for.
            if (here) {
                waitFor([&] { return workerTook.load(); });
                return;
            }
            // Set before the wait: the caller stays in its own index until it sees this, and the
            // worker's wait needs the caller to be done with it. The other way round, both would
            // wait until they gave up.
            workerTook = true;
            waitFor([&] { return told.load() >= 3; });
        },
        [&] { ++told; });
    EXPECT_FALSE(gaveUp);
    EXPECT_GE(told, 3);
    // The count is taken after the call returned and compared again 5 ms later, time enough for a
    // stray late call to show.
    const int afterward = told;
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(told, afterward) << "told after the work ended";

    // Nobody to wait for: never told.
    int alone = 0;
    // With one thread the caller runs all five indices itself, so a plain int will do for the
    // count.
    forEachIndex(
        5, 1, [](std::size_t) {}, [&] { ++alone; });
    EXPECT_EQ(alone, 0);
}

TEST_F(Parallel, ForEachIndexStopsAtTheFirstExceptionAndRethrowsIt)
{
    const std::thread::id caller = std::this_thread::get_id();
    const struct {
        const char* name;
        bool onCaller; // where the work throws: on this thread or on a worker
    } cases[] = {{"thrown on this thread", true}, {"thrown on a worker", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for a missed stop to show: a run that went on to the end would pass the
        // bound of 2000 / 4 = 500 checked below.
        constexpr std::size_t kCount = 2000;
        std::atomic<std::size_t> ran{0};
        std::atomic<bool> thrown{false};
        try {
            forEachIndex(kCount, 4, [&](std::size_t) {
                // The chosen kind of thread throws at the first index it gets. In the worker case
                // several workers may throw, yet one exception is expected to come out of the
                // call.
                if ((std::this_thread::get_id() == caller) == c.onCaller) {
                    // Set before the throw, as the other threads hold their first index until they
                    // see it.
                    thrown = true;
                    throw std::runtime_error("range failed");
                }
                // The others wait for it, so that the thread that throws has an index.
                const auto until = std::chrono::steady_clock::now() + 10s;
                // The time limit ends the wait if the thread meant to throw never gets an index;
                // the missing exception then fails the test.
                while (!thrown && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                // Counts the indices run to here, not those that threw.
                ++ran;
                // A millisecond: Windows' threads do not sleep for less, and
                // the first throw's unwinding may take a quarter of one.
                std::this_thread::sleep_for(1ms);
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "range failed");
        }
        // Each thread takes at most one more index once one has thrown.
        EXPECT_LT(ran, kCount / 4);
    }
}

// A few microseconds' work at random, so that the pieces are made out of turn.
void busy(std::size_t i)
{
    // Fixed by the index, so the same in every run: 7919 % 13 is 2, so index 1 waits 2 * 20 = 40
    // microseconds, index 6 waits 240 and index 7 waits 20. The waits lie between 0 and 240.
    std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 13 * 20));
}

TEST_F(Parallel, PiecesArePutInOrderEveryOneOnce)
{
    const struct {
        const char* name;
        std::size_t count;
        unsigned threads;
        InOrder how;
    } cases[] = {
        {"nothing to make", 0, 4, {}},
        {"one piece", 1, 4, {}},
        {"one thread", 50, 1, {}},
        {"more threads than pieces", 3, 8, {}},
        {"one piece ahead", 300, 4, {.ahead = 1}},
        {"this thread only puts", 300, 4, {.ahead = 2, .callerMakes = false}},
        {"every piece ahead, this thread only puts", 40, 3, {.ahead = 40, .callerMakes = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain vectors, as only the put callback adds to them; made is counted by the makers on
        // several threads and has to be atomic.
        std::vector<std::size_t> order;
        std::vector<std::string> texts;
        std::vector<std::atomic<int>> made(c.count);
        makeInOrder(
            c.count, c.threads,
            [&](std::size_t i, std::string& out) {
                busy(i);
                ++made[i];
                out = "piece " + std::to_string(i); // over an earlier piece's text
            },
            [&](std::size_t i, const std::string& piece) {
                order.push_back(i);
                texts.push_back(piece);
                return true;
            },
            c.how);
        // Stops the test here on a wrong size, since the loop below would read past the end of a
        // shorter vector.
        ASSERT_EQ(order.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(order[i], i);
            EXPECT_EQ(texts[i], "piece " + std::to_string(i));
            EXPECT_EQ(made[i], 1) << "piece " << i;
        }
    }
}

TEST_F(Parallel, PiecesOfAnyKindAndPutsThatMoveThemAway)
{
    std::vector<int> values;
    // A unique_ptr cannot be copied, so this compiles only if the pieces are handed on without a
    // copy. The put takes its piece by non-const reference, where the other tests take a const
    // one.
    makeInOrder<std::unique_ptr<int>>(
        100, 4,
        [](std::size_t i, std::unique_ptr<int>& out) { out = std::make_unique<int>(int(i)); },
        [&](std::size_t, std::unique_ptr<int>& piece) {
            values.push_back(*std::move(piece));
            return true;
        },
        {.ahead = 100, .callerMakes = false});
    ASSERT_EQ(values.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(values[std::size_t(i)], i);
}

TEST_F(Parallel, APutOrAMakeThatFailsStopsTheWork)
{
    const std::thread::id caller = std::this_thread::get_id();
    // MakeThrows fails at piece kAt on whichever thread makes it, MakeThrowsHere at the first
    // piece the calling thread makes, PutThrows and PutRefuses when piece kAt is put.
    enum class Fault { MakeThrows, MakeThrowsHere, PutThrows, PutRefuses };
    const struct {
        const char* name;
        Fault fault;
        bool callerMakes;
    } cases[] = {
        {"make throws on a worker", Fault::MakeThrows, false},
        {"make throws, this thread making too", Fault::MakeThrows, true},
        {"make throws on this thread", Fault::MakeThrowsHere, true},
        {"put throws", Fault::PutThrows, true},
        {"put throws, this thread only putting", Fault::PutThrows, false},
        {"put returns false", Fault::PutRefuses, true},
    };
    // Far above the most pieces the last check lets be made: 30 + 1 + 2 * 4 + 4 = 43, for 2 ahead
    // and four threads.
    constexpr std::size_t kCount = 400;
    constexpr std::size_t kAt = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> put;
        std::atomic<std::size_t> made{0};
        bool threw = false;
        try {
            makeInOrder(
                kCount, 4,
                [&](std::size_t i, std::string& out) {
                    const bool here = std::this_thread::get_id() == caller;
                    if (!here && c.fault == Fault::MakeThrowsHere)
                        std::this_thread::sleep_for(1ms); // this thread makes one first
                    if ((c.fault == Fault::MakeThrows && i == kAt) ||
                        (c.fault == Fault::MakeThrowsHere && here))
                        throw std::runtime_error("make failed");
                    // Comes after the throw, so a piece that failed is not counted.
                    ++made;
                    out = std::to_string(i);
                },
                [&](std::size_t i, const std::string& piece) {
                    EXPECT_EQ(piece, std::to_string(i));
                    // Noted before the fault, so piece kAt itself is among those put when the put
                    // fails.
                    put.push_back(i);
                    if (c.fault == Fault::PutThrows && i == kAt)
                        throw std::runtime_error("put failed");
                    return !(c.fault == Fault::PutRefuses && i == kAt);
                },
                {.ahead = 2, .callerMakes = c.callerMakes});
        } catch (const std::runtime_error& e) {
            threw = true;
            EXPECT_STREQ(e.what(), c.fault == Fault::PutThrows ? "put failed" : "make failed");
        }
        // A put that returns false ends the work quietly: the call returns and nothing is thrown.
        EXPECT_EQ(threw, c.fault != Fault::PutRefuses);
        // What was put is the pieces from the first on, in order, and none past the fault.
        for (std::size_t i = 0; i < put.size(); ++i)
            EXPECT_EQ(put[i], i);
        // Piece 30 is never finished, so at most pieces 0 to 29 are put, and fewer if the stop
        // comes while some still wait.
        if (c.fault == Fault::MakeThrows) {
            EXPECT_LE(put.size(), kAt);
        } else if (c.fault != Fault::MakeThrowsHere) {
            // Pieces 0 to 30 make 31. MakeThrowsHere is left out, as the piece it fails at depends
            // on which one the calling thread gets.
            EXPECT_EQ(put.size(), kAt + 1);
        }
        // The makers stop too: at most the pieces that may wait ahead, and one a thread.
        EXPECT_LE(made, kAt + 1 + 2 * 4 + 4);
    }
}

TEST_F(Parallel, AThreadThatCannotStart)
{
    // NoThread: those started, or this one, do the work; NoMemory: it fails.
    const struct {
        const char* name;
        // Counted from 0: 0 fails the first start, 2 the third.
        std::size_t nth;
        StartFailure how;
        bool callerMakes;
    } cases[] = {
        {"no thread at all", 0, StartFailure::NoThread, true},
        {"no thread at all, this thread to only put", 0, StartFailure::NoThread, false},
        {"the third refused", 2, StartFailure::NoThread, true},
        {"no memory for the first", 0, StartFailure::NoMemory, true},
        {"no memory for the third, two running", 2, StartFailure::NoMemory, true},
        {"no memory for the second, this thread to only put", 1, StartFailure::NoMemory, false},
    };
    constexpr std::size_t kCount = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fails = c.how == StartFailure::NoMemory;

        failThreadStart(c.nth, c.how);
        std::vector<std::atomic<int>> ran(kCount);
        bool threw = false;
        try {
            forEachIndex(kCount, 4, [&](std::size_t i) {
                busy(i);
                ++ran[i];
            });
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_EQ(threw, fails) << "forEachIndex";
        // After a memory failure the counts are not looked at, as threads already started may have
        // run some of the indices.
        for (std::size_t i = 0; i < kCount && !fails; ++i)
            EXPECT_EQ(ran[i], 1) << "index " << i;

        // Staged afresh so that makeInOrder meets the same failure, whatever the call before left
        // of the setting.
        failThreadStart(c.nth, c.how);
        std::vector<std::size_t> put;
        threw = false;
        try {
            makeInOrder(
                kCount, 4,
                [](std::size_t i, std::string& out) {
                    busy(i);
                    out = std::to_string(i);
                },
                [&](std::size_t i, const std::string& piece) {
                    EXPECT_EQ(piece, std::to_string(i));
                    put.push_back(i);
                    return true;
                },
                {.ahead = 1, .callerMakes = c.callerMakes});
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_EQ(threw, fails) << "makeInOrder";
        // A memory failure has to end the call before the first put, even with two threads already
        // running.
        EXPECT_EQ(put.size(), fails ? 0 : kCount);
        for (std::size_t i = 0; i < put.size(); ++i)
            EXPECT_EQ(put[i], i);
    }
}

TEST(UsableCores, AtLeastOneAtMostTheCap)
{
    const unsigned all = usableCores();
    EXPECT_GE(all, 1u);
    // Asking for every core is the same as giving no cap.
    EXPECT_EQ(usableCores(kEveryCore), all);
    EXPECT_EQ(usableCores(1), 1u);
    // A cap of 0 still gives one, so the result can serve as a thread count as it is.
    EXPECT_EQ(usableCores(0), 1u);
    EXPECT_EQ(usableCores(kWriterThreads), std::min(all, kWriterThreads));
}

} // namespace
} // namespace patchsheet

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/errors.h"

TEST(DispatchApply, RunsEverySliceOnce) {
    for (size_t n : {0u, 1u, 2u, 7u, 1000u}) {
        SCOPED_TRACE(n);
        std::vector<std::atomic<int>> hits(n);
        dispatch_apply(n, [&](size_t i) { hits[i]++; });
        for (auto &h : hits) EXPECT_EQ(h.load(), 1);
    }
}

TEST(DispatchApply, RethrowsAfterAllSlicesEnd) {
    std::atomic<int> ran{0};
    try {
        dispatch_apply(64, [&](size_t i) {
            ran++;
            if (i == 3) throw ProcessError("slice failed");
        });
        FAIL() << "no exception";
    } catch (const ProcessError &e) { EXPECT_STREQ(e.what(), "slice failed"); }
    EXPECT_EQ(ran.load(), 64);
    EXPECT_THROW(dispatch_apply(4, [](size_t) { throw std::bad_alloc(); }), std::bad_alloc);
}

TEST(DispatchApply, NestedCallsDoNotDeadlock) {
    // More outer slices than pool threads, each running an inner apply.
    size_t outer = dispatch_global_thread_count() * 3;
    std::atomic<size_t> total{0};
    dispatch_apply(outer,
                   [&](size_t) { dispatch_apply(16, [&](size_t) { dispatch_apply(4, [&](size_t) { total++; }); }); });
    EXPECT_EQ(total.load(), outer * 16 * 4);
}

// Work given up: the slices not begun stay unrun, every slice hears the caller's work on
// whichever thread takes it, and the call says its result is not whole.
TEST(DispatchApply, WorkGivenUpStartsNoMoreSlicesAndSaysSo) {
    struct Case {
        const char *name;
        size_t n;
        long give_up_at;  // slice that gives the work up; -1 before the call, -2 never
    };
    const size_t threads = dispatch_global_thread_count();
    const Case cases[] = {
        {"given up before", 64, -1},
        {"one slice, given up before", 1, -1},
        {"given up by its first slice", 1000, 0},
        {"one slice, given up by it", 1, 0},
        {"never given up", 64, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkGiveUp work;
        if (c.give_up_at == -1) work.give_up();
        std::atomic<size_t> ran{0}, heard_elsewhere{0};
        bool threw = false;
        {
            const WorkGiveUpScope scope(&work);
            try {
                dispatch_apply(c.n, [&](size_t i) {
                    ran++;
                    if (work_give_up_current() != &work) heard_elsewhere++;
                    if (long(i) == c.give_up_at) work.give_up();
                    // The other slices under way last until the work is given up.
                    while (c.give_up_at >= 0 && !work_given_up())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
            } catch (const WorkGivenUp &) { threw = true; }
        }
        EXPECT_EQ(work_give_up_current(), nullptr);
        EXPECT_EQ(heard_elsewhere.load(), 0u);
        if (c.give_up_at == -2) {
            EXPECT_FALSE(threw);
            EXPECT_EQ(ran.load(), c.n);
        } else {
            EXPECT_TRUE(threw);
            // Only the slices under way as it was given up ran: one a thread at most.
            const size_t most = c.give_up_at < 0 ? 0 : threads + 1;
            EXPECT_LE(ran.load(), most);
        }
    }
}

// The threads of the pool keep no work of a call once it has returned.
TEST(DispatchApply, TheWorkOfACallEndsWithIt) {
    WorkGiveUp work;
    {
        const WorkGiveUpScope scope(&work);
        dispatch_apply(dispatch_global_thread_count() * 4, [](size_t) {});
    }
    std::atomic<size_t> kept{0};
    dispatch_apply(dispatch_global_thread_count() * 4, [&](size_t) {
        if (work_give_up_current() != nullptr) kept++;
    });
    EXPECT_EQ(kept.load(), 0u);
}

TEST(DispatchGroup, WaitsForMembers) {
    DispatchGroup group;
    std::atomic<int> n{0};
    for (int i = 0; i < 20; i++) group.async([&] { n++; });
    group.wait();
    EXPECT_EQ(n.load(), 20);

    DispatchSemaphore gate(0);
    group.async([&] { gate.wait(); });
    EXPECT_FALSE(group.wait_for(0.05));
    gate.signal();
    EXPECT_TRUE(group.wait_for(5));
}

TEST(DispatchSemaphore, TimesOutAndCounts) {
    DispatchSemaphore s(1);
    EXPECT_TRUE(s.wait_for(0));
    EXPECT_FALSE(s.wait_for(0.02));
    s.signal();
    s.signal();
    s.wait();
    EXPECT_TRUE(s.wait_for(0));
}

// The end of a pool waits only for the closures running: those not begun are dropped
// unrun (their captures freed), and so is one a running closure gives as the pool ends.
TEST(DispatchPool, AnEndDropsTheWorkNotBegun) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    int freed = 0;
    std::atomic<int> ran{0};
    // Counts the closures freed, run or not.
    struct Capture {
        std::mutex *m;
        std::condition_variable *cv;
        int *freed;
        Capture(std::mutex *m_, std::condition_variable *cv_, int *freed_) : m(m_), cv(cv_), freed(freed_) {}
        Capture(const Capture &) = delete;
        ~Capture() {
            std::lock_guard<std::mutex> lock(*m);
            ++*freed;
            cv->notify_all();
        }
    };
    auto counted = [&] {
        auto c = std::make_shared<Capture>(&m, &cv, &freed);
        return [c, &ran] { ran++; };
    };
    constexpr int kQueued = 100;
    auto pool = std::make_unique<DispatchPool>(1);
    DispatchPool *raw = pool.get();
    pool->submit([&, raw] {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
        lock.unlock();
        raw->submit(counted());
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    for (int i = 0; i < kQueued; i++) pool->submit(counted());
    std::thread ending([&] { pool.reset(); });
    bool dropped;
    {
        // The bound only keeps a pool that waits for its queue from hanging the test.
        std::unique_lock<std::mutex> lock(m);
        dropped = cv.wait_for(lock, std::chrono::seconds(60), [&] { return freed == kQueued; });
        released = true;
        cv.notify_all();
    }
    ending.join();
    EXPECT_TRUE(dropped) << "the queued closures were not dropped while the running one held its thread";
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(freed, kQueued + 1);
}

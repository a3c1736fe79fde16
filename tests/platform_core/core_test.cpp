#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/core/aligned_alloc.h"
#include "platform/core/cpu.h"
#include "platform/core/errors.h"
#include "platform/core/main_queue.h"

TEST(AlignedAlloc, Is64ByteAligned) {
    for (size_t size : {1u, 63u, 64u, 65u, 1u << 20}) {
        void *p = zalloc_aligned(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        zfree_aligned(p);
    }
    EXPECT_EQ(zalloc_aligned(0), nullptr);
    EXPECT_THROW(zalloc_aligned_or_throw(SIZE_MAX / 2), std::bad_alloc);
}

// A block of kernel pages cleared again reads as zeros to its last byte, whether it is
// cleared in place or its pages given back.
TEST(AlignedAlloc, ZeroedPagesClearedAgain) {
    for (size_t size : {size_t(100), (size_t(2) << 20) - 1, (size_t(3) << 20) + 17, size_t(8) << 20}) {
        SCOPED_TRACE(size);
        auto *p = static_cast<uint8_t *>(zalloc_zeroed_pages(size));
        ASSERT_NE(p, nullptr);
        std::fill(p, p + size, uint8_t(0xA5));
        zclear_zeroed_pages(p, size);
        EXPECT_EQ(std::count(p, p + size, uint8_t(0)), std::ptrdiff_t(size));
        zfree_zeroed_pages(p, size);
    }
}

TEST(Errors, MessagesAreKept) {
    try {
        throw_process_errorf("Fail to read frame : %u", 12u);
    } catch (const ProcessError &e) { EXPECT_STREQ(e.what(), "Fail to read frame : 12"); }
    EXPECT_THROW(throw_alloc_error(), std::bad_alloc);
}

TEST(Cpu, FeaturesAreConsistent) {
    const CpuFeatures &f = cpu_features();
    if (f.avx2 || f.fma) { EXPECT_TRUE(f.avx); }
    EXPECT_GE(cpu_count_available(), 1u);
    EXPECT_GE(cpu_count_total(), 1u);
    EXPECT_GE(cpu_count_physical(), 1u);
    EXPECT_LE(cpu_count_physical(), cpu_count_total());
}

TEST(MainQueue, RunsPostsAndTimersOnTheDrivingThread) {
    main_queue::bind_to_current_thread();
    std::vector<int> order;
    std::atomic<bool> off_main{false};
    main_queue::post_delayed(0.05, [&] { order.push_back(3); });
    MainQueueTimerId cancelled = main_queue::post_delayed(0.01, [&] { order.push_back(99); });
    main_queue::post_delayed(0.02, [&] { order.push_back(2); });
    std::thread t([&] {
        main_queue::post([&] {
            if (!main_queue::is_main_thread()) off_main = true;
            order.push_back(1);
        });
    });
    t.join();
    EXPECT_TRUE(main_queue::cancel(cancelled));
    EXPECT_FALSE(main_queue::cancel(cancelled));
    main_queue::run_for(0.1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(off_main.load());
}

TEST(MainQueue, ReplacingTheWakeupHookWaitsForACallInFlight) {
    // The hook's owner goes once it has replaced the hook (the application at its end),
    // so a call a worker's post has begun must be over by then.
    main_queue::bind_to_current_thread();
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> replaced{false}, replaced_during_call{true};
    main_queue::set_wakeup_hook([&, released] {
        entered.set_value();
        released.wait();
        replaced_during_call = replaced.load();
    });
    std::thread poster([] { main_queue::post([] {}); });
    entered.get_future().wait();
    std::thread owner([&] {
        main_queue::set_wakeup_hook(nullptr);
        replaced = true;
    });
    // Time for a replacement that does not wait to return.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(replaced.load());
    release.set_value();
    poster.join();
    owner.join();
    EXPECT_TRUE(replaced.load());
    EXPECT_FALSE(replaced_during_call.load());
    main_queue::run_pending();
}

TEST(MainQueue, RunUntilServesTheQueueWhileWaiting) {
    main_queue::bind_to_current_thread();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // A worker that needs the main thread before it can finish.
        std::atomic<bool> refreshed{false};
        main_queue::post([&] { refreshed = true; });
        while (!refreshed) std::this_thread::yield();
        done = true;
    });
    EXPECT_TRUE(main_queue::run_until([&] { return done.load(); }, 5.0));
    worker.join();
    EXPECT_FALSE(main_queue::run_until([] { return false; }, 0.02));
}

TEST(MainQueue, NextPassPostsWaitForTheNextPass) {
    main_queue::bind_to_current_thread();
    // A job that steps itself through the queue: one step a pass, whereas plain posts made
    // during a pass run in that same pass.
    int steps = 0, plain = 0;
    std::function<void()> step = [&] {
        if (++steps < 3) main_queue::post_next_pass(step);
    };
    main_queue::post([&] {
        main_queue::post([&] { ++plain; });
        main_queue::post_next_pass(step);
    });
    EXPECT_EQ(main_queue::run_pending(), 2u);
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(main_queue::run_pending(), 1u);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(main_queue::run_pending(), 1u);
    EXPECT_EQ(main_queue::run_pending(), 1u);
    EXPECT_EQ(main_queue::run_pending(), 0u);
    EXPECT_EQ(steps, 3);
    // run_until serves them without waiting for a timeout.
    steps = 0;
    main_queue::post_next_pass(step);
    EXPECT_TRUE(main_queue::run_until([&] { return steps == 3; }, 5.0));
}

/*
 * Checks the delivery rules of NotificationCenter, the main queue's timers under a replaced clock,
 * and the log sink. Callbacks record what reached them in local variables, which are then
 * compared. The clock and the sink are set through free functions and capture locals by reference,
 * so each test puts them back before those locals go away.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/notification_center.h"

TEST(NotificationCenter, DeliversInOrderWithObjectAndHonoursRemovalDuringDelivery) {
    NotificationCenter c;
    std::vector<std::string> got;
    int owner_a = 0, owner_b = 0;
    NotificationObserverId second = 0;
    c.add_observer("KeyPressZ", &owner_a, [&](const Notification &n) {
        const std::string *s = n.object_as<std::string>();
        got.push_back("a " + (s ? *s : std::string("nil")));
        c.remove_observer(second);  // the next observer must not hear this post
        // An observer added during a post does not hear that post, so "late" is absent from the
        // first result.
        c.add_observer("KeyPressZ", &owner_a, [&](const Notification &) { got.push_back("late"); });
    });
    second = c.add_observer("KeyPressZ", &owner_b, [&](const Notification &) { got.push_back("b"); });
    c.add_observer("other", &owner_b, [&](const Notification &) { got.push_back("other"); });

    c.post("KeyPressZ", std::string("x"));
    EXPECT_EQ(got, (std::vector<std::string>{"a x"}));
    got.clear();
    // Removes the first observer and the one it added, both under owner_a. The second went during
    // delivery, so the next KeyPressZ post reaches nobody.
    c.remove_observers(&owner_a, "KeyPressZ");
    c.post("KeyPressZ");
    c.post("other");
    EXPECT_EQ(got, (std::vector<std::string>{"other"}));
    c.remove_observers(&owner_b);
    EXPECT_EQ(c.observer_count("other"), 0u);
}

TEST(NotificationCenter, AnObserverMayRemoveItselfWhileCalled) {
    NotificationCenter c;
    int calls = 0;
    NotificationObserverId id = 0;
    // The id is captured by reference because it is known only once add_observer returns.
    id = c.add_observer("appWillTerminate", nullptr, [&](const Notification &) {
        calls++;
        c.remove_observer(id);
    });
    c.post("appWillTerminate");
    c.post("appWillTerminate");
    EXPECT_EQ(calls, 1);
}

TEST(MainQueueClock, AReplacedClockTimesTheTimers) {
    main_queue::bind_to_current_thread();
    double t = 50;
    main_queue::set_clock([&] { return t; });
    std::vector<int> fired;
    // Posted in reverse order of their due times, 50.3 and 50.1, so the next timer is the one
    // posted last.
    main_queue::post_delayed(0.3, [&] { fired.push_back(3); });
    main_queue::post_delayed(0.1, [&] { fired.push_back(1); });
    EXPECT_NEAR(main_queue::seconds_to_next_timer(), 0.1, 1e-12);
    main_queue::run_pending();
    EXPECT_TRUE(fired.empty());
    // At 50.1 the first timer is due and the other has 0.2 left.
    t += 0.1;
    main_queue::run_pending();
    EXPECT_EQ(fired, (std::vector<int>{1}));
    EXPECT_DOUBLE_EQ(main_queue::now(), 50.1);
    // Back to the steady clock: the pending timer keeps its remaining delay.
    main_queue::set_clock(nullptr);
    EXPECT_FALSE(main_queue::clock_is_replaced());
    // The lower bound leaves room for real time passing since the switch of clocks.
    double left = main_queue::seconds_to_next_timer();
    EXPECT_GT(left, 0.15);
    EXPECT_LE(left, 0.2 + 1e-9);
    // Waits in real time, longer than the 0.2 seconds that can remain.
    main_queue::run_for(0.25);
    EXPECT_EQ(fired, (std::vector<int>{1, 3}));
}

TEST(Log, ASinkReceivesLinesWithoutTheirLineBreak) {
    std::vector<std::string> lines;
    zlog_set_sink([&](const std::string &l) { lines.push_back(l); });
    zlog("Label type inconnu");
    zlog("Can't create font : %s (for size : %f\n", "Roboto-Bold", 18.0);
    // After this, the next line must not be added to lines.
    zlog_set_sink(nullptr);
    zlog("to standard error again");
    EXPECT_EQ(lines, (std::vector<std::string>{"Label type inconnu", "Can't create font : Roboto-Bold (for size : 18.000000"}));
}

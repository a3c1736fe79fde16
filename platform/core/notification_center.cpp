/*
 * Keeps the observers in one list, in the order they were added, and calls those whose name
 * matches before a post returns. Delivery works from ids rather than list positions, so an
 * observer may add, remove or post again while it runs. The list and the id counter have no lock,
 * so calls must not overlap between threads.
 */
#include "platform/core/notification_center.h"

#include <algorithm>

NotificationCenter &NotificationCenter::default_center() {
    static NotificationCenter c;
    return c;
}

NotificationObserverId NotificationCenter::add_observer(const std::string &name, const void *owner,
                                                        std::function<void(const Notification &)> fn) {
    NotificationObserverId id = next_id_++;
    entries_.push_back({id, name, owner, std::make_shared<std::function<void(const Notification &)>>(std::move(fn))});
    return id;
}

void NotificationCenter::remove_observer(NotificationObserverId id) {
    std::erase_if(entries_, [&](const Entry &e) { return e.id == id; });
}

void NotificationCenter::remove_observers(const void *owner) {
    // A null owner is matched like any other: passing null removes every observation that was
    // added with null.
    std::erase_if(entries_, [&](const Entry &e) { return e.owner == owner; });
}

void NotificationCenter::remove_observers(const void *owner, const std::string &name) {
    std::erase_if(entries_, [&](const Entry &e) { return e.owner == owner && e.name == name; });
}

void NotificationCenter::post(const std::string &name, std::any object, std::map<std::string, std::any> user_info) {
    post(Notification{name, std::move(object), std::move(user_info)});
}

void NotificationCenter::post(const Notification &n) {
    // Only ids are collected: with 1, 2 and 3 listening, if 1 removes 2 and adds 4, this post
    // calls 1 and 3.
    std::vector<NotificationObserverId> ids;
    for (const Entry &e : entries_)
        if (e.name == n.name) ids.push_back(e.id);
    for (NotificationObserverId id : ids) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.id == id; });
        if (it == entries_.end()) continue;  // removed by an earlier observer
        auto fn = it->fn;                    // stays alive if the observer removes itself
        (*fn)(n);
    }
}

size_t NotificationCenter::observer_count(const std::string &name) const {
    return std::count_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.name == name; });
}

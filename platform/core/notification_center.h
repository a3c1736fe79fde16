#pragma once
// In-process notifications by name, delivered synchronously on the posting thread
// (the interface posts and observes on the main thread only).
//
//   auto id = NotificationCenter::default_center().add_observer("appWillTerminate", this,
//                                                               [this](const Notification &) { quit_app(); });
//   NotificationCenter::default_center().post("appWillTerminate");
//   NotificationCenter::default_center().remove_observers(this);  // in the destructor
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Notification {
    std::string name;
    std::any object;  // empty for "no object"
    std::map<std::string, std::any> user_info;

    // The object as T, or nullptr when there is none or it holds another type.
    template <class T>
    const T *object_as() const {
        return std::any_cast<T>(&object);
    }
};

using NotificationObserverId = uint64_t;

class NotificationCenter {
public:
    static NotificationCenter &default_center();

    // `owner` only groups observations for remove_observers(owner); it may be null.
    NotificationObserverId add_observer(const std::string &name, const void *owner,
                                        std::function<void(const Notification &)> fn);
    void remove_observer(NotificationObserverId id);
    void remove_observers(const void *owner);
    void remove_observers(const void *owner, const std::string &name);

    // Calls the observers of `name` in the order they were added. An observer removed
    // during delivery is not called afterwards; one added during delivery waits for the
    // next post.
    void post(const std::string &name, std::any object = {}, std::map<std::string, std::any> user_info = {});
    void post(const Notification &n);

    size_t observer_count(const std::string &name) const;

private:
    struct Entry {
        NotificationObserverId id;
        std::string name;
        const void *owner;
        std::shared_ptr<std::function<void(const Notification &)>> fn;
    };
    std::vector<Entry> entries_;
    NotificationObserverId next_id_ = 1;
};

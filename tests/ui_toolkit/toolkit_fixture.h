#pragma once
// Shared by the toolkit tests: a delegate recording every report, and a row view that
// records the mouse events reaching it.
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/ui/application.h"
#include "ui/toolkit/view_btn_image.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_label.h"
#include "uitest/uitest.h"

struct Report {
    std::string what;
    uint64_t tag = 0;
    uint64_t modifiers = 0;
    bool during_event = false;  // made while the input event was being dispatched
    bool operator==(const Report &) const = default;
};

inline bool dispatching() { return ui::Application::shared()->is_dispatching_event(); }

class RecordingDelegate : public ViewLabelDelegate, public ViewBtnTextDelegate, public ViewBtnImageDelegate {
public:
    explicit RecordingDelegate(bool implements_right_clicks = true) : right_(implements_right_clicks) {}
    std::vector<Report> reports;
    ViewBtnImage *image_button = nullptr;  // its state is read inside the report
    std::vector<uint64_t> states_seen;

    void ViewLabel_Clic_with_modifiers(uint64_t tag, uint64_t m) override {
        reports.push_back({"label", tag, m, dispatching()});
    }
    bool ViewLabel_RightClic_with_event(uint64_t tag, const ui::Event &) override {
        if (!right_) return false;
        reports.push_back({"label right", tag, 0, dispatching()});
        return true;
    }
    void ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t m) override {
        reports.push_back({"text button", tag, m, dispatching()});
    }
    bool ViewBtnText_RightClic_with_event(uint64_t tag, const ui::Event &) override {
        if (!right_) return false;
        reports.push_back({"text button right", tag, 0, dispatching()});
        return true;
    }
    void ViewBtnImage_Clic_with_modifiers(uint64_t tag, uint64_t m) override {
        reports.push_back({"image button", tag, m, dispatching()});
        if (image_button) states_seen.push_back(image_button->get_state_num());
    }
    bool ViewBtnImage_RightClic_with_event(uint64_t tag, const ui::Event &) override {
        if (!right_) return false;
        reports.push_back({"image button right", tag, 0, dispatching()});
        return true;
    }

private:
    bool right_;
};

// A flipped container that records the mouse-ups reaching it through the chain.
class RecordingRow : public ui::FlippedView {
public:
    explicit RecordingRow(const ui::Rect &f) : ui::FlippedView(f) {}
    int mouse_ups = 0;
    int mouse_downs = 0;
    void mouse_up(const ui::Event &) override { mouse_ups++; }
    void mouse_down(const ui::Event &) override { mouse_downs++; }
};

// Records the notifications of one name with their string object ("nil" for none).
class NotificationRecorder {
public:
    explicit NotificationRecorder(const std::vector<std::string> &names) {
        for (auto &n : names)
            NotificationCenter::default_center().add_observer(n, this, [this](const Notification &note) {
                const std::string *s = note.object_as<std::string>();
                got.push_back(note.name + ":" + (s ? *s : std::string("nil")));
            });
    }
    ~NotificationRecorder() { NotificationCenter::default_center().remove_observers(this); }
    std::vector<std::string> got;
};

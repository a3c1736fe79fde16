#pragma once
// The elapsed and total time of the preview's transport bar, in one of four modes
// (0 "HH:MM:SS:FF", 1 "Timecode", 2 "HH:MM:SS.Mill", 3 "Frames"). A click on the elapsed
// time opens an entry: what is typed becomes a frame number or a frame offset for the
// delegate. Command-click or the right-click menu changes the mode. It keeps no
// navigation state: it shows what its owner gives it.
#include <cstdint>
#include <memory>

#include "media/video_frame.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_text_entry.h"

class ViewEditableTimeSpendTotalDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewEditableTimeSpendTotal_NewTimeValue(uint32_t frame) = 0;
    virtual void ViewEditableTimeSpendTotal_NewTimeValueByOffset(int64_t offset) = 0;
    // Optional: a delegate that implements it returns true.
    virtual bool ViewEditableTimeSpendTotalDelegate_ChangeTimeMode(uint32_t mode) {
        (void)mode;
        return false;
    }
};

class ViewEditableTimeSpendTotal : public ui::View, public ViewLabelDelegate, public ViewTextEntryDelegate {
public:
    static std::unique_ptr<ViewEditableTimeSpendTotal> init_with_frame(const ui::Rect &frame);

    // A rate with a zero term counts as 25/1.
    void set_fps(ZRational rate);
    void set_tc_info_and_drop_frame(uint32_t start_tc, bool drop_frame);
    void set_total_time(uint32_t frames);
    void set_spend_time(uint32_t frame);
    void set_time_mode(uint32_t mode);
    void refresh_time_display();
    void increment_time_mode();
    void resize_view();
    void act_context_menu_time_mode(int64_t tag);

    // The texts of a frame count in each mode.
    std::string text_hmsf(uint32_t n) const;
    std::string text_hms_mill(uint32_t n) const;
    std::string text_timecode(uint32_t n) const;

    void ViewLabel_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;
    bool ViewLabel_RightClic_with_event(uint64_t tag, const ui::Event &event) override;
    void ViewTextEntry_Clic_with_modifiers(uint64_t, uint64_t) override {}
    bool ViewTextEntry_EndEdit(uint64_t tag) override;

    ui::Weak<ViewEditableTimeSpendTotalDelegate> delegateView;
    uint64_t tag_view = 0;
    ViewLabel *ui_time_spend = nullptr;
    ViewLabel *ui_time_total = nullptr;
    ViewTextEntry *ui_edit_time_spend = nullptr;
    uint32_t time_mode = 0;
    float fps_time = 25.0f;
    ZRational fps_rat_time{25, 1};
    uint32_t prev_total_time_frames = 0;
    uint32_t prev_spend_time_frames = 0;
    uint32_t start_tc = 0;
    bool is_drop_frame_tc = false;
    bool is_time_set = false;

protected:
    explicit ViewEditableTimeSpendTotal(const ui::Rect &frame) : ui::View(frame) {}
    void frame_did_change(const ui::Rect &) override { resize_view(); }
};

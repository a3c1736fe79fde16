#include "ui/preview/view_editable_time_spend_total.h"

#include <cmath>

#include "platform/core/log.h"
#include "platform/ui/menu.h"
#include "ui/preview/pvw_time.h"
#include "ui/toolkit/toolkit.h"

namespace {

const char *const kModeNames[4] = {"HH:MM:SS:FF", "Timecode", "HH:MM:SS.Mill", "Frames"};

double round_half_away(double v) { return std::round(v); }

}  // namespace

std::unique_ptr<ViewEditableTimeSpendTotal> ViewEditableTimeSpendTotal::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewEditableTimeSpendTotal> v(new ViewEditableTimeSpendTotal(frame));
    auto spend = ViewLabel::init_with_frame_and_text_and_type({0, 0, 10, 10}, "", 3);
    spend->set_alignment_to_right();
    spend->tag_view = 1;
    spend->set_tooltip("Time elapsed");
    spend->delegateView = v.get();
    v->ui_time_spend = v->add_subview(std::move(spend));
    auto total = ViewLabel::init_with_frame_and_text_and_type({0, 0, 10, 10}, "", 3);
    total->tag_view = 2;
    total->set_tooltip("Total time");
    total->delegateView = v.get();
    v->ui_time_total = v->add_subview(std::move(total));
    auto entry = ViewTextEntry::initWithFrame({0, 0, 10, 10});
    entry->set_string_value("");
    entry->delegateView = v.get();
    v->ui_edit_time_spend = v->add_subview(std::move(entry));
    v->ui_edit_time_spend->set_hidden(true);
    v->resize_view();
    return v;
}

std::string ViewEditableTimeSpendTotal::text_hmsf(uint32_t n) const {
    return pvw_time_text(pvw_time_hmsf(n, fps_time), ":");
}

std::string ViewEditableTimeSpendTotal::text_hms_mill(uint32_t n) const {
    return pvw_time_text(pvw_time_hms_mill(n, fps_time), ":", 3, true);
}

std::string ViewEditableTimeSpendTotal::text_timecode(uint32_t n) const {
    return pvw_time_text(pvw_time_timecode(n, fps_rat_time, start_tc, is_drop_frame_tc), is_drop_frame_tc ? ";" : ":");
}

void ViewEditableTimeSpendTotal::set_fps(ZRational rate) {
    fps_rat_time = pvw_usable_rate(rate);
    fps_time = pvw_rate_float(fps_rat_time);
    refresh_time_display();
}

void ViewEditableTimeSpendTotal::set_tc_info_and_drop_frame(uint32_t start, bool drop) {
    start_tc = start;
    is_drop_frame_tc = drop;
}

void ViewEditableTimeSpendTotal::set_total_time(uint32_t frames) {
    is_time_set = true;
    prev_total_time_frames = frames;
    std::string t;
    if (time_mode == 3)
        t = std::to_string(frames);
    else if (time_mode == 2)
        t = text_hms_mill(frames);
    else
        t = text_hmsf(frames);
    ui_time_total->set_string_value("/ " + t);
}

void ViewEditableTimeSpendTotal::set_spend_time(uint32_t frame) {
    is_time_set = true;
    prev_spend_time_frames = frame;
    std::string t;
    switch (time_mode) {
    case 0: t = text_hmsf(frame); break;
    case 1: t = text_timecode(frame); break;
    case 2: t = text_hms_mill(frame); break;
    case 3: t = std::to_string(frame); break;
    default: break;
    }
    ui_time_spend->set_string_value(t);
}

void ViewEditableTimeSpendTotal::set_time_mode(uint32_t mode) {
    time_mode = mode;
    refresh_time_display();
}

void ViewEditableTimeSpendTotal::refresh_time_display() {
    if (!is_time_set) return;
    set_total_time(prev_total_time_frames);
    set_spend_time(prev_spend_time_frames);
}

void ViewEditableTimeSpendTotal::increment_time_mode() {
    set_time_mode(time_mode < 3 ? time_mode + 1 : 0);
    if (auto *d = delegateView.get()) d->ViewEditableTimeSpendTotalDelegate_ChangeTimeMode(time_mode);
}

void ViewEditableTimeSpendTotal::resize_view() {
    if (!ui_time_spend) return;
    const ui::Rect b = bounds();
    const double half = round_half_away(b.width / 2 - 5);
    ui_time_spend->set_frame({0, 0, half, b.height});
    ui_time_total->set_frame({half, 0, round_half_away(b.width / 2 + 5), b.height});
    ui_edit_time_spend->set_frame(ui_time_spend->frame());
}

void ViewEditableTimeSpendTotal::ViewLabel_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) {
    if (tag != 1 && tag != 2) return;
    if (modifiers & ui::modifier::command) {
        zlog("Clic avec cmd");
        increment_time_mode();
        return;
    }
    if (tag != 1 || !is_time_set) return;
    ui_time_spend->set_hidden(true);
    ui_edit_time_spend->set_string_value(ui_time_spend->string_value());
    ui_edit_time_spend->set_hidden(false);
    ui_edit_time_spend->enable_text_edition();
    ui_edit_time_spend->enter_in_edit();
}

bool ViewEditableTimeSpendTotal::ViewLabel_RightClic_with_event(uint64_t tag, const ui::Event &event) {
    (void)tag;
    auto menu = std::make_shared<ui::Menu>("Time mode");
    const uint32_t checked = time_mode <= 3 ? time_mode : 0;
    ui::Weak<ViewEditableTimeSpendTotal> self(this);
    for (int64_t i = 0; i < 4; ++i) {
        ui::MenuItem *it = menu->add_item(kModeNames[i], [self, i] {
            if (auto *v = self.get()) v->act_context_menu_time_mode(i);
        });
        it->set_checked(uint32_t(i) == checked);
    }
    ui::pop_up_context_menu(menu, event, this);
    return true;
}

void ViewEditableTimeSpendTotal::act_context_menu_time_mode(int64_t tag) {
    set_time_mode(tag >= 1 && tag <= 3 ? uint32_t(tag) : 0);
    if (auto *d = delegateView.get()) d->ViewEditableTimeSpendTotalDelegate_ChangeTimeMode(time_mode);
}

bool ViewEditableTimeSpendTotal::ViewTextEntry_EndEdit(uint64_t tag) {
    (void)tag;
    if (ui_edit_time_spend->is_hidden()) return true;  // not opened by a click
    ViewEditableTimeSpendTotalDelegate *d = delegateView.get();
    if (!d) {
        zlog("No delegate entry for time spend total edition");
        return true;
    }
    ui_edit_time_spend->disable_text_edition();
    ui_time_spend->set_hidden(false);
    ui_edit_time_spend->set_hidden(true);
    std::string cleaned;
    const std::optional<PvwTimeEntry> e =
        pvw_parse_time_entry(ui_edit_time_spend->string_value(), fps_rat_time, is_drop_frame_tc, &cleaned);
    if (!e) {
        zlog("Fail to parse Str TC : '%s'", cleaned.c_str());
        return true;
    }
    if (e->is_offset)
        d->ViewEditableTimeSpendTotal_NewTimeValueByOffset(e->value);
    else
        d->ViewEditableTimeSpendTotal_NewTimeValue(uint32_t(e->value));
    return true;
}

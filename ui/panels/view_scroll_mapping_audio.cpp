#include "ui/panels/view_scroll_mapping_audio.h"

#include <cmath>
#include <cstdio>

#include "platform/core/log.h"
#include "platform/ui/color.h"

namespace {

constexpr double kBtnSize = 32, kBtnGap = 5;
constexpr double kChannelLabelW = 35, kChannelLabelH = 20, kChannelLabelGap = 10;

// "NN": at least two digits.
std::string two_digits(uint64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02llu", (unsigned long long)n);
    return buf;
}

}  // namespace

// ---- One channel ----

std::unique_ptr<ViewTrackAudioChannelMap> ViewTrackAudioChannelMap::init_with_frame_and_channel_num(
    const ui::Rect &frame, uint32_t channel) {
    std::unique_ptr<ViewTrackAudioChannelMap> v(new ViewTrackAudioChannelMap(frame));
    v->channel_num = channel;
    v->ui_lab_channel_num = v->add_subview(ViewLabel::init_with_frame_and_text_and_type(
        {0, 0, kChannelLabelW, kChannelLabelH}, "Ch " + two_digits(uint64_t(channel) + 1), 5));
    v->ui_lab_channel_num->set_alignment_to_right();
    for (int k = 0; k < kButtons; k++) {
        ViewBtnImage *b =
            v->add_subview(ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
                {0, 0, kBtnSize, kBtnSize}, std::string("GRILLE_bouton_OFF.png"), std::string("GRILLE_bouton_ON.png"),
                true));
        b->set_mode(2);
        b->tag_view = uint64_t(k);
        b->delegateView = v.get();
        v->arr_btn_mapping.push_back(b);
    }
    v->set_layout(4);
    return v;
}

uint32_t ViewTrackAudioChannelMap::get_channel_count_for_layout() const {
    if (layout_display > 4) {
        zlog("ERR : Unknown audio channel layout : %u", layout_display);
        return 0;
    }
    return audio_layout_channel_count(layout_display);
}

void ViewTrackAudioChannelMap::set_layout(uint32_t layout) {
    if (layout > 4) {
        zlog("Unknown channel layout : %d", int(layout));
        return;
    }
    layout_display = layout;
    const uint32_t n = get_channel_count_for_layout();
    for (uint32_t k = 0; k < arr_btn_mapping.size(); k++) arr_btn_mapping[k]->set_hidden(k >= n);
}

void ViewTrackAudioChannelMap::set_enabled_channel(uint64_t mask) {
    for (size_t k = 0; k < arr_btn_mapping.size(); k++) arr_btn_mapping[k]->set_state_num((mask >> k) & 1);
}

uint64_t ViewTrackAudioChannelMap::get_enabled_channel() const {
    uint64_t mask = 0;
    for (size_t k = 0; k < arr_btn_mapping.size(); k++)
        if (arr_btn_mapping[k]->get_state_num() == 1) mask |= uint64_t(1) << k;
    return mask;
}

double ViewTrackAudioChannelMap::get_expected_width() const {
    return get_channel_count_for_layout() * (kBtnSize + kBtnGap) + (kChannelLabelW + kChannelLabelGap);
}

void ViewTrackAudioChannelMap::resize_view() {
    const double H = bounds().height;
    const ui::Rect l = ui_lab_channel_num->frame();
    ui_lab_channel_num->set_frame({0, std::round((H - l.height) / 2), l.width, l.height});
    const uint32_t n = get_channel_count_for_layout();
    for (uint32_t k = 0; k < n && k < arr_btn_mapping.size(); k++)
        arr_btn_mapping[k]->set_frame({l.width + kChannelLabelGap + k * (kBtnSize + kBtnGap),
                                       std::round((H - kBtnSize) / 2), kBtnSize, kBtnSize});
}

// Plain click: the button becomes the channel's only output (nothing when it already
// was). Command-click: the button alone is switched, so a channel may feed several
// outputs, or none.
void ViewTrackAudioChannelMap::ViewBtnImage_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) {
    if (tag >= uint64_t(kButtons)) {
        zlog("Invalid tag btn map : %lu", (unsigned long)tag);
        return;
    }
    if (modifiers & ui::modifier::command) {
        arr_btn_mapping[tag]->increment_state_num();
    } else {
        bool changed = false;
        for (size_t k = 0; k < arr_btn_mapping.size(); k++) {
            if (k == tag || arr_btn_mapping[k]->get_state_num() == 0) continue;
            arr_btn_mapping[k]->set_state_num(0);
            changed = true;
        }
        if (arr_btn_mapping[tag]->get_state_num() == 0) {
            arr_btn_mapping[tag]->set_state_num(1);
            changed = true;
        }
        if (!changed) return;
    }
    if (ViewAudioChannelMapDelegate *d = delegateView.get())
        d->ViewAudioChannelMap_Channel_mappingChange(channel_num, get_enabled_channel());
}

// ---- One track ----

std::unique_ptr<ViewTrackAudioMap> ViewTrackAudioMap::init_with_media_info_and_tag_and_is_main_file_track(
    const MediaInfoObjRef &media, uint32_t tag, bool main_file_track) {
    const uint32_t shown = main_file_track ? tag : 0;
    // A WAV file is only kept when it was read as one, but a file without any audio
    // track gets no row rather than a read past its track list.
    if (!media || !media->is_index_audio_track_valid(shown)) {
        zlog("ERREUR : Invalid audio track for mapping ui");
        return nullptr;
    }
    std::unique_ptr<ViewTrackAudioMap> r(new ViewTrackAudioMap({0, 0, 100, kChannelHeight}));
    r->tag_track = tag;
    r->is_main_file_track = main_file_track;
    r->set_wants_layer(true);
    r->layer()->set_masks_to_bounds(true);

    r->ui_btn_delete = r->add_subview(
        ViewBtnImage::init_one_state_btn_with_frame_and_image_name({0, 0, 16, 16}, std::string("DELETE_01.png")));
    ui::Weak<ViewTrackAudioMap> self(r.get());
    r->ui_btn_delete->set_selector_action_for_object(
        [self] {
            if (ViewTrackAudioMap *row = self.get()) row->act_btn_delete();
        },
        std::make_shared<int>(0));
    r->ui_src_file_link = r->add_subview(ViewFileLink2::init_with_frame_and_type({0, 0, 70, 25}, 0));
    r->ui_src_file_link->set_filepath(media->filepath);
    r->ui_lab_track_num = r->add_subview(
        ViewLabel::init_with_frame_and_text_and_type({0, 0, 40, 25}, "Tr " + two_digits(uint64_t(shown) + 1), 5));
    r->ui_lab_track_num->set_hidden(!main_file_track);

    const AudioInfo &track = media->info->audio_tracks[shown];
    r->channels_count = track.nb_channels;
    for (uint32_t c = 0; c < track.nb_channels; c++) {
        ViewTrackAudioChannelMap *ch =
            r->add_subview(ViewTrackAudioChannelMap::init_with_frame_and_channel_num({0, 0, 50, kChannelHeight}, c));
        ch->set_enabled_channel(track.channel_mapping ? track.channel_mapping[c] : 0);
        ch->delegateView = r.get();
        r->arr_view_channels.push_back(ch);
    }
    r->set_frame({0, 0, 100, r->get_height()});
    return r;
}

void ViewTrackAudioMap::set_new_layout(uint32_t layout) {
    for (ViewTrackAudioChannelMap *c : arr_view_channels) c->set_layout(layout);
    resize_view();
}

void ViewTrackAudioMap::set_visible_index(uint32_t index) {
    index_ui_line = index;
    refresh_bg_color();
}

void ViewTrackAudioMap::refresh_bg_color() {
    layer()->set_background_color(index_ui_line % 2 == 0 ? ui::Color::rgb255(18, 33, 42)
                                                         : ui::Color::rgb255(15, 28, 36));
}

void ViewTrackAudioMap::resize_view() {
    const double W = bounds().width, H = bounds().height;
    const double B = ui_btn_delete->frame().width;
    ui_btn_delete->set_frame({0, H - B, B, B});
    const double cw = arr_view_channels.empty() ? 0 : arr_view_channels.front()->get_expected_width();
    const double cx = W - 5 - cw;
    for (size_t i = 0; i < arr_view_channels.size(); i++) {
        arr_view_channels[i]->set_frame({cx, H - kChannelHeight * double(i + 1), cw, kChannelHeight});
        arr_view_channels[i]->resize_view();
    }
    const ui::Rect l = ui_lab_track_num->frame();
    const double lx = cx - (5 + l.width);
    ui_lab_track_num->set_frame(
        {lx, H - kChannelHeight + std::round((kChannelHeight - l.height) / 2), l.width, l.height});
    const double link_h = ui_src_file_link->frame().height;
    const double link_w = lx - 5 - (B + 5);
    if (link_w <= 5) {
        ui_src_file_link->set_hidden(true);
    } else {
        ui_src_file_link->set_hidden(false);
        ui_src_file_link->set_frame({B + 5, H - 5 - link_h, link_w, link_h});
        ui_src_file_link->resize_content();
    }
}

void ViewTrackAudioMap::act_btn_delete() {
    ViewAudioMapDelegate *d = delegateView.get();
    if (!d) return;
    if (is_main_file_track)
        d->ViewAudioMap_DeleteMainFileTrack(tag_track);
    else
        d->ViewAudioMap_DeleteExtWavTrack(tag_track);
}

void ViewTrackAudioMap::ViewAudioChannelMap_Channel_mappingChange(uint32_t channel, uint64_t mask) {
    ViewAudioMapDelegate *d = delegateView.get();
    if (!d) return;
    if (is_main_file_track)
        d->ViewAudioMap_MappingMainFileChange_for_ch_with_mapping(tag_track, channel, mask);
    else
        d->ViewAudioMap_MappingExtWavChange_for_ch_with_mapping(tag_track, channel, mask);
}

// ---- The list ----

std::unique_ptr<ViewScrollMappingAudio> ViewScrollMappingAudio::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewScrollMappingAudio> s(new ViewScrollMappingAudio(frame));
    s->build();
    ui::register_for_dragged_types(s.get(), {ui::file_url_drag_type()}, s.get());
    s->ui_insert_bar = s->ui_content_view->add_subview(ViewBarInsertScroll::init_with_frame({0, 0, frame.width, 2}));
    s->ui_insert_bar->set_hidden(true);
    return s;
}

void ViewScrollMappingAudio::clear() {
    for (ViewTrackAudioMap *r : arr_items) r->remove_from_superview();
    arr_items.clear();
    set_height_content_view(0);
}

void ViewScrollMappingAudio::refresh_with_task_with_delegate(const RqTaskRef &task, ViewAudioMapDelegate *delegate) {
    clear();
    nb_audio_main_track = 0;
    nb_audio_ext_wav = 0;
    std::vector<std::unique_ptr<ViewTrackAudioMap>> rows;
    double y = 2;
    const MediaInfoObjRef main = task ? task->in_main_file : nullptr;
    const uint32_t nb_tracks = main && main->info ? main->info->nb_audio_tracks : 0;
    for (uint32_t i = 0; i < nb_tracks; i++) {
        if (!main->info->audio_tracks[i].enable) continue;
        auto r = ViewTrackAudioMap::init_with_media_info_and_tag_and_is_main_file_track(main, i, true);
        if (!r) continue;
        if (!allowRemoveMainAudioTracks) r->hide_delete_btn();
        y += r->get_height() + 2;
        rows.push_back(std::move(r));
        nb_audio_main_track++;
    }
    originYAfterMainTrack = y - 2;
    if (task)
        for (size_t j = 0; j < task->arr_in_wav.size(); j++) {
            auto r = ViewTrackAudioMap::init_with_media_info_and_tag_and_is_main_file_track(task->arr_in_wav[j],
                                                                                            uint32_t(j), false);
            if (!r) continue;
            y += r->get_height() + 2;
            rows.push_back(std::move(r));
            nb_audio_ext_wav++;
        }
    set_height_content_view(y);
    y = 2;
    for (size_t p = 0; p < rows.size(); p++) {
        ViewTrackAudioMap *r = ui_content_view->add_subview(std::move(rows[p]));
        r->delegateView = delegate;
        r->set_visible_index(uint32_t(p));
        const ui::Rect f = r->frame();
        r->set_frame({0, y, f.width, f.height});
        y += f.height + 2;
        arr_items.push_back(r);
    }
    // The bar stays above the rows.
    if (auto bar = ui_insert_bar->remove_from_superview()) ui_content_view->add_subview(std::move(bar));
}

void ViewScrollMappingAudio::set_new_layout(uint32_t layout) {
    for (ViewTrackAudioMap *r : arr_items) r->set_new_layout(layout);
}

void ViewScrollMappingAudio::resize_view() {
    ViewSimpleScroll::resize_view();
    update_content_view_width();
    const double W = bounds().width;
    for (ViewTrackAudioMap *r : arr_items) {
        const ui::Rect f = r->frame();
        r->set_frame({f.x, f.y, W, f.height});
        r->resize_view();
    }
    ui_insert_bar->resize_for_width(W);
}

// ---- Insert bar and drops ----

void ViewScrollMappingAudio::show_bar_at_start() {
    ui_insert_bar->set_frame_origin({0, originYAfterMainTrack});
    ui_insert_bar->set_hidden(false);
}

void ViewScrollMappingAudio::show_bar_at_end() {
    ui_insert_bar->set_frame_origin({0, ui_content_view->frame().height - 2});
    ui_insert_bar->set_hidden(false);
}

void ViewScrollMappingAudio::show_bar_at_index(uint64_t index) {
    if (index >= arr_items.size()) {
        show_bar_at_end();
        return;
    }
    if (index == 0) {
        show_bar_at_start();
        return;
    }
    ui_insert_bar->set_frame_origin({0, arr_items[index]->frame().y - 2});
    ui_insert_bar->set_hidden(false);
}

uint64_t ViewScrollMappingAudio::get_insert_id_for_mouse(ui::Point p) const {
    const uint64_t n = arr_items.size();
    uint64_t pos = n;
    for (uint64_t i = 0; i < n; i++) {
        const ui::Rect f = arr_items[i]->frame();
        const double r = std::round(f.height / 2);
        if (ui::Rect{f.x, f.y - 2, f.width, r + 2}.contains(p)) {
            pos = i;
            break;
        }
        if (ui::Rect{f.x, f.y + f.height - r, f.width, r + 2}.contains(p)) {
            pos = i + 1;
            break;
        }
    }
    if (pos >= n) return kAfterLast;
    // Dropped files never go among the main file's tracks.
    return pos < nb_audio_main_track ? nb_audio_main_track : pos;
}

void ViewScrollMappingAudio::update_pos_bar_for_mouse(ui::Point content_point) {
    show_bar_at_index(get_insert_id_for_mouse(content_point));
}

uint64_t ViewScrollMappingAudio::dragging_entered(const ui::DraggingInfo &) { return ui::drag_operation::every; }

uint64_t ViewScrollMappingAudio::dragging_updated(const ui::DraggingInfo &info) {
    const ui::Point scroll = get_scroll_coord_from_mouse_coord(info.location_in_window);
    update_pos_bar_for_mouse(get_content_coord_from_scroll_coord(scroll));
    evaluate_auto_scroll(scroll);
    return ui::drag_operation::every;
}

void ViewScrollMappingAudio::end_drag_feedback() {
    invalidate_timer_scroll();
    hide_insert_bar();
}

// A drag that leaves the list or ends elsewhere leaves no bar behind.
void ViewScrollMappingAudio::dragging_exited(const ui::DraggingInfo &) { end_drag_feedback(); }

void ViewScrollMappingAudio::dragging_ended(const ui::DraggingInfo &) { end_drag_feedback(); }

// Every dropped file goes to the task, which says which ones it refuses.
bool ViewScrollMappingAudio::perform_drag_operation(const ui::DraggingInfo &info) {
    end_drag_feedback();
    uint64_t index = get_insert_id_for_mouse(get_content_coord_from_mouse_coord(info.location_in_window));
    if (index != kAfterLast) index -= nb_audio_main_track;
    const std::vector<std::string> paths = info.file_paths();
    if (!paths.empty())
        if (ViewScrollMappingAudioDelegate *d = delegateView.get())
            d->ViewScrollMappingAudio_DropFilesAtIndex_at_index(paths, index);
    return true;
}

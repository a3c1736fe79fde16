#include "ui/panels/view_naming_mask_params.h"

#include <QString>
#include <algorithm>

#include "platform/core/log.h"

const std::vector<NamingMaskToken> &ViewNamingMaskParams::video_tokens() {
    static const std::vector<NamingMaskToken> t = {
        {"Source name", "[src_name]", "Input basename"},
        {"Resolution", "[width]x[height]", "Target file resolution"},
        {"Codec", "[codec]", "Target codec"},
        {"Max Chunks", "[chunks]", "Number of HAP chunks"},
        {"Channel count", "[ch_count]", "Number of audio channels"},
        {"Date", "[YYYY][MM][DD]", "Date when input file have been add to the renderqueue"},
        {"Hour", "[hh]_[mm]", "Hour when input file have been add to the renderqueue"},
        {"Crop name", "[crop_name]", "Name of the crop zone. Set only in multicrop mode, empty otherwise"},
        {"Crop origin", "[crop_x]_[crop_y]", "crop origin X and Y"},
        {"Crop index", "[crop_index]",
         "Index of the crop zone (first index is 1). Set only in multicrop mode, empty otherwise"},
    };
    return t;
}

const std::vector<NamingMaskToken> &ViewNamingMaskParams::audio_tokens() {
    static const std::vector<NamingMaskToken> t = {
        {"Source name", "[src_name]", "Add mask to output name"},
        {"Channel count", "[ch_count]", "Add mask to output name"},
        {"Date", "[YYYY][MM][DD]", "Add mask to output name"},
        {"Hour", "[hh]_[mm]", "Add mask to output name"},
    };
    return t;
}

std::unique_ptr<ViewNamingMaskParams> ViewNamingMaskParams::init_with_frame_and_arr_btn_name_and_arr_mask_key_and_width_btn(
    const ui::Rect &frame, const std::vector<std::string> &names, const std::vector<std::string> &keys,
    double width_btn) {
    std::unique_ptr<ViewNamingMaskParams> v(new ViewNamingMaskParams(frame));
    v->arr_mask_key = keys;
    v->width_btn = width_btn;
    v->ui_lab_output_name =
        v->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "Output name", 1));
    v->ui_entry_mask = v->add_subview(ViewTextEntry::initWithFrame({0, 0, 100, 25}));
    v->ui_entry_mask->textFieldDelegate = v.get();
    v->ui_entry_mask->set_edit_on_clic(true);
    v->ui_entry_mask->disable_text_edition();
    if (names.size() == keys.size()) {
        for (size_t i = 0; i < names.size(); i++) {
            ViewBtnText *b =
                v->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({0, 0, width_btn, 25}, names[i]));
            b->delegateView = v.get();
            b->tag_view = i;
            b->set_macos_tooltip("Add mask to output name");
            b->set_as_rollover_btn();
            v->arr_ui_btn_mask.push_back(b);
        }
    } else {
        zlog("ERR : Invalid naming mask arr length (%lu ; %lu)", (unsigned long)names.size(),
             (unsigned long)keys.size());
    }
    v->resize_view();
    return v;
}

std::unique_ptr<ViewNamingMaskParams> make_naming_mask_editor(const std::vector<NamingMaskToken> &tokens,
                                                              bool with_tooltips) {
    std::vector<std::string> names, keys, tooltips;
    for (const NamingMaskToken &t : tokens) {
        names.push_back(t.title);
        keys.push_back(t.key);
        tooltips.push_back(t.tooltip);
    }
    auto v = ViewNamingMaskParams::init_with_frame_and_arr_btn_name_and_arr_mask_key_and_width_btn(
        {0, 0, 400, 200}, names, keys, 110);
    if (with_tooltips) v->set_tooltip_from_arr(tooltips);
    return v;
}

void ViewNamingMaskParams::set_tooltip_from_arr(const std::vector<std::string> &tooltips) {
    for (size_t i = 0; i < tooltips.size(); i++) {
        if (i >= arr_ui_btn_mask.size()) {
            zlog("DEV !! : More tooltip (%lu) in naming mask params than buttons (%lu)", (unsigned long)tooltips.size(),
                 (unsigned long)arr_ui_btn_mask.size());
            continue;
        }
        arr_ui_btn_mask[i]->set_macos_tooltip(tooltips[i]);
    }
}

void ViewNamingMaskParams::set_enabled_state(bool on) {
    is_enabled = on;
    refresh_content();
}

void ViewNamingMaskParams::refresh_content() {
    ui_lab_output_name->set_enabled_state(is_enabled);
    ui_entry_mask->set_enabled_state(is_enabled);
    for (ViewBtnText *b : arr_ui_btn_mask) b->set_enabled_state(is_enabled);
}

void ViewNamingMaskParams::set_naming_mask(const std::optional<std::string> &mask) {
    isMultipleVal = false;
    if (mask && !mask->empty()) {
        ui_entry_mask->set_string_value(*mask);
        return;
    }
    ui_entry_mask->set_string_value("");
    entry_mask_is_cursor_at_end = true;
    entry_mask_pos_cursor = 0;
}

void ViewNamingMaskParams::set_is_multiple_val() {
    isMultipleVal = true;
    ui_entry_mask->set_string_value("");
}

bool ViewNamingMaskParams::is_multiple_val() const {
    if (!ui_entry_mask->string_value().empty()) return false;
    return isMultipleVal;
}

std::optional<std::string> ViewNamingMaskParams::get_naming_mask() const {
    std::string s = ui_entry_mask->string_value();
    if (s.empty()) return std::nullopt;
    return s;
}

uint64_t ViewNamingMaskParams::get_nb_lines_for_width(double width) const {
    if (width < width_btn) return 0;
    uint64_t rows = 1;
    double remaining = width;
    for (size_t i = 0; i < arr_ui_btn_mask.size(); i++) {
        remaining -= width_btn;
        if (remaining < 0) {
            rows++;
            remaining = width - width_btn;
        }
        remaining -= 5;
    }
    return rows;
}

void ViewNamingMaskParams::resize_view() {
    const double W = bounds().width, H = bounds().height;
    // Rows 25 high and 30 apart from the top edge.
    auto row_y = [H](int row) { return H - 25 - 30 * row; };
    ui_lab_output_name->set_frame({0, row_y(0), W, 25});
    ui_entry_mask->set_frame({0, row_y(1), W, 25});
    double x = 0;
    int row = 2;
    for (ViewBtnText *b : arr_ui_btn_mask) {
        if (x > 0 && x + width_btn > W) {
            row++;
            x = 0;
        }
        b->set_frame({x, row_y(row), width_btn, 25});
        b->set_hidden(width_btn > W);
        b->resize_view();
        x += width_btn + 5;
    }
}

bool ViewNamingMaskParams::need_add_underscore_to_mask() const {
    const QString text = QString::fromStdString(ui_entry_mask->string_value());
    if (text.isEmpty()) return false;
    const int64_t n = text.size(), p = entry_mask_pos_cursor;
    QChar before;
    if (entry_mask_is_cursor_at_end || p >= n) before = text.back();
    else if (p <= 0) return false;
    else before = text.at(int(p - 1));
    return before != QChar('_');
}

void ViewNamingMaskParams::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewNamingMaskParams::controlTextDidEndEditing(ViewTextEntry *field) {
    entry_mask_is_cursor_at_end = field->is_cursor_at_end();
    entry_mask_pos_cursor = field->get_cursor_pos();
    field->disable_text_edition();
    call_delegate_refresh_pvw();
}

void ViewNamingMaskParams::ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t) {
    if (tag >= arr_mask_key.size()) {
        zlog("ERR : Invalid btn tag : %lu", (unsigned long)tag);
        return;
    }
    isMultipleVal = false;
    QString token = QString::fromStdString(arr_mask_key[tag]);
    if (need_add_underscore_to_mask()) token.prepend(QChar('_'));
    QString text = QString::fromStdString(ui_entry_mask->string_value());
    const int64_t n = text.size(), p = std::max<int64_t>(0, entry_mask_pos_cursor);
    if (entry_mask_is_cursor_at_end) {
        ui_entry_mask->set_string_value((text + token).toStdString());
    } else if (n > 0 && p < n) {
        text.insert(int(p), token);
        ui_entry_mask->set_string_value(text.toStdString());
        if (ui_entry_mask->is_editing()) ui_entry_mask->set_selected_range(int(p + token.size()), 0);
        entry_mask_pos_cursor = p + token.size();
    } else if (n > 0) {
        zlog("On insert a la fin");
        text += token;
        ui_entry_mask->set_string_value(text.toStdString());
        entry_mask_pos_cursor = text.size();
    } else {
        zlog("Empty");
        ui_entry_mask->set_string_value(token.toStdString());
        entry_mask_pos_cursor = token.size();
    }
    call_delegate_refresh_pvw();
}

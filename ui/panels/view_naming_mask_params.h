#pragma once
// The output-name mask editor: "Output name", the mask entry and a block of token
// buttons. A token goes in at the insertion point remembered when typing last ended,
// after a "_" unless the character before it is one. Unflipped (y up).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_text_entry.h"

// One token button: its title, the text it inserts and its system tooltip.
struct NamingMaskToken {
    const char *title;
    const char *key;
    const char *tooltip;
};

class ViewNamingMaskParams : public ui::View, public ViewBtnTextDelegate, public ViewTextFieldDelegate {
public:
    // The ten tokens of the HAP outputs' mask and the four of the WAV outputs' mask.
    static const std::vector<NamingMaskToken> &video_tokens();
    static const std::vector<NamingMaskToken> &audio_tokens();

    // No button when the two arrays differ in length.
    static std::unique_ptr<ViewNamingMaskParams> init_with_frame_and_arr_btn_name_and_arr_mask_key_and_width_btn(
        const ui::Rect &frame, const std::vector<std::string> &names, const std::vector<std::string> &keys,
        double width_btn);
    // Button i gets tooltip i.
    void set_tooltip_from_arr(const std::vector<std::string> &tooltips);
    void set_enabled_state(bool on);
    void refresh_content();

    // One mask; none or empty empties the entry and puts the insertion point at its end.
    void set_naming_mask(const std::optional<std::string> &mask);
    // The edited tasks differ: an empty entry, read back as several values until it holds text.
    void set_is_multiple_val();
    bool is_multiple_val() const;
    // None when the entry is empty.
    std::optional<std::string> get_naming_mask() const;

    double get_need_height_for_width(double width) const { return 55 + 30 * double(get_nb_lines_for_width(width)); }
    uint64_t get_nb_lines_for_width(double width) const;
    void resize_view();
    bool need_add_underscore_to_mask() const;
    void call_delegate_refresh_pvw();
    void act_btn_mask() { call_delegate_refresh_pvw(); }

    // The end of typing: the insertion point is read while the entry still answers it.
    void controlTextDidEndEditing(ViewTextEntry *field) override;
    void ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;

    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    bool is_enabled = true;
    ViewLabel *ui_lab_output_name = nullptr;
    ViewTextEntry *ui_entry_mask = nullptr;
    std::vector<ViewBtnText *> arr_ui_btn_mask;
    std::vector<std::string> arr_mask_key;
    double width_btn = 110;
    bool isMultipleVal = true;
    bool entry_mask_is_cursor_at_end = true;
    int64_t entry_mask_pos_cursor = 0;  // in UTF-16 units, as the entry counts

protected:
    explicit ViewNamingMaskParams(const ui::Rect &frame) : ui::View(frame) {}
};

// A mask editor with these tokens (their tooltips given when `with_tooltips`).
std::unique_ptr<ViewNamingMaskParams> make_naming_mask_editor(const std::vector<NamingMaskToken> &tokens,
                                                              bool with_tooltips);

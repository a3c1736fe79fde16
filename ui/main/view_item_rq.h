#pragma once
// One row of the render-queue list: the task's header line (fold triangle, source name,
// smart-rendering, video and audio pictures, progress bar, state picture) and, expanded,
// its preset choice, external WAV sources, output links and progress texts. Its colour
// tells the shown state, the selection and the parity of its position. The row never
// changes the task: it reports to its list by its tag (its position).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/queue/rq_task.h"
#include "model/settings/settings_list.h"
#include "platform/ui/color.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_btn_image.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_file_link.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_simple_image.h"
#include "ui/toolkit/view_task_progress_bar.h"

class ViewItemRqDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewItemRq_ClicMinimize(uint64_t tag) = 0;
    virtual void ViewItemRq_ClicMaximize(uint64_t tag) = 0;
    virtual void ViewItemRq_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) = 0;
    virtual void ViewItemRq_RightClicItem_at_event(uint64_t tag, const ui::Event &event) = 0;
    virtual void ViewItemRq_ClicComboPreset_at_rect_for_data_src(uint64_t tag, const ui::Rect &rect_in_window,
                                                                 std::shared_ptr<DataSourceSubMenu> data_source) = 0;
    virtual void ViewItemRq_ComboPresetValueChanged(uint64_t tag) = 0;
    virtual void ViewItemRq_ChangeOutFile_with_path_at_index(uint64_t tag, const std::string &path,
                                                             uint64_t index_out) = 0;
    // A plain double click on the row, after the report of its first click.
    virtual void ViewItemRq_DoubleClic(uint64_t tag) { (void)tag; }
};

class ViewItemRq : public ui::View, public ViewCombobox2Delegate, public ViewFileLink2Delegate {
public:
    // Starts minimised; with a task, shows it. `frame`'s width is the row's width. With
    // `parts_later` the row is out of view until set_in_view says otherwise.
    static std::unique_ptr<ViewItemRq> init_with_frame_and_tag_and_task_and_settings_list(const ui::Rect &frame,
                                                                                        uint64_t tag,
                                                                                        const RqTaskRef &task,
                                                                                        SettingsListRef settings,
                                                                                        bool parts_later = false);

    void refresh_params(const RqTaskRef &task);
    void refresh_progress(const RqTaskRef &task);
    // Lays the row out for width W (its frame becomes (2, y, W, its height)).
    void resize_view(double W);
    // A row out of view has no parts (labels, pictures, bar, combo box, links) until it
    // first comes into view, and its parts wait until it comes back to show the task's
    // changes: a list of thousands of rows keeps a few dozen up to date. Its colour, tag,
    // folding and height always follow at once.
    void set_in_view(bool on);
    // The row starts again with another task (or none), out of view, as a new row made with
    // `parts_later`; parts it has are brought up to date once in view.
    void take_task(uint64_t tag, const RqTaskRef &task, double W);
    bool is_in_view() const { return in_view_; }
    bool has_parts() const { return ui_btn_minimize != nullptr; }
    bool set_is_minimize(bool on);
    bool set_is_selected(bool on);
    void set_tag_view(uint64_t tag);
    void set_state(uint64_t state);
    void update_bg_color();
    std::optional<std::string> get_preset_name_from_combo() const;
    static std::string get_str_for_val_progress(const std::optional<std::string> &s);
    void act_btn_minimize();

    // Background of the row for a shown state, the selection and the parity of the tag.
    static ui::Color bg_color_for(uint64_t state, bool selected, uint64_t tag);
    // The name shown for a progress step; "" when the step has none.
    static std::string step_name(uint32_t step);
    static std::optional<std::string> state_picture(uint64_t state);

    void mouse_down(const ui::Event &e) override;
    void mouse_up(const ui::Event &e) override;
    void right_mouse_down(const ui::Event &e) override;
    // The window's activation and modal blocking, which reach every widget of the window
    // one by one, stop at the row: nothing in it draws or acts on them, and a long queue
    // holds tens of thousands of parts.
    bool event(QEvent *e) override;
    void process_mouse_up_down_and_is_mouse_down(const ui::Event &e, bool is_mouse_down);

    void ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data_source) override;
    void ViewCombobox2_ValueChanged(uint64_t tag) override;
    void ViewFileLink2_ChooseNewPath_with_path(uint64_t tag, const std::string &path) override;

    ui::Weak<ViewItemRqDelegate> delegateView;
    uint64_t tag_view = 0;
    bool is_minimize = true;
    bool is_selected = false;
    double height_minimize = 40;
    double height_full = 40;
    std::string uuid_ref_task;
    uint64_t state_task = 0;
    SettingsListRef settings_list;

    ViewBtnImage *ui_btn_minimize = nullptr;
    ViewLabel *ui_name_main_file = nullptr;
    View_SimpleImage *ui_picto_smart_render = nullptr;
    View_SimpleImage *ui_picto_task_video = nullptr;
    View_SimpleImage *ui_picto_task_sound = nullptr;
    View_SimpleImage *ui_picto_state = nullptr;
    ViewTaskProgressBar *ui_progress_bar = nullptr;
    ViewLabel *ui_lab_preset = nullptr;
    ViewCombobox2 *ui_combo_preset_name = nullptr;
    ViewLabel *ui_lab_step = nullptr;
    ViewLabel *ui_val_step = nullptr;
    ViewLabel *ui_lab_elapsed_time = nullptr;
    ViewLabel *ui_val_elapsed_time = nullptr;
    ViewLabel *ui_lab_est_remain_time = nullptr;
    ViewLabel *ui_val_est_remain_time = nullptr;
    ViewLabel *ui_lab_process_fps = nullptr;
    ViewLabel *ui_val_process_fps = nullptr;
    ViewLabel *ui_lab_in_wav = nullptr;
    std::vector<ViewFileLink2 *> arr_ui_src_wav_file_link;
    ViewLabel *ui_lab_out_file = nullptr;
    std::vector<ViewFileLink2 *> arr_ui_out_file_link;

protected:
    explicit ViewItemRq(const ui::Rect &frame) : ui::View(frame) {}
    void create_ui();

private:
    void apply_editable(bool editable);
    void apply_params(const RqTaskRef &task, const std::vector<std::string> &outs,
                      const std::vector<std::string> &wavs);
    void apply_progress(const RqTaskRef &task);
    void layout_parts(double W, double H);
    std::vector<ViewLabel *> status_labels() const;
    // The preset combo's entries and value for a task.
    std::pair<std::vector<std::string>, std::string> preset_choice(const RqTaskRef &task) const;
    RqTaskRef shown_task_;      // the task the row shows, as last given
    bool in_view_ = true;
    bool parts_stale_ = false;  // the parts do not show shown_task_ yet
    // Lets the minimise button's action, performed on the next pass, see that the row is gone
    // or serves another task (replaced by take_task).
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
    void arm_btn_minimize();
};

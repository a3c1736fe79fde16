/*
 * Moves settings between the task list and the controls of the task-parameters dialog, driven by
 * tables. A row's show takes a value from d.task_list, with a flag for tasks that disagree, and
 * passes both to a page; its read goes the other way. setting_rows() merges the rows here with the
 * naming rows in ascending number order, while read_order() gives a separate order for reading
 * back. Result texts come from the first task's computed results, and choice lists tie a combo box
 * to what follows a new selection. The accessors build their merged lists once, on the first call,
 * so that call must come after this file's tables are constructed.
 */
#include "ui/taskparams/task_params_tables.h"

#include <algorithm>

#include "ui/taskparams/dialog_task_params.h"

namespace task_params {

namespace {

using D = DialogTaskParams;

// A setting of the video page: list getter and setter, page setter and getter.
#define VIDEO_ROW(n, LIST_GET, LIST_SET, PAGE_SET, PAGE_GET)      \
    SettingRow {                                                   \
        n,                                                         \
            [](D &d) {                                             \
                bool mv = false;                                   \
                auto v = d.task_list->LIST_GET(&mv);               \
                d.video_page()->PAGE_SET(v, mv);                   \
            },                                                     \
            [](D &d) {                                             \
                bool mv = false;                                   \
                auto v = d.video_page()->PAGE_GET(&mv);            \
                d.task_list->LIST_SET(v, mv);                      \
            }                                                      \
    }

// A setting of the source interpretation that applies only to some sources.
#define SOURCE_ROW(n, LIST_GET, LIST_SET, PANEL_SET, PANEL_GET) \
    SettingRow {                                                 \
        n,                                                       \
            [](D &d) {                                           \
                bool mv = false, need = false;                   \
                auto v = d.task_list->LIST_GET(&mv, &need);      \
                d.file_interpret()->PANEL_SET(v, need, mv);      \
            },                                                   \
            [](D &d) {                                           \
                bool mv = false;                                 \
                auto v = d.file_interpret()->PANEL_GET(&mv);     \
                d.task_list->LIST_SET(v, mv);                    \
            }                                                    \
    }


// The crop rows that stand for a crop mode (the first item's values and the options).
bool crop_row_applies(uint32_t mode, int row) {
    // The row numbers are those of kRows: 16 top, 17 left, 18 multiple of 4, 19 bottom, 20 right,
    // 21 width, 22 height, 23 scale to screen, 24 and 25 screen size, 26 autocrop sides, 27
    // multicrop items. A new row built on the crop helpers must be listed here as well, or it is
    // neither shown for a common mode nor read back.
    switch (mode) {
    // A corner and a size: top, left, width and height, with the multiple-of-4 option.
    case 1: return row == 16 || row == 17 || row == 18 || row == 21 || row == 22;
    // Four edges: the same top and left as mode 1, but bottom and right in place of width and
    // height.
    case 2: return row == 16 || row == 17 || row == 18 || row == 19 || row == 20;
    // A screen size with its scaling option; the multiple-of-4 option is shared with modes 1 and
    // 2.
    case 3: return row == 18 || row == 23 || row == 24 || row == 25;
    // The autocrop sides. Row 26 shows itself without asking this function, so this case decides
    // only whether the sides are read back.
    case 5: return row == 26;
    // No crop row belongs to this mode, so the helpers below neither show nor read a value for it.
    case 6: return false;
    // Every other mode value, 0 and 4 included, goes with the multicrop items.
    default: return row == 27;
    }
}

// A crop row is shown for the tasks' common crop mode. Tasks that differ in crop mode put
// the row's controls into their several-values state, so that a mode chosen later leaves
// each task its own values.
template <class Show, class Differ>
void show_crop_row(D &d, int row, Show show, Differ differ) {
    // One of three things happens. If the modes differ, differ() runs for the row whatever its
    // number. If they agree and the row belongs to the mode, show() runs. Otherwise nothing is
    // called and the controls keep what they held: with a common mode of 2, row 19 (bottom) is
    // shown and row 21 (width) is left alone.
    bool modes_differ = false;
    const uint32_t mode = d.task_list->get_global_crop_mode(&modes_differ);
    if (modes_differ) differ();
    else if (crop_row_applies(mode, row)) show();
}

// Read back only when the mode list shows one mode, for the rows of that mode.
template <class Read>
void read_crop_row(D &d, int row, Read read) {
    // A negative value means that no single mode is chosen. Reading on would write one set of crop
    // values over tasks that may use different modes.
    if (d.video_page()->ui_crop_params->ui_combo_crop_mode->get_value() < 0) return;
    bool mv = false;
    // The mode is asked of the page, not of the task list, so the rows follow what the user sees
    // chosen. With mode 2 on the page, row 19 is written to the tasks and row 21 is not, so a
    // width stored in them survives. The flag is not needed, since the several-modes case has
    // already returned.
    if (crop_row_applies(d.video_page()->get_global_crop_mode(&mv), row)) read();
}

// A crop value with its expression.
#define CROP_VALUE_ROW(n, NAME)                                                                         \
    SettingRow {                                                                                        \
        n,                                                                                              \
            [](D &d) {                                                                                  \
                show_crop_row(                                                                          \
                    d, n,                                                                               \
                    [&d] {                                                                              \
                        bool mv = false;                                                                \
                        const uint32_t v = d.task_list->get_vid_crop_##NAME(&mv);                       \
                        d.video_page()->set_crop_##NAME##_and_mv(v, mv);                                \
                        mv = false;                                                                     \
                        const std::string s = d.task_list->get_vid_crop_##NAME##_eval_str(&mv);         \
                        d.video_page()->set_crop_##NAME##_eval_str_and_mv(s, mv);                       \
                    },                                                                                  \
                    [&d] {                                                                              \
                        d.video_page()->set_crop_##NAME##_and_mv(0, true);                              \
                        d.video_page()->set_crop_##NAME##_eval_str_and_mv("", true);                    \
                    });                                                                                 \
            },                                                                                          \
            [](D &d) {                                                                                  \
                read_crop_row(d, n, [&d] {                                                              \
                    bool mv = false;                                                                    \
                    const uint32_t v = d.video_page()->get_vid_crop_##NAME(&mv);                        \
                    d.task_list->set_vid_crop_##NAME##_and_mv(v, mv);                                   \
                    mv = false;                                                                         \
                    const std::string s = d.video_page()->get_vid_crop_##NAME##_eval_str(&mv);          \
                    d.task_list->set_vid_crop_##NAME##_eval_str_and_mv(s, mv);                          \
                });                                                                                     \
            }                                                                                           \
    }

// A crop option (check box).
#define CROP_OPTION_ROW(n, LIST_GET, LIST_SET, PAGE_SET, PAGE_GET)                                      \
    SettingRow {                                                                                        \
        n,                                                                                              \
            [](D &d) {                                                                                  \
                show_crop_row(                                                                          \
                    d, n,                                                                               \
                    [&d] {                                                                              \
                        bool mv = false;                                                                \
                        const bool v = d.task_list->LIST_GET(&mv);                                      \
                        d.video_page()->PAGE_SET(v, mv);                                                \
                    },                                                                                  \
                    [&d] { d.video_page()->PAGE_SET(false, true); });                                   \
            },                                                                                          \
            [](D &d) {                                                                                  \
                read_crop_row(d, n, [&d] {                                                              \
                    bool mv = false;                                                                    \
                    const bool v = d.video_page()->PAGE_GET(&mv);                                       \
                    d.task_list->LIST_SET(v, mv);                                                       \
                });                                                                                     \
            }                                                                                           \
    }

// A scale value with its expression.
#define SCALE_VALUE_ROW(n, NAME)                                                                        \
    SettingRow {                                                                                        \
        n,                                                                                              \
            [](D &d) {                                                                                  \
                bool mv = false;                                                                        \
                const uint32_t v = d.task_list->get_vid_scale_##NAME(&mv);                              \
                d.video_page()->set_scale_##NAME##_and_mv(v, mv);                                       \
                mv = false;                                                                             \
                const std::string s = d.task_list->get_vid_scale_##NAME##_eval_str(&mv);                \
                d.video_page()->set_scale_##NAME##_eval_str_and_mv(s, mv);                              \
            },                                                                                          \
            [](D &d) {                                                                                  \
                bool mv = false;                                                                        \
                const uint32_t v = d.video_page()->get_vid_scale_##NAME(&mv);                           \
                d.task_list->set_vid_scale_##NAME##_and_mv(v, mv);                                      \
                mv = false;                                                                             \
                const std::string s = d.video_page()->get_vid_scale_##NAME##_eval_str(&mv);             \
                d.task_list->set_vid_scale_##NAME##_eval_str_and_mv(s, mv);                             \
            }                                                                                           \
    }

// A setting of the audio page: list getter and setter, page setter and getter.
template <class ListGet, class ListSet, class PageSet, class PageGet>
SettingRow audio_row(int n, ListGet list_get, ListSet list_set, PageSet page_set, PageGet page_get) {
    // Does for the audio page what VIDEO_ROW does for the video page, but with member pointers in
    // place of pasted names. The pointers are captured by value, so the returned row does not
    // depend on this call's parameters. The getter's result type must suit the matching setter on
    // the other side.
    return {n,
            [list_get, page_set](D &d) {
                bool mv = false;
                // The list is dereferenced first because the standard smart pointers have no ->*
                // operator; this form works for them and for a plain pointer alike.
                auto v = ((*d.task_list).*list_get)(&mv);
                (d.audio_page()->*page_set)(v, mv);
            },
            [list_set, page_get](D &d) {
                bool mv = false;
                // The flag travels with the value, so the list setter can tell a control in its
                // several-values state from one that holds a real value.
                auto v = (d.audio_page()->*page_get)(&mv);
                ((*d.task_list).*list_set)(v, mv);
            }};
}

// A value and the expression it was typed as, which travel together.
SettingRow with_expression(const SettingRow &value, const SettingRow &expression) {
    // The combined row takes the number of the value row; the number of the expression row is not
    // used. Both rows are copied into the two functions, so temporaries may be passed in. Both
    // must have a show and a read, because these are called without a test for null, which rules
    // out show-only rows such as 29.
    return {value.number,
            [value, expression](D &d) {
                // Value first, then expression, the same order as in the crop and scale macros.
                // Each row function has its own flag, so a disagreement about the one does not
                // mark the other.
                value.show(d);
                expression.show(d);
            },
            [value, expression](D &d) {
                value.read(d);
                expression.read(d);
            }};
}

// Each row holds a number, a show function (tasks to page) and a read function (page to tasks).
// Rows 29, 30 and 33 have a null read, as they only set the state of controls from the tasks and
// have nothing to store. The numbers are also used in crop_row_applies(), make_read_order() and
// the "after-crop size" result, so renumbering a row means changing those places too. Within this
// table the numbers run from 1 to 43, then 55 to 64, then 66.
const std::vector<SettingRow> kRows = {
    SOURCE_ROW(1, get_src_interpret_fps_mode_and_is_need, set_src_interpret_fps_mode_and_mv,
               set_src_fps_mode_and_is_need_and_is_mv, get_src_interpret_fps_mode),
    {2,
     [](D &d) {
         // The custom frame rate is written out by hand because it pairs a number with its
         // expression, and because its getter has no flag for whether the setting is needed, which
         // SOURCE_ROW would pass to the panel.
         bool mv = false;
         const double v = d.task_list->get_src_interpret_fps_val(&mv);
         d.file_interpret()->set_src_fps_custom_val_and_is_mv(v, mv);
         // Cleared so that the expression is judged on its own. Tasks may agree on the number and
         // still differ in how it was typed, for example 25 against 50/2: the number is then shown
         // as common and only the expression as differing.
         mv = false;
         const std::string s = d.task_list->get_src_interpret_fps_val_eval_str(&mv);
         d.file_interpret()->set_src_fps_custom_val_eval_str_and_is_mv(s, mv);
     },
     [](D &d) {
         // Number and expression are both written back, each with its own flag, so the tasks do
         // not end up with a new number beside an old expression.
         bool mv = false;
         const double v = d.file_interpret()->get_src_interpret_fps_val(&mv);
         d.task_list->set_src_interpret_fps_val_and_mv(v, mv);
         mv = false;
         const std::string s = d.file_interpret()->get_src_interpret_fps_val_eval_str(&mv);
         d.task_list->set_src_interpret_fps_val_eval_str_and_mv(s, mv);
     }},
    SOURCE_ROW(3, get_src_video_range_mode_and_is_need, set_src_video_range_mode_and_mv,
               set_src_video_range_and_is_need_and_is_mv, get_src_video_range_mode),
    SOURCE_ROW(4, get_src_alpha_mode_and_is_need, set_src_alpha_mode_val_and_mv,
               set_src_alpha_interpret_and_is_need_and_is_mv, get_src_alpha_mode_val),
    VIDEO_ROW(5, get_vid_enable_video, set_vid_enable_video_and_mv, set_enable_video_and_mv, get_vid_enable_video),
    VIDEO_ROW(6, get_vid_enable_smart_render, set_vid_enable_smart_render_and_mv, set_enable_smart_render_and_mv,
              get_vid_enable_smart_render),
    VIDEO_ROW(7, get_vid_alpha_mode, set_vid_alpha_mode_and_mv, set_alpha_mode_and_mv, get_vid_alpha_mode),
    VIDEO_ROW(8, get_vid_codec_hap, set_vid_codec_hap_and_mv, set_hap_codec_mode_and_mv, get_vid_codec_hap),
    VIDEO_ROW(9, get_vid_hap_quality, set_vid_hap_quality_and_mv, set_hap_quality_and_mv, get_vid_hap_quality),
    VIDEO_ROW(10, get_vid_enable_snappy, set_vid_enable_snappy_and_mv, set_enable_snappy_and_mv,
              get_vid_enable_snappy),
    {11,
     [](D &d) {
         // Same pattern as the custom frame rate in row 2, here for a whole number on the video
         // page: the value and its expression are fetched, flagged and shown separately.
         bool mv = false;
         const uint32_t v = d.task_list->get_vid_chunks(&mv);
         d.video_page()->set_chunks_and_mv(v, mv);
         // Without this reset, tasks that differ in the number could mark the expression as
         // differing too.
         mv = false;
         const std::string s = d.task_list->get_vid_chunks_eval_str(&mv);
         d.video_page()->set_chunks_eval_str_and_mv(s, mv);
     },
     [](D &d) {
         // The way back mirrors the show above, and the number is stored before its expression.
         bool mv = false;
         const uint32_t v = d.video_page()->get_vid_chunks(&mv);
         d.task_list->set_vid_chunks_and_mv(v, mv);
         mv = false;
         const std::string s = d.video_page()->get_vid_chunks_eval_str(&mv);
         d.task_list->set_vid_chunks_eval_str_and_mv(s, mv);
     }},
    VIDEO_ROW(12, get_vid_fps_mode, set_vid_fps_mode_and_mv, set_fps_mode_and_mv, get_vid_fps_mode),
    VIDEO_ROW(13, get_vid_fps_custom, set_vid_fps_custom_and_mv, set_custom_fps_and_mv, get_vid_fps_custom),
    VIDEO_ROW(14, get_vid_alpha_conv, set_vid_alpha_interpretation_and_mv, set_alpha_conv_and_mv,
              get_vid_alpha_conv),
    VIDEO_ROW(15, get_global_crop_mode, set_vid_global_crop_mode_and_mv, set_global_crop_mode_and_mv,
              get_global_crop_mode),
    CROP_VALUE_ROW(16, top),
    CROP_VALUE_ROW(17, left),
    CROP_OPTION_ROW(18, get_vid_crop_to_multiple_4, set_vid_crop_to_multiple_4_and_mv, set_crop_mult_4_and_mv,
                    get_vid_crop_to_multiple_4),
    CROP_VALUE_ROW(19, bottom),
    CROP_VALUE_ROW(20, right),
    CROP_VALUE_ROW(21, width),
    CROP_VALUE_ROW(22, height),
    CROP_OPTION_ROW(23, get_vid_crop_scale_to_screen_res, set_vid_crop_scale_to_screen_res_and_mv,
                    set_crop_scale_to_screen_res_and_mv, get_vid_crop_scale_to_screen_res),
    CROP_VALUE_ROW(24, screen_width),
    CROP_VALUE_ROW(25, screen_height),
    {26,
     [](D &d) {
         // Tasks that differ in crop mode keep their own sides too. The sides are shown in
         // every mode (the selection is hidden outside Autocrop), so that a switch into
         // Autocrop keeps the tasks' sides, or turns all four on when they had none.
         bool modes_differ = false;
         // This row asks for the mode itself instead of going through show_crop_row(), which would
         // skip the sides in every mode but 5.
         const uint32_t mode = d.task_list->get_global_crop_mode(&modes_differ);
         // All four sides share one index order throughout: left, top, right, bottom. Both arrays
         // start as false.
         bool v[4] = {}, mv[4] = {};
         if (modes_differ) {
             // Puts each side into the several-values state, with on as the value that goes along
             // with the flag.
             for (int i = 0; i < 4; i++) v[i] = mv[i] = true;
         } else {
             v[0] = d.task_list->get_vid_autocrop_left(&mv[0]);
             v[1] = d.task_list->get_vid_autocrop_top(&mv[1]);
             v[2] = d.task_list->get_vid_autocrop_right(&mv[2]);
             v[3] = d.task_list->get_vid_autocrop_bottom(&mv[3]);
             // True only if no side is on and the tasks agree on all four. A raised flag means
             // that some tasks do have a side of their own, so the defaults below must not be
             // applied.
             const bool none = std::none_of(v, v + 4, [](bool b) { return b; }) &&
                               std::none_of(mv, mv + 4, [](bool b) { return b; });
             // Example: the tasks share mode 1 and have no side on, so the page gets all four on,
             // ready for a switch to Autocrop. The tasks themselves stay as they are, since row 26
             // is read back only in mode 5. In mode 5 an empty choice is the user's own and is
             // shown as it is.
             if (mode != 5 && none)
                 for (bool &b : v) b = true;
         }
         d.video_page()->set_autocrop_left_and_mv(v[0], mv[0]);
         d.video_page()->set_autocrop_top_and_mv(v[1], mv[1]);
         d.video_page()->set_autocrop_right_and_mv(v[2], mv[2]);
         d.video_page()->set_autocrop_bottom_and_mv(v[3], mv[3]);
     },
     [](D &d) {
         // Passes only when the page shows mode 5. Thus the four sides turned on as a default by
         // the show above do not reach the tasks while another mode is chosen.
         read_crop_row(d, 26, [&d] {
             bool mv = false;
             bool v = d.video_page()->get_vid_autocrop_left(&mv);
             d.task_list->set_vid_autocrop_left_and_mv(v, mv);
             // One flag serves all four sides in turn, so it is cleared before each getter to keep
             // one side's state from marking the next.
             mv = false;
             v = d.video_page()->get_vid_autocrop_top(&mv);
             d.task_list->set_vid_autocrop_top_and_mv(v, mv);
             mv = false;
             v = d.video_page()->get_vid_autocrop_right(&mv);
             d.task_list->set_vid_autocrop_right_and_mv(v, mv);
             mv = false;
             v = d.video_page()->get_vid_autocrop_bottom(&mv);
             d.task_list->set_vid_autocrop_bottom_and_mv(v, mv);
         });
     }},
    {27,
     [](D &d) {
         // Tasks that differ in crop mode or in their lists keep each its own items.
         show_crop_row(
             d, 27,
             [&d] {
                 // A common mode is not enough here: the items are shown only if the tasks also
                 // agree in crop and input resolution. Otherwise the page goes into its
                 // several-values state, just as it does for differing modes.
                 if (!d.task_list->is_same_crop_and_input_res()) return d.video_page()->set_mv_multicrop_item();
                 bool differ = false;
                 d.video_page()->set_multicrop_item(d.task_list->get_multi_crop_items(&differ));
             },
             [&d] { d.video_page()->set_mv_multicrop_item(); });
     },
     [](D &d) {
         read_crop_row(d, 27, [&d] {
             bool mv = false;
             // The items come back as references together with one flag for the whole list, not
             // one for each item.
             const std::vector<CropItemRef> items = d.video_page()->get_array_multi_crop_items(&mv);
             // An empty list is not written, so the tasks keep the items they have. This means
             // that this row cannot be used to clear a task's items.
             if (!items.empty()) d.task_list->set_vid_multicrop_array_items_and_mv(items, mv);
         });
     }},
    VIDEO_ROW(28, get_vid_transform_mode, set_vid_transform_mode_and_mv, set_transform_mode_and_mv,
              get_vid_transform),
    {29, [](D &d) { d.video_page()->ui_transform_params->set_need_show_transform(d.task_list->need_combo_transform_mode()); },
     nullptr},
    {30, [](D &d) { d.video_page()->ui_scale_params->set_need_disable_scale(d.task_list->have_one_task_need_disable_scale()); },
     nullptr},
    VIDEO_ROW(31, get_vid_scale_mode, set_vid_scale_mode_and_mv, set_scale_mode_and_mv, get_vid_scale_mode),
    VIDEO_ROW(32, get_vid_enable_scale_link_ratio, set_vid_enable_scale_link_ratio_and_mv,
              set_state_scale_link_ratio_and_mv, get_vid_enable_scale_link_ratio),
    {33, [](D &d) { d.video_page()->set_enable_scale_link_ratio(d.task_list->can_enable_btn_link_ratio()); }, nullptr},
    SCALE_VALUE_ROW(34, width),
    SCALE_VALUE_ROW(35, height),
    SCALE_VALUE_ROW(36, screen_width),
    SCALE_VALUE_ROW(37, screen_height),
    VIDEO_ROW(38, get_vid_scale_quality, set_vid_scale_quality_and_mv, set_scale_quality_and_mv,
              get_vid_scale_quality),
    VIDEO_ROW(39, get_vid_scale_conform_mult_4, set_vid_scale_conform_mult_4_and_mv, set_scale_conform_mul4_and_mv,
              get_vid_scale_conform_mult_4),
    VIDEO_ROW(40, get_met_tc_mode, set_met_tc_mode_and_mv, set_met_tc_mode_and_mv, get_met_tc_mode),
    VIDEO_ROW(41, get_met_tc_force_drop_frame, set_met_tc_force_drop_frame_and_mv,
              set_met_tc_force_drop_frame_and_mv, get_met_tc_force_drop_frame),
    VIDEO_ROW(42, get_met_tc_start_tc_force, set_met_tc_start_tc_force_and_mv, set_met_tc_start_force_and_mv,
              get_met_tc_start_force),
    VIDEO_ROW(43, get_met_write_crop_box_metadata, set_met_write_crop_box_metadata_and_mv,
              set_met_write_crop_box_metadata_and_mv, get_met_write_crop_box_metadata),
    audio_row(55, &RqTaskList::get_aud_enable_audio, &RqTaskList::set_aud_enable_audio_and_mv,
              &ViewTaskParamAudio::set_enable_audio_and_mv, &ViewTaskParamAudio::get_aud_enable_audio),
    audio_row(56, &RqTaskList::get_aud_frequency, &RqTaskList::set_aud_frequency_and_mv,
              &ViewTaskParamAudio::set_audio_freq_and_mv, &ViewTaskParamAudio::get_aud_frequency),
    audio_row(57, &RqTaskList::get_aud_quantif, &RqTaskList::set_aud_quantif_and_mv,
              &ViewTaskParamAudio::set_audio_quantif_and_mv, &ViewTaskParamAudio::get_aud_quantif),
    audio_row(58, &RqTaskList::get_aud_gain_mode, &RqTaskList::set_aud_gain_mode_and_mv,
              &ViewTaskParamAudio::set_audio_gain_mode_and_mv, &ViewTaskParamAudio::get_aud_gain_mode),
    with_expression(audio_row(59, &RqTaskList::get_aud_set_gain, &RqTaskList::set_aud_set_gain_and_mv,
                              &ViewTaskParamAudio::set_aud_set_gain_and_mv, &ViewTaskParamAudio::get_aud_set_gain),
                    audio_row(59, &RqTaskList::get_aud_set_gain_eval_str,
                              &RqTaskList::set_aud_set_gain_eval_str_and_mv,
                              &ViewTaskParamAudio::set_aud_set_gain_eval_str_and_mv,
                              &ViewTaskParamAudio::get_aud_set_gain_eval_str)),
    with_expression(audio_row(60, &RqTaskList::get_aud_true_peak, &RqTaskList::set_aud_true_peak_and_mv,
                              &ViewTaskParamAudio::set_aud_true_peak_and_mv, &ViewTaskParamAudio::get_aud_true_peak),
                    audio_row(60, &RqTaskList::get_aud_true_peak_eval_str,
                              &RqTaskList::set_aud_true_peak_eval_str_and_mv,
                              &ViewTaskParamAudio::set_aud_true_peak_eval_str_and_mv,
                              &ViewTaskParamAudio::get_aud_true_peak_eval_str)),
    with_expression(audio_row(61, &RqTaskList::get_aud_target_loudness, &RqTaskList::set_aud_target_loudness_and_mv,
                              &ViewTaskParamAudio::set_aud_target_loudness_and_mv,
                              &ViewTaskParamAudio::get_aud_target_loudness),
                    audio_row(61, &RqTaskList::get_aud_target_loudness_eval_str,
                              &RqTaskList::set_aud_target_loudness_eval_str_and_mv,
                              &ViewTaskParamAudio::set_aud_target_loudness_eval_str_and_mv,
                              &ViewTaskParamAudio::get_aud_target_loudness_eval_str)),
    audio_row(62, &RqTaskList::get_aud_embed_in_hap, &RqTaskList::set_aud_embed_in_hap_and_mv,
              &ViewTaskParamAudio::set_embed_audio_hap_and_mv, &ViewTaskParamAudio::get_aud_embed_in_hap),
    audio_row(63, &RqTaskList::get_aud_write_wav_file, &RqTaskList::set_aud_write_wav_file_and_mv,
              &ViewTaskParamAudio::set_write_wav_and_mv, &ViewTaskParamAudio::get_aud_write_wav_file),
    audio_row(64, &RqTaskList::get_aud_write_multi_mono_file, &RqTaskList::set_aud_write_multi_mono_file_and_mv,
              &ViewTaskParamAudio::set_write_multi_mono_wav_and_mv,
              &ViewTaskParamAudio::get_aud_write_multi_mono_file),
    audio_row(66, &RqTaskList::get_aud_ignore_silent_track, &RqTaskList::set_aud_ignore_silent_track_and_mv,
              &ViewTaskParamAudio::set_aud_ignore_silent_tracks_and_mv,
              &ViewTaskParamAudio::get_aud_ignore_silent_tracks),
};

#undef SCALE_VALUE_ROW
#undef CROP_OPTION_ROW
#undef CROP_VALUE_ROW
#undef VIDEO_ROW
#undef SOURCE_ROW

// Gives the numbers in the order in which the page is to be read back. It differs from the
// ascending order of setting_rows() and names no show-only row, so 29, 30 and 33 must stay out as
// long as their read is null.
std::vector<int> make_read_order() {
    // The source rows, with alpha (4) ahead of video range (3).
    std::vector<int> o = {1, 2, 4, 3};
    // One unbroken run from 5 to 27. The crop mode (15) comes before the crop rows 16 to 27, so
    // the tasks have the new mode by the time its values arrive.
    for (int n = 5; n <= 27; n++) o.push_back(n);
    // Steps over 29 and 30, and then 33, which have no read function.
    for (int n : {28, 31, 32}) o.push_back(n);
    // Scale values, scale options and metadata; 44 is left out between this run and the next.
    for (int n = 34; n <= 43; n++) o.push_back(n);
    // Covers the audio rows 55 to 64 and 66. The numbers 45 to 54 and 65 have no entry in kRows,
    // so a lookup finds them only if naming_setting_rows() supplies them.
    for (int n = 45; n <= 66; n++) o.push_back(n);
    for (int n = 68; n <= 72; n++) o.push_back(n);
    // 73 is held back until 74 to 77 have been read, and 78 closes the list. Sorting these numbers
    // would undo that.
    for (int n = 74; n <= 77; n++) o.push_back(n);
    o.push_back(73);
    o.push_back(78);
    return o;
}

// Stands in for a text that belongs to one task when several tasks have no common result to show.
const std::string kMultiple = "multiple input tasks";

// Has three outcomes. A single task shows both of its texts and its error state. Several tasks
// alike in input resolution, crop, transform and scale show the first task's scale text, but no
// smart-rendering text. Tasks that differ show kMultiple and never an error, because the first
// task's error would not speak for the rest. It is a function of its own because the "after-crop
// size" entry sends the result a second time.
void send_scale_result(D &d, const ResultSource &r) {
    const bool same = r.single || d.task_list->is_same_crop_and_input_res_and_transform_and_scale();
    d.video_page()->ui_scale_params->set_str_lab_pvw_and_smart_pvw_is_error(
        same ? r.first->str_scale_pvw : kMultiple, r.single ? r.first->str_scale_smart_pvw : std::string(),
        same && r.first->have_scale_error);
}

// The order matters: "after-crop size" can change the tasks' scale values, so "target size" has to
// come after it. The entries use r.first even when there are several tasks, so it must always
// point to a task. Each entry compares just as much as its result depends on: crop and input
// resolution for the crop line, the transform as well for the after-crop size, and the scale too
// for the target size.
const std::vector<ResultText> kResults = {
    {"smart-rendering note",
     [](D &d, const ResultSource &r) {
         // The note is shown for a single task only; several tasks get kMultiple even if their
         // settings are alike.
         d.video_page()->set_str_smart_pvw(r.single ? r.first->str_smart_rendering_pvw : kMultiple);
     }},
    {"crop line",
     [](D &d, const ResultSource &r) {
         const bool same = r.single || d.task_list->is_same_crop_and_input_res();
         // The error state is tied to the same test as the text, so kMultiple is never marked as
         // an error.
         d.video_page()->ui_crop_params->set_str_lab_pvw_is_error(same ? r.first->str_crop_pvw : kMultiple,
                                                                  same && r.first->have_crop_error);
     }},
    {"transform note",
     [](D &d, const ResultSource &r) {
         d.video_page()->ui_transform_params->set_info_transform_msg(r.single ? r.first->str_transform_info
                                                                              : kMultiple);
     }},
    {"scale result", send_scale_result},
    {"after-crop size",
     [](D &d, const ResultSource &r) {
         ViewVideoScaleParams *g = d.video_page()->ui_scale_params;
         const bool same = r.single || d.task_list->is_same_crop_and_input_res_and_transform();
         const HapStandCropScale &c = r.first->target_crop_scale;
         // Both sizes are noted before the call below, since that call may change the controls
         // itself; comparing afterwards is how a change is noticed.
         const int32_t width = g->ui_spin_width->get_value(), height = g->ui_spin_height->get_value();
         // Tasks without a common after-crop size pass 0 by 0 instead of the first task's numbers.
         g->set_after_crop_width_and_height(same ? c.transform_out_w : 0, same ? c.transform_out_h : 0);
         // The usual way out, when the new after-crop size left both controls alone. If the height
         // goes from 1080 to 800 while the width stays at 1920, the test fails and the steps below
         // run.
         if (g->ui_spin_width->get_value() == width && g->ui_spin_height->get_value() == height) return;
         // A linked size recomputed for the new crop goes to the tasks now, before the
         // controls are filled again from them.
         for (int n : {34, 35}) setting_row(n)->read(d);
         // The tasks have just received new sizes, so their computed properties are out of date.
         // This must follow the two reads, or the refresh would work from the old sizes.
         d.task_list->refresh_cache_target_properties();
         // The "scale result" entry has already run with the old numbers, so its text and error
         // state are sent again.
         send_scale_result(d, r);
     }},
    {"target size",
     [](D &d, const ResultSource &r) {
         const bool same = r.single || d.task_list->is_same_crop_and_input_res_and_transform_and_scale();
         // Taken from the task at this point, after "after-crop size" has had its chance to
         // refresh it, so the target shown fits a recomputed linked size.
         const HapStandCropScale &c = r.first->target_crop_scale;
         // As with the after-crop size, 0 by 0 is passed when the tasks have no common target.
         d.video_page()->ui_scale_params->set_target_width_and_height(same ? c.target_w : 0, same ? c.target_h : 0);
     }},
};

ViewTaskParamVideoHap *page(D &d) { return d.video_page(); }
void refresh_video_page(D &d) { d.video_page()->refresh_content(); }
ViewMultiCropParams *multicrop(D &d) { return d.video_page()->ui_crop_params->ui_multicrop_params; }
// The choice is applied to the multicrop controls first, so that the refresh of the page already
// works from the new state.
void apply_multicrop_choice(D &d) {
    multicrop(d)->apply_crop_item_mode_change();
    refresh_video_page(d);
}

// Each entry holds a tag, a function that finds the combo box, two optional handlers and the step
// that follows. The first handler takes an index and is set only for tag 1; the second takes just
// the dialog, and in many entries refreshes the video page. Either may be null, so a caller has to
// test before calling. The combo boxes are looked up through the dialog on each call because this
// table is built at program start, when there is no dialog to point into.
const std::vector<ChoiceList> kChoices = {
    {1, [](D &d) { return page(d)->ui_main_params->ui_combo_alpha_preserve; },
     [](D &d, int64_t p) { page(d)->set_new_alpha_mode_from_index(p); }, refresh_video_page, After::CycleNoPreset},
    {2, [](D &d) { return page(d)->ui_main_params->ui_combo_codec_name; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {3, [](D &d) { return page(d)->ui_main_params->ui_combo_enc_quality; }, nullptr, nullptr, After::CycleNoPreset},
    {4, [](D &d) { return page(d)->ui_main_params->ui_combo_target_fps_mode; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {5, [](D &d) { return page(d)->ui_main_params->ui_combo_custom_fps; }, nullptr, nullptr, After::CycleNoPreset},
    {6, [](D &d) { return page(d)->ui_scale_params->ui_combo_mode; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {7, [](D &d) { return page(d)->ui_scale_params->ui_combo_scale_quality; }, nullptr, nullptr,
     After::CycleNoPreset},
    {8, [](D &d) { return page(d)->ui_metadata_params->ui_combo_met_tc_mode; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {12, [](D &d) { return page(d)->ui_alpha_conv_params->ui_combo_alpha_conv; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {13, [](D &d) { return page(d)->ui_transform_params->ui_combo_mode; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {20, [](D &d) { return page(d)->ui_crop_params->ui_combo_crop_mode; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    // The selected item takes the new mode or transform once, in the cycle that follows.
    {21, [](D &d) { return multicrop(d)->ui_combo_crop_mode; }, nullptr, apply_multicrop_choice, After::CycleNoPreset},
    {22, [](D &d) { return multicrop(d)->ui_combo_transform_mode; }, nullptr, apply_multicrop_choice,
     After::CycleNoPreset},
    {100, [](D &d) { return d.audio_page()->ui_main_params->ui_combo_freq; }, nullptr, nullptr,
     After::CycleNoPreset},
    {101, [](D &d) { return d.audio_page()->ui_main_params->ui_combo_quantif; }, nullptr, nullptr,
     After::CycleNoPreset},
    {106, [](D &d) { return d.audio_page()->ui_gain_params->ui_combo_mode; }, nullptr, nullptr, After::CycleNoPreset},
    {200, [](D &d) { return d.ui_preset->ui_combo_list_preset; }, nullptr, [](D &d) { d.apply_preset_from_bar(); },
     After::Cycle},
    {201, [](D &d) { return d.ui_advanced_mode->ui_combo_ui_mode; }, nullptr,
     [](D &d) {
         // Switches the views to the chosen mode before resizing, so that the dialog is fitted to
         // the new set of views and not the old one. This is the one entry here that asks for
         // After::Nothing.
         d.set_ui_parameters_mode_sub_view();
         d.resize_dialog();
     },
     After::Nothing},
    {300, [](D &d) { return d.mapping_audio()->ui_combo_layout; }, nullptr,
     [](D &d) { d.mapping_audio()->refresh_layout_change(); }, After::Cycle},
    {400, [](D &d) { return d.file_interpret()->ui_combo_src_fps; }, nullptr, [](D &d) { d.refresh_src_infos(); },
     After::Cycle},
    {401, [](D &d) { return d.file_interpret()->ui_combo_src_alpha_interpret; }, nullptr, nullptr, After::Cycle},
    {402, [](D &d) { return d.file_interpret()->ui_combo_src_video_range; }, nullptr, nullptr, After::Cycle},
};

}  // namespace

// Built on the first call and unchanged from then on, so references and pointers into it stay
// valid for the rest of the run.
const std::vector<SettingRow> &setting_rows() {
    static const std::vector<SettingRow> rows = [] {
        std::vector<SettingRow> r = kRows;
        // begin() and end() come from two separate calls, so naming_setting_rows() has to return a
        // reference to one lasting list, not a fresh copy each time.
        r.insert(r.end(), naming_setting_rows().begin(), naming_setting_rows().end());
        // Puts the naming rows in their places among the others by number. The sort is stable, so
        // if two rows had the same number, the one from kRows would stay in front.
        std::stable_sort(r.begin(), r.end(), [](const SettingRow &a, const SettingRow &b) { return a.number < b.number; });
        return r;
    }();
    return rows;
}

const std::vector<int> &read_order() {
    static const std::vector<int> order = make_read_order();
    return order;
}

// Searches the merged list from the front, so the first of two rows with equal numbers would win.
// The pointer refers to the static list and must not be freed.
const SettingRow *setting_row(int number) {
    for (const SettingRow &r : setting_rows())
        if (r.number == number) return &r;
    // Numbers without a row, such as 0, end here. Callers that walk read_order() or use a computed
    // number should test for null; the "after-crop size" entry does not, because rows 34 and 35
    // are in kRows.
    return nullptr;
}

// Joins three groups in a fixed order: the first naming texts, the entries of kResults, then the
// last naming texts. There is no number to sort by, so the position in the list is the only order
// there is.
const std::vector<ResultText> &result_texts() {
    static const std::vector<ResultText> texts = [] {
        std::vector<ResultText> t = naming_result_texts_first();
        // Keeps the inner order of kResults, on which its size entries depend.
        t.insert(t.end(), kResults.begin(), kResults.end());
        t.insert(t.end(), naming_result_texts_last().begin(), naming_result_texts_last().end());
        return t;
    }();
    return texts;
}

// The entries of kChoices come first and the naming lists after them, without sorting; the lookup
// goes by tag, so the position matters only for equal tags.
const std::vector<ChoiceList> &choice_lists() {
    static const std::vector<ChoiceList> lists = [] {
        std::vector<ChoiceList> l = kChoices;
        l.insert(l.end(), naming_choice_lists().begin(), naming_choice_lists().end());
        return l;
    }();
    return lists;
}

// Finds the entry for a combo box by its tag. Tags need to be unique across kChoices and the
// naming lists, since a second entry with the same tag would never be reached.
const ChoiceList *choice_list(uint64_t tag) {
    for (const ChoiceList &c : choice_lists())
        if (c.tag == tag) return &c;
    // An unknown tag gives null, which the caller has to check before using the entry.
    return nullptr;
}

}  // namespace task_params

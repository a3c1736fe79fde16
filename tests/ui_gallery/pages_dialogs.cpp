// Gallery pages of the dialogs: the question sheet with three buttons, the message sheet,
// a flipped dialog with bottom-left buttons, one of them too wide to show, a free panel,
// and the text dialogs (a task's log, the import log list, the command-line help).
#include "gallery.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/dialog_text_scroll.h"
#include "ui/toolkit/view_label.h"

namespace {

static gallery::Page ask("dialog_ask", [] {
    std::unique_ptr<ui::Window> d = DialogAsk::init_dialog_with_text_and_btns(
        "Do you really want to remove the selected tasks?", {"Ok", "Cancel", "Abort"});
    return d;
});

static gallery::Page msg("dialog_simple_msg", [] {
    std::unique_ptr<ui::Window> d = DialogSimpleMsg::init_dialog_with_text("Unable to write the file.");
    return d;
});

// Long texts: the quit question and a message with a path, read whole on their lines.
static gallery::Page quit("dialog_ask_quit", [] {
    std::unique_ptr<ui::Window> d = DialogAsk::init_dialog_with_text_and_btns(
        "There is some unfinish task(s). Do you really want to quit ZelqaHapEncoder (unfinish task(s) will be "
        "cancel) ?",
        {"Ok", "Cancel"});
    return d;
});

static gallery::Page snapshot_msg("dialog_msg_snapshot_path", [] {
    std::unique_ptr<ui::Window> d = DialogSimpleMsg::init_dialog_with_text(
        "Snapshot created at : /home/someone/Videos/exports/2026-12-13/"
        "a_rather_long_source_name_for_the_snapshot_folder/clip_0001_snapshot_00012.png");
    return d;
});

static gallery::Page base2("dialog_base2", [] {
    auto d = std::make_unique<BaseDialog2>(500, 200);
    d->create_ok_btn_with_name("Ok");
    d->create_cancel_btn_with_name("Cancel");
    d->create_bottom_left_btn_with_name_and_tag("Reset", 1);
    d->create_bottom_left_btn_with_name_and_tag("Too wide", 2);
    d->set_width_left_btn_for_w(1, 200);
    d->resize_window();
    std::unique_ptr<ui::Window> w = std::move(d);
    return w;
});

static gallery::Page panel("dialog_free_panel", [] {
    auto d = std::make_unique<BaseNonModalDialog>(450, 160, "Free panel");
    d->content_view()->add_subview(ViewLabel::init_with_frame_and_text_and_type(
        {10, 20, 430, 25}, "A free panel stays in front and reports its buttons to its owner.", 1));
    d->create_ok_btn_with_name("Apply");
    d->create_cancel_btn_with_name("Close");
    d->resize_window();
    std::unique_ptr<ui::Window> w = std::move(d);
    return w;
});

static gallery::Page task_log("dialog_task_log", [] {
    auto d = DialogTextScroll::init_dialog_with_width_and_height_and_title_and_btns(500, 300, "Logs", {"Close", "Save"});
    std::vector<std::string> lines;
    for (int i = 1; i <= 30; i++) lines.push_back("Frame " + std::to_string(i * 25) + " : encoded");
    d->set_content_text_from_array(lines);
    d->ui_text_scroll->scroll_to_bottom();
    std::unique_ptr<ui::Window> w = std::move(d);
    return w;
});

static gallery::Page logs("dialog_logs", [] {
    std::unique_ptr<ui::Window> d = DialogLogs::init_with_title_and_array_logs(
        "Import Errors/Warning", {"ERROR :", "Fail to import file : /media/clip.txt : Unknown format", "",
                                  "WARNING :", "/media/seq_0001.png : Image sequence with a missing frame"});
    return d;
});

static gallery::Page help("dialog_help", [] {
    std::unique_ptr<ui::Window> d = DialogHelpCommandLine::init_dialog_help();
    return d;
});

}  // namespace

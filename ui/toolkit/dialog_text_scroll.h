#pragma once
// Text dialogs: a title over a long scrolling text above one to three role buttons
// (DialogTextScroll), the read-only log list (DialogLogs) and the command-line help
// built in code (DialogHelpCommandLine).
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/attributed_string.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_text_scrollable.h"

class DialogTextScroll : public BaseDialog {
public:
    // One to three titles (codes 1, 0, -1001, the first rightmost); otherwise logs and
    // gives a bare dialog.
    static std::unique_ptr<DialogTextScroll> init_dialog_with_width_and_height_and_title_and_btns(
        uint64_t width, uint64_t height, const std::string &title, const std::vector<std::string> &titles);

    void set_content_text(const std::string &text);
    void set_attributed_content_text(const ui::AttributedString &text);
    void set_content_text_from_array(const std::vector<std::string> &lines);
    // The bundle's NAME.md, or "Fail to read data." with a log line.
    void set_content_from_markdown_bundle_file(const std::string &name);
    void set_editable_state(bool editable);

    ViewLabel *ui_text_title = nullptr;
    ViewTextScrollable *ui_text_scroll = nullptr;

protected:
    DialogTextScroll(uint64_t width, uint64_t height) : BaseDialog(width, height) {}
    void build(const std::string &title, const std::vector<std::string> &titles);
};

class DialogLogs : public DialogTextScroll {
public:
    // 600 x 400, "Close", read-only.
    static std::unique_ptr<DialogLogs> init_with_title_and_array_logs(const std::string &title,
                                                                      const std::vector<std::string> &logs);
    static std::unique_ptr<DialogLogs> init_with_width_and_height_and_title_and_array_logs(
        uint64_t width, uint64_t height, const std::string &title, const std::vector<std::string> &logs);

private:
    DialogLogs(uint64_t w, uint64_t h) : DialogTextScroll(w, h) {}
};

class DialogHelpCommandLine : public DialogTextScroll {
public:
    // 1280 x 720, "Command Line Help", "Close", with the help document.
    static std::unique_ptr<DialogHelpCommandLine> init_dialog_help();

    void create_doc();
    void add_section_title(const std::string &text);
    void add_sub_section_title(const std::string &text);
    void add_basic_txt(const std::string &text);
    void add_italic_txt(const std::string &text);
    void add_basic_arg_and_desc(const std::string &arg, const std::string &desc);

private:
    DialogHelpCommandLine() : DialogTextScroll(1280, 720) {}
    void add(const std::string &text, const std::string &face, double size);
};

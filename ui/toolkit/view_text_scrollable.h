#pragma once
// The multi-line text area: white rich text on no background (ViewTextView), read-only
// or editable, that can start editing on a click, inside a dark scrolling box
// (ViewTextScrollable) set as one string, as lines, or line by line in two styles.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/attributed_string.h"
#include "platform/ui/color.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view.h"

class ViewTextView : public ui::TextView {
public:
    static std::unique_ptr<ViewTextView> init_with_frame(const ui::Rect &frame);

    void set_edit_on_clic(bool on) { is_edit_on_clic = on; }
    // Neither editable nor selectable; editing in the window ends.
    void disable_text_edition();
    void enable_text_edition();
    // Editability only; editing in the window ends.
    void set_editable_state(bool editable);
    // 0 for no text; else the text's height in the view's font for the width, plus 1.
    double get_need_height_for_width(double width) const;

    void mouse_up(const ui::Event &e) override;

    bool isEnabled = true;
    bool is_edit_on_clic = false;

protected:
    explicit ViewTextView(const ui::Rect &frame);
};

class ViewTextScrollable : public ui::View {
public:
    static std::unique_ptr<ViewTextScrollable> init_with_frame(const ui::Rect &frame);

    void set_edit_on_clic(bool on) { ui_text_view->set_edit_on_clic(on); }
    void enable_text_edition() { ui_text_view->enable_text_edition(); }
    void disable_text_edition() { ui_text_view->disable_text_edition(); }
    void set_editable_state(bool editable) { ui_text_view->set_editable_state(editable); }
    void set_background_color(const ui::Color &c);

    void clear_content();
    void set_string(const std::string &s);
    void set_string_from_arr(const std::vector<std::string> &lines);
    std::string get_string_value() const;
    // Split at every "\n": an empty text is one empty line, a final "\n" a final empty line.
    std::vector<std::string> get_string_value_as_arr() const;
    void add_attribut_str(const ui::AttributedString &s);
    void add_attribut_str_at_start(const ui::AttributedString &s);
    void add_main_line_with_line_return(const std::string &s, bool line_return);
    void add_small_line_with_line_return(const std::string &s, bool line_return);
    void add_main_line_from_arr_with_line_return(const std::vector<std::string> &lines, bool line_return);
    void add_small_line_from_arr_with_line_return(const std::vector<std::string> &lines, bool line_return);
    static std::string add_opt_line_return_add_line_return(const std::string &s, bool line_return);
    bool have_text() const;
    // RTF of the whole text: black on a white page with `black_text`, else as shown.
    std::string get_rtf_data(bool black_text) const;

    void update_content_view_width();
    void resize_view();
    void scroll_to_bottom();

    ui::ScrollView *ui_scroll_view = nullptr;
    ViewTextView *ui_text_view = nullptr;
    uint64_t tag_view = 0;

protected:
    explicit ViewTextScrollable(const ui::Rect &frame);

private:
    ui::AttributedString styled(const std::string &s, double size) const;
};

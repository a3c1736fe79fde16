#pragma once
// The choice list of a combo box, drawn inside the window: a transparent overlay over
// the whole content view holding one 25-point line per item over and below the combo
// box, with one optional submenu column. It highlights the line under the pointer and
// on mouse-up reports the chosen line or a cancel to its host, which then fades it out.
// While shown it has the keys, as a drop-down: Up and Down move the highlight over the
// lines that can be chosen, Right opens a highlighted submenu and Left goes back to its
// parent, Return chooses the highlighted line (or opens its submenu) and Escape closes the
// list without a choice. No key goes on to the window.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_simple_image.h"

// One line of the list.
class ViewItemMenu : public ui::View {
public:
    static constexpr double line_height = 25;
    static std::unique_ptr<ViewItemMenu> init_with_frame_and_data(const ui::Rect &frame,
                                                                  const std::shared_ptr<DataItemMenu> &item);
    void disable();
    void set_selected();
    void set_unselected();
    bool is_selected() const { return selected_; }
    bool is_root_item() const { return parent_uid == 0; }
    bool is_uid_in_array(const std::vector<uint64_t> &uids) const;

    uint64_t uid = 0;
    uint64_t parent_uid = 0;
    std::optional<std::vector<uint64_t>> array_childs_uid;  // set for a submenu parent
    uint64_t index = 0;
    uint64_t section = 0;
    bool is_enabled = true;
    bool is_sub_menu_parent = false;
    ViewLabel *ui_lab = nullptr;
    View_SimpleImage *ui_triangle = nullptr;
    View_SimpleImage *ui_checked = nullptr;

protected:
    explicit ViewItemMenu(const ui::Rect &frame) : ui::View(frame) {}

private:
    bool selected_ = false;
};

class ViewItemsSubMenu;

class ViewItemsSubMenuDelegate : public virtual ui::WeakTarget {
public:
    virtual void viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                                   uint64_t section) = 0;
    virtual void viewItemsSubMenuCancel(ViewItemsSubMenu *menu) = 0;
};

class ViewItemsSubMenu : public ui::View {
public:
    static constexpr double fade_duration = 0.1;
    // `frame`: the bounds of the window's content view, so that the data source's
    // rectangle in the window is in the popup's coordinates.
    static std::unique_ptr<ViewItemsSubMenu> init_with_frame_and_data(const ui::Rect &frame,
                                                                      std::shared_ptr<DataSourceSubMenu> data);

    // Hosting, the same for every window: a popup over `content` for the data source,
    // tagged with the combo box's tag, reporting to `host`, faded in, first responder; and
    // its fade-out, after which it gives up the focus, is removed from its superview
    // (destroyed) and `removed` runs.
    static ViewItemsSubMenu *present_in_content_view(ui::View *content, std::shared_ptr<DataSourceSubMenu> data,
                                                     uint64_t tag, ViewItemsSubMenuDelegate *host);
    void fade_out_and_remove(std::function<void()> removed = {});

    // Shows the children of a submenu parent and hides every other child line.
    void refresh_view_sub_menu(ViewItemMenu *line);
    void set_selected_state_for_uid(uint64_t uid);

    std::shared_ptr<DataSourceSubMenu> data;
    std::vector<ViewItemMenu *> arrayViewLine;  // each root line followed by its children
    uint64_t tag_view = 0;
    std::shared_ptr<void> src_obj;
    ui::Weak<ViewItemsSubMenuDelegate> delegateView;

    void mouse_down(const ui::Event &e) override;
    void mouse_up(const ui::Event &e) override;
    void right_mouse_down(const ui::Event &e) override;
    void right_mouse_up(const ui::Event &e) override;
    void mouse_moved(const ui::Event &e) override;
    void scroll_wheel(const ui::Event &e) override;
    void update_tracking_areas() override;
    bool accepts_first_responder() const override { return true; }
    bool takes_all_keys() const override { return true; }
    void become_first_responder() override;
    // Once the list has reported from a key, later keys do nothing.
    void key_down(const ui::Event &e) override;

protected:
    explicit ViewItemsSubMenu(const ui::Rect &frame) : ui::View(frame) {}

private:
    ViewItemMenu *line_for_uid(uint64_t uid) const;
    // The highlighted line the keys move from: a lit line of an open submenu, else a lit
    // line of the main column; null when none is lit.
    ViewItemMenu *key_line() const;
    // Lights `line` alone in its column (a submenu's parent stays lit), as the pointer does.
    void highlight_from_key(ViewItemMenu *line);
    // The next line that can be lit after (or before) `from` in its column, or the first
    // (last) one without `from`; null when there is none.
    ViewItemMenu *next_line_from(ViewItemMenu *from, bool down) const;
    void open_sub_menu_from_key(ViewItemMenu *parent);
    bool reported_from_key_ = false;
};

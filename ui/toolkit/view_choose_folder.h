#pragma once
// The folder parameter: a name label and a "Choose" button above a link showing the
// chosen folder. The button opens a folder chooser that stays above every window; a
// chosen folder is stored, shown and reported by tag. Unflipped (y up).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_file_link.h"
#include "ui/toolkit/view_label.h"

class ViewChooseFolderDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewChooseFolderDelegate_FolderChange(uint64_t tag) = 0;
};

class ViewChooseFolder : public ui::View {
public:
    static std::unique_ptr<ViewChooseFolder> init_with_frame_and_name(const ui::Rect &frame, const std::string &name);

    // nullopt when none is set or it is empty.
    std::optional<std::string> get_folder_path() const;
    void set_folder_path(const std::string &path);
    bool is_multiple_val() const { return isMultipleVal; }
    void set_is_multiple_val();
    void set_enabled_state(bool on);
    void disable() { set_enabled_state(false); }
    void enable() { set_enabled_state(true); }
    void act_btn_choose();
    void refresh_view();

    ui::Weak<ViewChooseFolderDelegate> delegateView;
    uint64_t tag_view = 0;
    bool is_enabled = true;
    ViewLabel *ui_name = nullptr;
    ViewBtnText *ui_btn_choose = nullptr;
    ViewFileLink2 *ui_res_file = nullptr;
    std::optional<std::string> dst_folder;
    bool isMultipleVal = false;

protected:
    ViewChooseFolder(const ui::Rect &frame, const std::string &name);

private:
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

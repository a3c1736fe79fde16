#pragma once
// The file link: a path (or a web address) shown as a clickable one-line label that,
// by its type, reveals the file in the file manager, opens the address, does nothing,
// or lets the user choose a new path in a save panel and reports it.
//
// Types: 0 file name, reveal; 1 whole path, nothing; 2 and 3 whole path, reveal;
// 4 address, open; 5 whole path, choose a new path.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_label.h"

class ViewFileLink2Delegate : public virtual ui::WeakTarget {
public:
    virtual void ViewFileLink2_ChooseNewPath_with_path(uint64_t tag, const std::string &path) = 0;
};

class ViewFileLink2 : public ui::View {
public:
    static std::unique_ptr<ViewFileLink2> init_with_frame_and_type(const ui::Rect &frame, uint64_t type);

    // The same non-nil path again changes nothing.
    void set_filepath(const std::optional<std::string> &path);
    void set_type(uint64_t type);
    void set_custom_name(const std::optional<std::string> &name);
    void set_is_multiple_val();
    void set_no_multiple_val();
    // Dims the label; clicks keep acting.
    void set_enabled_state(bool on) { ui_lab->set_enabled_state(on); }
    void disable() { ui_lab->disable(); }
    void enable() { ui_lab->enable(); }

    void refresh_content();
    void resize_content();
    void reveal_file();
    void act_clic();

    void mouse_entered(const ui::Event &e) override;
    void mouse_exited(const ui::Event &e) override;
    void update_tracking_areas() override;

    ui::Weak<ViewFileLink2Delegate> delegateView;
    uint64_t tag_view = 0;
    uint64_t type = 0;
    std::optional<std::string> filepath;
    std::optional<std::string> custom_name;
    bool isMultipleVal = false;
    ViewLabel *ui_lab = nullptr;

protected:
    ViewFileLink2(const ui::Rect &frame, uint64_t type);

private:
    // Lets a save panel's late answer find out that the link is gone.
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

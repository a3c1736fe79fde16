/*
 * Builds a new context menu on each call: every item takes its closure from `actions`, and five of
 * them are also enabled or greyed from `state`. The other four keep the enabling that add_item
 * gives them.
 */
#include "ui/main/rq_context_menu.h"

std::shared_ptr<ui::Menu> make_rq_context_menu(const std::map<std::string, bool> &state,
                                               const RqContextMenuActions &actions) {
    // Looks the key up without inserting it, as the map is const. With only "edit" set to true,
    // Edit is enabled and the other four state-driven items are greyed.
    auto on = [&](const char *key) {
        auto it = state.find(key);
        return it != state.end() && it->second;
    };
    auto menu = std::make_shared<ui::Menu>("Render queue item contextual menu");
    menu->add_item("Reset status", actions.reset_status)->set_enabled(on("reset_status"));
    menu->add_item("Edit", actions.edit)->set_enabled(on("edit"));
    menu->add_item("Duplicate", actions.duplicate);
    menu->add_separator();
    menu->add_item("Move to top", actions.move_to_top)->set_enabled(on("move_to_top"));
    menu->add_item("Move to bottom", actions.move_to_bottom)->set_enabled(on("move_to_bottom"));
    menu->add_separator();
    menu->add_item("Cancel", actions.cancel);
    menu->add_item("Delete", actions.remove);
    menu->add_separator();
    menu->add_item("Reveal source(s) in File Manager", actions.reveal_src);
    menu->add_item("Reveal target(s) in File Manager", actions.reveal_target)->set_enabled(on("reveal_target"));
    return menu;
}

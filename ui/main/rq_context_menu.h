#pragma once
// The context menu of queue rows: its items, their order and their enabling from the
// queue's states of the rows acted on ("reset_status", "edit", "move_to_top",
// "move_to_bottom", "reveal_target"; a missing key disables its item).
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/menu.h"

struct RqContextMenuActions {
    std::function<void()> reset_status, edit, duplicate, move_to_top, move_to_bottom, cancel, remove, reveal_src,
        reveal_target;
};

std::shared_ptr<ui::Menu> make_rq_context_menu(const std::map<std::string, bool> &state,
                                               const RqContextMenuActions &actions);

#pragma once
// ui_gallery: pages of windows, dialogs and control states, written as PNGs for a person
// to look at and for the screenshot tests to sample. A page registers itself:
//   static gallery::Page p("labels", [] { return make_labels_window(); });
// A page whose fixture cannot be had returns no window: the gallery then fails, naming it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace gallery {

using Maker = std::function<std::unique_ptr<ui::Window>()>;

struct Page {
    Page(std::string name, Maker make);
};

struct Entry {
    std::string name;
    Maker make;
};
const std::vector<Entry> &pages();

}  // namespace gallery

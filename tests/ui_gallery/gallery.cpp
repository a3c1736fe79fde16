#include "gallery.h"

namespace gallery {

namespace {
std::vector<Entry> &registry() {
    static std::vector<Entry> r;
    return r;
}
}  // namespace

Page::Page(std::string name, Maker make) { registry().push_back({std::move(name), std::move(make)}); }
const std::vector<Entry> &pages() { return registry(); }

}  // namespace gallery

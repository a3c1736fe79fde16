#pragma once
// What the tests of parameter groups on their own share: a counter of refresh requests
// and a window to put open groups into.
#include <memory>
#include <type_traits>

#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_closable_params.h"
#include "uitest/uitest.h"

struct RefreshCounter : DialogParamsRefreshDelegate {
    int preview = 0;
    void DialogParamsRefresh_NeedPreviewRefresh() override { preview++; }
    void DialogParamsRefresh_NeedRefreshGpuPvw() override {}
    void DialogParamsRefreshActiveCrop() override {}
};

class GroupTest : public uitest::UiTest {
protected:
    ui::Window *w = nullptr;
    RefreshCounter counter;
    void SetUp() override {
        uitest::UiTest::SetUp();
        w = make_window({0, 0, 500, 800}, true);
    }
    // Added to the window; a group also opened.
    template <class T>
    T *add(std::unique_ptr<T> g) {
        T *p = w->content_view()->add_subview(std::move(g));
        if constexpr (std::is_base_of_v<ViewClosableParams, T>) p->set_close_state(false);
        return p;
    }
};

#pragma once
// The preferences sheet on a fresh preferences object, begun on a window, with the
// popup choice, Save and Cancel as a user makes them.
#include <memory>
#include <string>
#include <vector>

#include "model/settings/global_settings.h"
#include "platform/ui/scroll_view.h"
#include "ui/prefs/dialog_prefs.h"
#include "uitest/uitest.h"

// Scrolls the preferences' list of groups so that `v`, a view of one of its groups, shows
// at its top.
inline void scroll_prefs_to(DialogPrefs &d, ui::View *v) {
    ui::View *doc = d.ui_view_settings->ui_content_view;
    const ui::Rect r = v->convert_rect_to_view(v->bounds(), doc);
    ui::ScrollView *sv = d.ui_view_settings->ui_scroll_view;
    sv->content_view()->scroll_to_point(sv->content_view()->constrain_scroll_point({0, r.y}));
    sv->reflect_scrolled_clip_view(sv->content_view());
}

class PrefsTest : public uitest::UiTest {
protected:
    GlobalSettingsRef settings;
    ui::Window *parent = nullptr;
    std::unique_ptr<DialogPrefs> dialog;
    std::vector<int> codes;

    void SetUp() override {
        UiTest::SetUp();
        settings = GlobalSettings::init();
        settings->settings_list = library({"beta", "Alpha", "Custom", "HAP Q"});
        parent = make_window({0, 0, 1000, 900});
    }
    void TearDown() override {
        close();
        UiTest::TearDown();
    }
    static SettingsListRef library(const std::vector<std::string> &names) {
        SettingsListRef l = SettingsList::init();
        for (const std::string &n : names) {
            SettingRef s = std::make_shared<Setting>();
            s->name = n;
            if (n == "Custom") s->set_to_custom();  // an unnamed entry, never listed
            l->arr_setting.push_back(s);
        }
        return l;
    }
    void open() {
        close();
        dialog = DialogPrefs::init_dialog();
        parent->begin_sheet(dialog.get(), [this](int code) { codes.push_back(code); });
        dialog->refresh_with_settings(settings);
        drain();
    }
    void close() {
        if (dialog && dialog->sheet_parent()) parent->end_sheet(dialog.get(), 0);
        dialog.reset();
    }
    void save() {
        press(dialog.get(), "Save");
        drain();
    }
    void cancel() {
        press(dialog.get(), "Cancel");
        drain();
    }
    // Scrolls the list of groups so that `v` shows at its top (views inside the sheet only).
    void reveal(ui::View *v) {
        if (!dialog || v->window() != dialog.get()) return;
        scroll_prefs_to(*dialog, v);
        drain();
    }
    // A click as the user makes it, on the view scrolled into sight.
    void tap(ui::View *v, Qt::KeyboardModifiers mods = uitest::kNone) {
        reveal(v);
        click(v, mods);
        drain();
    }
    // A choice made in the combo's popup, faded out.
    template <class D>
    void choose_in(D *d, ViewCombobox2 *combo, int64_t index) {
        uitest::choose_in_popup(d, combo, index);
    }
    void choose(ViewCombobox2 *combo, int64_t index) { choose_in(dialog.get(), combo, index); }
};

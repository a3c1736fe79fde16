// The preferences dialog opened by the main window's controller: what "Save" writes to
// the preferences file (read with xmllint) and what "Cancel" leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "testutil/testutil.h"
#include "ui/taskparams/prefs_sheet.h"
#include "ui_main/controller_fixture.h"

namespace {

std::string read_text(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
// xmllint's answer to an XPath expression on the file.
std::string xpath(const std::string &file, const std::string &expr) {
    std::string out;
    FILE *p = popen(("xmllint --xpath \"" + expr + "\" '" + file + "' 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

class PrefsFromController : public ControllerTest {
protected:
    void TearDown() override {
        set_prefs_sheet_factory({});
        ControllerTest::TearDown();
    }
};

TEST_F(PrefsFromController, SaveWritesTheFileAndCancelLeavesIt) {
    install_prefs_dialog();
    start();
    const std::string path = *GlobalSettings::get_prefs_path();
    std::remove(path.c_str());
    c->act_menu_prefs();
    auto *d = dynamic_cast<DialogPrefs *>(top_sheet(*mw->window));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->settings, c->glob_settings);
    d->ui_group_desktop_notifs->ui_cb_notif_desktop_end_of_task_success->set_checked_state(true);
    d->ui_group_import->ui_combo_default_img_fps->set_value(3);
    press(d, "Save");
    drain();
    EXPECT_EQ(xpath(path, "count(//ui_bool_setting[starts-with(@k,'prefs_') and @v='YES'])"), "5");
    EXPECT_EQ(xpath(path, "string(//params[@k='ui_notif_desktop_end_of_task_success']/@v)"), "YES");
    EXPECT_EQ(xpath(path, "string(//params[@k='default_img_fps_num']/@v)"), "30000");
    EXPECT_EQ(xpath(path, "string(//params[@k='default_img_fps_den']/@v)"), "1001");

    const std::string saved = read_text(path);
    c->act_menu_prefs();
    d = dynamic_cast<DialogPrefs *>(top_sheet(*mw->window));
    ASSERT_NE(d, nullptr);
    d->ViewClosableParams_OpenCloseAllGroup_with_new_state(5, true);
    d->ui_group_desktop_notifs->ui_cb_notif_desktop_end_of_rq->set_checked_state(false);
    press(d, "Cancel");
    drain();
    EXPECT_EQ(read_text(path), saved);
    EXPECT_TRUE(c->glob_settings->ui_notif_desktop_end_of_rq);

    c->act_menu_prefs();
    d = dynamic_cast<DialogPrefs *>(top_sheet(*mw->window));
    ASSERT_NE(d, nullptr);
    click(d->ui_group_user_interface->ui_btn_close, uitest::kCommand);  // all groups close
    drain();
    press(d, "Save");
    drain();
    EXPECT_EQ(xpath(path, "string(//ui_bool_setting[@k='prefs_snapshot']/@v)"), "NO");
}

// The elapsed and total time of the transport bar: the texts of each mode and rate, and
// what a typed position asks for.
#include <gtest/gtest.h>

#include "ui/preview/pvw_time.h"
#include "ui/preview/view_editable_time_spend_total.h"
#include "uitest/uitest.h"

namespace {

struct Heard : ViewEditableTimeSpendTotalDelegate {
    std::vector<std::string> got;
    void ViewEditableTimeSpendTotal_NewTimeValue(uint32_t f) override { got.push_back("frame " + std::to_string(f)); }
    void ViewEditableTimeSpendTotal_NewTimeValueByOffset(int64_t o) override {
        got.push_back("offset " + std::to_string(o));
    }
};

class TimeDisplay : public uitest::UiTest {
protected:
    ui::Window *w = nullptr;
    ViewEditableTimeSpendTotal *v = nullptr;
    void SetUp() override {
        uitest::UiTest::SetUp();
        w = make_window({0, 0, 400, 100}, true);
        v = w->content_view()->add_subview(ViewEditableTimeSpendTotal::init_with_frame({10, 10, 175, 20}));
    }
    void show(ZRational rate, uint32_t start, bool drop, uint32_t mode, uint32_t spend, uint32_t total = 0) {
        v->set_fps(rate);
        v->set_tc_info_and_drop_frame(start, drop);
        v->set_time_mode(mode);
        v->set_total_time(total);
        v->set_spend_time(spend);
    }
    // Opens the entry as a click on the elapsed time does, types and ends editing.
    void type(const std::string &text) {
        v->ViewLabel_Clic_with_modifiers(1, 0);
        v->ui_edit_time_spend->set_string_value(text);
        w->make_first_responder(nullptr);  // ends the editing
        drain();
    }
};

TEST_F(TimeDisplay, ShowsEachModeAtItsRate) {
    const ZRational ntsc{30000, 1001};
    const struct {
        ZRational rate;
        uint32_t start;
        bool drop;
        uint32_t mode, frame;
        const char *spend;
    } cases[] = {
        {{25, 1}, 0, false, 0, 311, "00:00:12:11"},
        {{25, 1}, 0, false, 2, 37, "00:00:01.480"},
        {{25, 1}, 0, false, 3, 37, "37"},
        {ntsc, 0, true, 1, 1800, "00;01;00;02"},
        {ntsc, 0, true, 1, 1799, "00;00;59;29"},
        {ntsc, 0, true, 1, 17982, "00;10;00;00"},
        {ntsc, 0, false, 1, 1800, "00:01:00:00"},
        {ntsc, 0, false, 0, 1798, "00:01:00:00"},  // a minute of 1798 frames at the float rate
        {ntsc, 0, false, 0, 1797, "00:00:59:27"},
        {{25, 1}, 3600, false, 1, 0, "00:02:24:00"},
        {{25, 1}, 3600, false, 0, 0, "00:00:00:00"},
        {{2001, 1}, 0, false, 2, 2000, "00:00:01.000"},  // 999.5 ms carry into the second
        {{0, 1}, 0, false, 1, 25, "00:00:01:00"},        // no rate: 25 frames per second
        {{25, 0}, 0, true, 1, 50, "00;00;02;00"},
        {{25, 1}, 0, false, 0, 25 * 3600 * 30, "30:00:00:00"},  // hours are not wrapped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.spend) + " mode " + std::to_string(c.mode));
        show(c.rate, c.start, c.drop, c.mode, c.frame);
        EXPECT_EQ(v->ui_time_spend->string_value(), c.spend);
    }
}

TEST_F(TimeDisplay, TotalIsNeverATimecodeAndModesRedrawTheLastValues) {
    // Before any value a mode change draws nothing.
    v->set_time_mode(3);
    EXPECT_EQ(v->ui_time_total->string_value(), "");
    show({25, 1}, 3600, false, 3, 37, 250);
    EXPECT_EQ(v->ui_time_total->string_value(), "/ 250");
    v->set_time_mode(1);
    EXPECT_EQ(v->ui_time_total->string_value(), "/ 00:00:10:00");
    EXPECT_EQ(v->ui_time_spend->string_value(), "00:02:25:12");
    v->set_time_mode(2);
    EXPECT_EQ(v->ui_time_total->string_value(), "/ 00:00:10.000");
    // A new rate redraws both.
    v->set_fps({50, 1});
    EXPECT_EQ(v->ui_time_total->string_value(), "/ 00:00:05.000");
}

TEST_F(TimeDisplay, TypedPositionsBecomeFramesOrOffsets) {
    Heard heard;
    v->delegateView = &heard;
    const ZRational ntsc{30000, 1001};
    const struct {
        ZRational rate;
        bool drop;
        const char *text;
        const char *sent;  // "" for a refusal
    } cases[] = {
        {ntsc, true, "00;01;00;02", "frame 1800"},
        {{25, 1}, false, "1:00", "frame 25"},
        {{25, 1}, false, "75:00", "frame 1875"},
        {{25, 1}, false, "1:75:00", "frame 3375"},  // 75 seconds carry into the minutes
        {{25, 1}, false, "37", "frame 37"},
        {{25, 1}, false, "::5", "frame 5"},
        {{25, 1}, false, "+10", "offset 10"},
        {{25, 1}, false, "-1:00", "offset -25"},
        {{25, 1}, false, "1-0", "offset -10"},
        {{25, 1}, false, "+", ""},
        {{25, 1}, false, "abc", ""},
        {{25, 1}, false, "4294967295", "frame 4294967295"},
        {{25, 1}, false, "4294967296", ""},
        {{25, 1}, false, "50000:00:00:00", ""},  // past 2^32 - 1 frames: refused, not wrapped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        heard.got.clear();
        log().clear();
        show(c.rate, 0, c.drop, 0, 5, 100);
        const std::string before = v->ui_time_spend->string_value();
        type(c.text);
        if (*c.sent) {
            EXPECT_EQ(heard.got, std::vector<std::string>{c.sent});
        } else {
            EXPECT_TRUE(heard.got.empty());
            std::string cleaned;
            for (char ch : std::string(c.text))
                if (ch != '+' && ch != '-') cleaned += ch;
            EXPECT_TRUE(log().contains("Fail to parse Str TC : '" + cleaned + "'"));
            EXPECT_EQ(v->ui_time_spend->string_value(), before);
        }
        EXPECT_FALSE(v->ui_time_spend->is_hidden());
        EXPECT_TRUE(v->ui_edit_time_spend->is_hidden());
    }
}

TEST_F(TimeDisplay, DropFrameLabelsReadBackAsTheirFrames) {
    for (ZRational rate : {ZRational{30000, 1001}, ZRational{60000, 1001}}) {
        for (uint32_t n : {0u, 1u, 1799u, 1800u, 3597u, 17981u, 17982u, 17983u, 107892u, 2589406u}) {
            const uint32_t m = rate.num == 60000 ? n * 2 : n;
            const std::string text = pvw_time_text(pvw_time_timecode(m, rate, 0, true), ";");
            const auto e = pvw_parse_time_entry(text, rate, true);
            ASSERT_TRUE(e) << text;
            EXPECT_EQ(e->value, int64_t(m)) << text;
            EXPECT_FALSE(e->is_offset);
        }
    }
}

TEST_F(TimeDisplay, EditsByClickAndChangesModeByCommandClick) {
    Heard heard;
    v->delegateView = &heard;
    // Nothing to edit before a value was shown.
    click(v->ui_time_spend);
    drain();
    EXPECT_TRUE(v->ui_edit_time_spend->is_hidden());
    show({25, 1}, 0, false, 0, 5, 100);
    click(v->ui_time_total);  // a plain click on the total does nothing
    drain();
    EXPECT_TRUE(v->ui_edit_time_spend->is_hidden());
    EXPECT_EQ(v->time_mode, 0u);
    click(v->ui_time_spend);
    drain();
    ASSERT_FALSE(v->ui_edit_time_spend->is_hidden());
    EXPECT_EQ(v->ui_edit_time_spend->string_value(), "00:00:00:05");
    v->ui_edit_time_spend->set_string_value("");
    type_text(w, "2:00");
    key_click(w, Qt::Key_Return);
    drain();
    EXPECT_EQ(heard.got, std::vector<std::string>{"frame 50"});
    EXPECT_TRUE(v->ui_edit_time_spend->is_hidden());

    click(v->ui_time_total, uitest::kCommand);
    drain();
    EXPECT_EQ(v->time_mode, 1u);
    EXPECT_TRUE(log().contains("Clic avec cmd"));
    for (int i = 0; i < 3; ++i) click(v->ui_time_spend, uitest::kCommand);
    drain();
    EXPECT_EQ(v->time_mode, 0u);
}

}  // namespace

namespace {

TEST_F(TimeDisplay, ModeMenuChecksTheModeAndSetsIt) {
    show({25, 1}, 0, false, 2, 37, 250);
    right_click(v->ui_time_total);
    drain();
    ASSERT_EQ(menus().popups.size(), 1u);
    EXPECT_EQ(menus().last()->title(), "Time mode");
    EXPECT_EQ(uitest::checked_paths(*menus().last()), std::vector<std::string>{"HH:MM:SS.Mill"});
    EXPECT_TRUE(menus().trigger("Frames"));
    EXPECT_EQ(v->time_mode, 3u);
    EXPECT_EQ(v->ui_time_spend->string_value(), "37");
}

}  // namespace

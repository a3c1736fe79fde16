/*
 * Checks how a source interpretation is written to XML, read back from it and applied to a
 * source's own frame rate, alpha and colour range. The first test compares the written text byte
 * for byte, then feeds it to InterpretReader and compares the filled struct field by field. The
 * table tests call the code directly under a LogCapture, so the logged text counts as much as the
 * value. The last test covers audio track and channel entries, whose factories return nothing when
 * a number they need is missing or unreadable.
 */
#include "model/settings/media_src_interpret.h"

#include <gtest/gtest.h>

#include "platform/foundation/xml_writer.h"
#include "testutil/log_capture.h"

namespace {

// Each element carries a single k/v pair, so the fields build up in the one struct m over the
// document. Other elements, such as the enclosing main_file_in, are passed over.
struct InterpretReader : XmlEventHandler {
    MediaSrcInterpretation m;
    void xml_start_element(const std::string &name, const XmlAttributes &a) override {
        if (name == "media_src_interpret") m.set_main_attributes_with_xml_dict(a);
    }
};

// write emits sibling elements, which need a parent; end_document closes it.
std::string written(const MediaSrcInterpretation &m) {
    XmlStreamWriter w;
    w.start_element("main_file_in");
    m.write(w);
    w.end_document();
    return w.text();
}

TEST(MediaSrcInterpretation, XmlRoundTrip) {
    MediaSrcInterpretation fresh;
    EXPECT_EQ(written(fresh), "<main_file_in />");  // nothing for the defaults

    MediaSrcInterpretation m;
    // The file holds these three modes one higher than memory: 3, 2 and 3 are written as 4, 3 and
    // 4.
    m.obj.alpha_mode = 3;
    m.obj.video_range = 2;
    m.obj.interpret_fps = 3;
    m.obj.custom_fps = 29.97;
    m.src_fps_custom_val_eval_str = "30000/1001";
    const std::string text = written(m);
    EXPECT_EQ(text,
              "<main_file_in>\n\t<media_src_interpret k=\"alpha_mode\" v=\"4\" />\n\t<media_src_interpret "
              "k=\"video_range\" v=\"3\" />\n\t<media_src_interpret k=\"interpret_fps\" v=\"4\" />\n\t"
              "<media_src_interpret k=\"custom_fps\" v=\"29.970000\" />\n\t<media_src_interpret "
              "k=\"custom_fps_eval_str\" v=\"30000/1001\" />\n</main_file_in>");
    InterpretReader r;
    std::string error;
    ASSERT_TRUE(xml_parse_text(text, r, &error)) << error;
    EXPECT_EQ(r.m.obj.alpha_mode, 3u);
    EXPECT_EQ(r.m.obj.video_range, 2u);
    EXPECT_EQ(r.m.obj.interpret_fps, 3u);
    // Reading passes through float, so 29.970000 comes back as about 29.9699993 and would not
    // equal the double 29.97.
    EXPECT_EQ(r.m.obj.custom_fps, double(29.97f));
    EXPECT_EQ(r.m.src_fps_custom_val_eval_str, "30000/1001");
}

TEST(MediaSrcInterpretation, ReadRules) {
    // A row gives the whole state after the read, so it also shows that other keys are untouched.
    // For alpha_mode, 1 is stored as 0, while an unknown 0 is logged and gives 0 as well;
    // video_range 7 falls back to 0 in silence. A custom_fps of 0.5, or 1e39, which overflows a
    // float, leaves 30.0.
    const struct {
        const char *k, *v;
        uint32_t alpha, range, fps;
        double custom;
        const char *logged;
    } cases[] = {
        {"alpha_mode", "1", 0, 1, 5, 30.0, ""},
        {"alpha_mode", "0", 0, 1, 5, 30.0, "Unknown VideoSetting_SrcAlphaMode val : 0\n"},
        {"alpha_mode", "-2", 2, 1, 5, 30.0, ""},  // unreadable: ignored
        {"video_range", "1", 2, 0, 5, 30.0, ""},
        {"video_range", "7", 2, 0, 5, 30.0, ""},
        {"interpret_fps", "12", 2, 1, 0, 30.0, "Unknown VideoSetting_SrcInterpretFps val : 12\n"},
        {"custom_fps", "0.5", 2, 1, 5, 30.0, ""},
        {"custom_fps", "fast", 2, 1, 5, 30.0, ""},
        {"custom_fps", "1e39", 2, 1, 5, 30.0, ""},
        {"custom_fps", "48", 2, 1, 5, 48.0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.k) + "=" + c.v);
        MediaSrcInterpretation m;
        m.obj.alpha_mode = 2, m.obj.video_range = 1, m.obj.interpret_fps = 5, m.obj.custom_fps = 30.0;
        testutil::LogCapture log;
        m.set_main_attributes_with_xml_dict({{"k", c.k}, {"v", c.v}});
        EXPECT_EQ(log.take(), c.logged);
        EXPECT_EQ(m.obj.alpha_mode, c.alpha);
        EXPECT_EQ(m.obj.video_range, c.range);
        EXPECT_EQ(m.obj.interpret_fps, c.fps);
        EXPECT_EQ(m.obj.custom_fps, c.custom);
    }
}

TEST(MediaSrcInterpretation, EffectiveValues) {
    MediaSrcInterpretation m;
    const ZRational src{30000, 1001};
    // Mode 0 passes the source rate through. Mode 10 scales the custom rate by 10000 without
    // reducing it, so 29.97 gives 299700/10000; a rate out of bounds gives 25/1 with a warning,
    // and the unknown mode 11 gives 25/1 silently.
    const struct {
        uint32_t mode;
        double custom;
        ZRational expected;
        const char *logged;
    } rates[] = {
        {0, 25, {30000, 1001}, ""},
        {1, 25, {24000, 1001}, ""},
        {8, 25, {60000, 1001}, ""},
        {10, 29.97, {299700, 10000}, ""},
        {10, 1.0, {25, 1}, "WARNING invalid custom fps :  1\n"},
        {10, 500000.0, {25, 1}, "WARNING invalid custom fps : 500000\n"},
        {11, 25, {25, 1}, ""},
    };
    for (const auto &r : rates) {
        SCOPED_TRACE(r.mode);
        m.obj.interpret_fps = r.mode;
        m.obj.custom_fps = r.custom;
        testutil::LogCapture log;
        const ZRational got = m.get_fps_with_src(src);
        EXPECT_EQ(log.take(), r.logged);
        EXPECT_EQ(got.num, r.expected.num);
        EXPECT_EQ(got.den, r.expected.den);
    }
    m.obj.alpha_mode = 3;  // ignore alpha
    EXPECT_FALSE(m.is_alpha_need_with_src(true));
    EXPECT_EQ(m.get_alpha_mode_with_src(1), 0u);
    // In mode 0 default_alpha replaces a source value of 2, but a source value of 0 still gives 0.
    m.obj.alpha_mode = 0;
    m.obj.default_alpha = 1;
    EXPECT_EQ(m.get_alpha_mode_with_src(2), 1u);
    EXPECT_EQ(m.get_alpha_mode_with_src(0), 0u);
    m.obj.video_range = 2;
    EXPECT_EQ(m.get_color_range_with_src(0), 1u);
    m.obj.video_range = 0;
    EXPECT_EQ(m.get_color_range_with_src(0), 0u);
}

TEST(ParseAudioEntries, Attributes) {
    auto t = ParseAudioTrack::init_with_xml_dict({{"itr", "2"}});
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->track_enable);
    EXPECT_EQ(t->index_track, 2u);
    EXPECT_FALSE(ParseAudioTrack::init_with_xml_dict({{"itr", "2"}, {"enable", "NO"}})->track_enable);
    // A negative index is refused, not wrapped to a large unsigned one.
    EXPECT_FALSE(ParseAudioTrack::init_with_xml_dict({{"itr", "-1"}}));
    EXPECT_FALSE(ParseAudioTrack::init_with_xml_dict({{"enable", "YES"}}));
    // Masks use the whole unsigned range: the top bit is output channel 64.
    auto c = ParseAudioChannel::init_with_xml_dict({{"ch", "1"}, {"map", "9223372036854775808"}});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mapping, uint64_t(1) << 63);
    // The fourth text is 2 to the power 64, one more than the mask can hold.
    for (const char *bad : {"-4", "", "1x", "18446744073709551616", " 3"})
        EXPECT_FALSE(ParseAudioChannel::init_with_xml_dict({{"ch", "0"}, {"map", bad}})) << bad;
    EXPECT_FALSE(ParseAudioChannel::init_with_xml_dict({{"map", "1"}}));
    t->add_audio_channel_info(c);
    t->add_audio_channel_info(nullptr);
    EXPECT_EQ(t->arr_audio_channels.size(), 1u);
}

}  // namespace

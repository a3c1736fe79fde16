/*
 * Settles the frame rate, alpha kind and colour range a source is treated with, and moves those
 * choices to and from XML attributes. The getters return the probed value unless the stored mode
 * overrides it. Enum values are one higher in the XML than in obj, so reading subtracts one and
 * writing adds one, and a mode left at 0 is not written. The audio track and channel entries are
 * parsed here too, from the attributes of one element each, and a bad index or mask gives null
 * rather than a half-filled entry.
 */
#include "model/settings/media_src_interpret.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/core/log.h"
#include "platform/foundation/number_text.h"
#include "platform/foundation/xml_writer.h"

namespace {

// The result points into the caller's map, so it must not outlive it. Null tells a missing key
// from one with an empty value.
const std::string *find_attr(const XmlAttributes &a, const char *key) {
    const auto it = a.find(key);
    return it == a.end() ? nullptr : &it->second;
}

// Index and mask texts: ASCII digits only, the whole unsigned 64-bit range (the writer
// puts masks with the top bit set).
bool parse_u64(const std::string *text, uint64_t *out) {
    if (!text || text->empty()) return false;
    const char *b = text->data(), *e = b + text->size();
    // One leading plus is accepted; the digit test below then refuses "+" alone and "+-5".
    if (*b == '+') b++;
    if (b == e || *b < '0' || *b > '9') return false;
    // Overflow is reported in ec, and "12x" fails because ptr stops at the x. *out may have
    // changed by then, so callers must drop it on failure.
    const auto r = std::from_chars(b, e, *out);
    return r.ec == std::errc() && r.ptr == e;
}

void interpret_param(XmlStreamWriter &w, const char *key, const std::string &value) {
    w.start_element("media_src_interpret");
    w.attribute("k", key);
    w.attribute("v", value);
    w.end_element();
}

}  // namespace

ZRational MediaSrcInterpretation::get_fps_with_src(ZRational src_fps) const {
    static const ZRational kRates[10] = {{0, 0},  {24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                         {30, 1}, {48, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    const uint32_t mode = obj.interpret_fps;
    if (mode == 0) return src_fps;
    // Row 0 of the table is there so that the mode can be the index; mode 0 has already returned.
    // Mode 4 gives 30000/1001.
    if (mode <= 9) return kRates[mode];
    if (mode == 10) {
        // The numerator holds custom_fps x 10000 in 32 bits.
        const double scaled = std::round(obj.custom_fps * 10000.0);
        // The limit is tested in double before the cast, since converting a double beyond the
        // 32-bit range is undefined. 23.976 becomes 239760/10000; NaN fails the first test and
        // ends as 25/1.
        if (obj.custom_fps > 1.0 && scaled <= double(UINT32_MAX)) return ZRational{uint32_t(scaled), 10000};
        zlog("WARNING invalid custom fps : %2.f", obj.custom_fps);
    }
    return ZRational{25, 1};
}

// Mode 3, ignore alpha, also gives 0, so this result alone does not tell whether alpha is used;
// is_alpha_need_with_src does. default_alpha counts only in mode 0 with a source of kind 2.
uint32_t MediaSrcInterpretation::get_alpha_mode_with_src(uint32_t src_alpha_kind) const {
    switch (obj.alpha_mode) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 0;
    default: return src_alpha_kind == 2 ? obj.default_alpha : src_alpha_kind;
    }
}

uint32_t MediaSrcInterpretation::get_color_range_with_src(uint32_t src_range) const {
    if (obj.video_range == 1) return 0;
    if (obj.video_range == 2) return 1;
    return src_range;
}

// Takes one k and v pair per call, so a whole interpretation is built over several calls, and
// fields whose key does not come up keep their values.
void MediaSrcInterpretation::set_main_attributes_with_xml_dict(const XmlAttributes &attributes) {
    const std::string *k = find_attr(attributes, "k");
    const std::string *v = find_attr(attributes, "v");
    if (!k || !v) return;
    const std::string &key = *k;
    const bool is_enum = key == "alpha_mode" || key == "video_range" || key == "interpret_fps";
    uint64_t n = 0;
    // Text that is not a number leaves the field as it was, whereas a number outside the enum
    // resets it to 0 below.
    if (is_enum && !number_text_to_uint(v, UINT32_MAX, &n)) return;
    if (key == "alpha_mode") {
        if (n >= 1 && n <= 4) {
            obj.alpha_mode = uint32_t(n) - 1;
        } else {
            zlog("Unknown VideoSetting_SrcAlphaMode val : %u", uint32_t(n));
            obj.alpha_mode = 0;
        }
    } else if (key == "video_range") {
        obj.video_range = n >= 1 && n <= 3 ? uint32_t(n) - 1 : 0;
    } else if (key == "interpret_fps") {
        if (n >= 1 && n <= 11) {
            obj.interpret_fps = uint32_t(n) - 1;
        } else {
            zlog("Unknown VideoSetting_SrcInterpretFps val : %u", uint32_t(n));
            obj.interpret_fps = 0;
        }
    } else if (key == "custom_fps") {
        const float f = number_text_to_float(*v);
        // The rate passes through float, so 23.976 comes back as a slightly different double; the
        // rounding in get_fps_with_src evens that out.
        if (std::isfinite(f) && f > 1.0f) obj.custom_fps = double(f);
    } else if (key == "custom_fps_eval_str") {
        src_fps_custom_val_eval_str = *v;
    } else {
        zlog("Unknown params media interpret : %s", key.c_str());
    }
}

// setObj does not check its values, so modes out of range can get here; they are written as 1,
// which reads back as same as source.
void MediaSrcInterpretation::write(XmlStreamWriter &w) const {
    if (obj.alpha_mode != 0)
        interpret_param(w, "alpha_mode", number_text_from_uint(obj.alpha_mode <= 3 ? obj.alpha_mode + 1 : 1));
    if (obj.video_range != 0)
        interpret_param(w, "video_range", obj.video_range == 1 ? "2" : obj.video_range == 2 ? "3" : "1");
    if (obj.interpret_fps != 0) {
        interpret_param(w, "interpret_fps", number_text_from_uint(obj.interpret_fps <= 10 ? obj.interpret_fps + 1 : 1));
        interpret_param(w, "custom_fps", number_text_from_double(obj.custom_fps));
    }
    if (!src_fps_custom_val_eval_str.empty()) interpret_param(w, "custom_fps_eval_str", src_fps_custom_val_eval_str);
}

std::string MediaSrcInterpretation::description() const {
    static const char *const kAlpha[4] = {"Same as source", "Premultiply", "Straight", "IgnoreAlpha"};
    static const char *const kRange[3] = {"Same As Source", "Legal", "Full"};
    static const char *const kFps[11] = {"Same as source", "23.98", "24",    "25", "29.97", "30", "48", "50",
                                         "59.94",          "60",    "Custom"};
    char buf[256];
    snprintf(buf, sizeof(buf), "MediaSrcInterpretation :\n\tAlpha mode : %s\n\tVideo Range : %s\n\tFps : %s (%2.f)",
             kAlpha[obj.alpha_mode <= 3 ? obj.alpha_mode : 0], kRange[obj.video_range <= 2 ? obj.video_range : 0],
             kFps[obj.interpret_fps <= 10 ? obj.interpret_fps : 0], obj.custom_fps);
    return buf;
}

ParseAudioChannelRef ParseAudioChannel::init_with_xml_dict(const XmlAttributes &attributes) {
    auto c = std::make_shared<ParseAudioChannel>();
    if (!parse_u64(find_attr(attributes, "ch"), &c->index_channel)) {
        zlog("Fail to get index channel : %s", xml_attributes_description(attributes).c_str());
        return nullptr;
    }
    if (!parse_u64(find_attr(attributes, "map"), &c->mapping)) {
        zlog("Fail to get index mapping : %s", xml_attributes_description(attributes).c_str());
        return nullptr;
    }
    return c;
}

ParseAudioTrackRef ParseAudioTrack::init_with_xml_dict(const XmlAttributes &attributes) {
    auto t = std::make_shared<ParseAudioTrack>();
    if (!parse_u64(find_attr(attributes, "itr"), &t->index_track)) {
        zlog("Fail to get index track : %s", xml_attributes_description(attributes).c_str());
        return nullptr;
    }
    const std::string *enable = find_attr(attributes, "enable");
    // A missing attribute enables the track, but one that is present must be exactly "YES": "yes"
    // or "1" disables it.
    t->track_enable = !enable || *enable == "YES";
    return t;
}

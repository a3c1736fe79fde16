/*
 * Holds what a probe found out about one media file and answers questions on its video, audio
 * mapping, timecode and display text. Creation and reload run the probe with info_params and keep
 * the result in info, which the object owns; for an image sequence, the folder parser supplies the
 * frame count. Failures don't leave these steps as exceptions but end up in error, so callers must
 * look there. The getters then combine info with media_interpret, whose settings can replace the
 * file's own rate, alpha and color range. The free functions turn frame counts into timecode and
 * duration text.
 */
#include "model/settings/media_info_obj.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "model/settings/global_settings.h"
#include "pipeline/probe/media_probe.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/number_text.h"
#include "platform/foundation/path.h"
#include "platform/foundation/xml_writer.h"

namespace {

// The attribute lets the compiler check the arguments against the format string.
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    // Longer text is cut to 511 characters plus the terminator, so text of unknown length is
    // better appended outside fmt.
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    return buf;
}

// Rounded half away from zero, and never below one: the counts divide.
int64_t round_count(double v) {
    // Written as a negated comparison so that NaN also ends up as 1.
    if (!(v >= 1.0)) return 1;
    // The cap keeps huge or infinite values from overflowing the conversion to int64_t.
    if (v > 1e15) return int64_t(1e15);
    return int64_t(std::round(v));
}

// Two digits are a minimum: 5 gives "05", but 100 stays "100".
std::string two_digits(uint64_t v) { return fmt("%02llu", (unsigned long long)v); }

// Runs a probe step, turning its exceptions into the object's error; whoever reads the
// error reports it, the debug log keeps the step.
template <typename F>
bool guarded(MediaInfoObj &o, const char *what, F &&step) {
    // The pointer refers to the object's own string, so a step must not change filepath.
    const char *path = o.filepath ? o.filepath->c_str() : "(null)";
    try {
        step();
        // True only means that nothing was thrown. A step can also set o.error itself and return
        // normally, so callers that need full success check both.
        return true;
    } catch (const std::bad_alloc &) {
        zdebug("ERROR : %s : Fail to %s OOM\n", path, what);
        o.error = "Memory error";
    } catch (const std::exception &e) {
        zdebug("ERROR : %s : Fail to %s : %s\n", path, what, e.what());
        o.error = e.what();
    } catch (...) {
        zdebug("ERROR%s : %s : Fail to %s Unknown\n", std::string(what) == "get info" ? " INIT" : "", path, what);
        o.error = "Unknown error";
    }
    return false;
}

}  // namespace

// Turns a frame number into hours, minutes, seconds and frames. R is the whole number of frames
// counted per displayed second, F the rate used for the wrap and the drop correction. For
// 30000/1001, R is 30, and F is about 29.97 with drop frame but 30 without.
std::string media_timecode_text(uint64_t n, ZRational rate, bool drop_frame) {
    const uint32_t num = rate.num, den = rate.den;
    int64_t R;
    if (den == 1)
        R = num;
    else if (den == 1001 && (num == 60000 || num == 30000 || num == 24000))
        R = num / 1000;
    else
        R = den ? round_count(double(num) / den) : 1;
    // R divides below, so a zero rate counts as one frame per second.
    if (R < 1) R = 1;
    double F;
    int64_t D = 0;
    if (drop_frame) {
        F = den ? double(num) / den : 0.0;
        // The frame numbers skipped per minute, about a fifteenth of the rate: 29.97 gives 2,
        // 59.94 gives 4.
        D = int64_t(std::round(F * 0.066666));
    } else {
        F = double(R);
    }
    // The count wraps after 24 hours: at 25 fps, frame 2160000 shows as 00:00:00:00 again.
    uint64_t frames = n % uint64_t(round_count(F * 60 * 60 * 24));
    if (drop_frame && D > 0) {
        // Drop frame skips numbers, not pictures, so the skipped ones are added back before the
        // division. T is the number of real frames in ten minutes, 17982 at 29.97, and each such
        // block skips D numbers in nine of its ten minutes. Frame 17982 thus gets 18 added and
        // shows as 00;10;00;00.
        const int64_t T = round_count(F * 600);
        const int64_t q = int64_t(frames) / T, m = int64_t(frames) % T;
        int64_t add = 9 * D * q;
        const int64_t per_minute = round_count(F) * 60 - D;
        // The first minute of a block keeps all its numbers, hence the offset by D. At 29.97,
        // per_minute is 1798: frame 1799 gets nothing and shows 00;00;59;29, while frame 1800 gets
        // 2 and shows 00;01;00;02.
        if (m > D && per_minute > 0) add += D * ((m - D) / per_minute);
        frames += uint64_t(add);
    }
    const uint64_t t = frames / uint64_t(R), f = frames % uint64_t(R);
    // With drop frame, all three separators become semicolons.
    const char *sep = drop_frame ? ";" : ":";
    return two_digits(t / 3600) + sep + two_digits((t / 60) % 60) + sep + two_digits(t % 60) + sep + two_digits(f);
}

// Splits a frame count by the frames in an hour, a minute and a second. At 25 fps these are 90000,
// 1500 and 25, so 93780 frames give 01:02:31:05. A rate of zero leaves the time at zero but still
// shows the frame count.
std::string media_duration_text(uint32_t nb_frames, ZRational rate) {
    if (nb_frames == 1) return "00:00:00:01 (1 frame)";
    const float f = rate.den ? float(rate.num) / float(rate.den) : 0.0f;
    uint64_t h = 0, m = 0, s = 0, fr = 0;
    if (f > 0.0f) {
        // Each unit is rounded from the real rate on its own, so 29.97 fps has 1798 frames to a
        // minute, not 60 times 30. round_count keeps the divisors at 1 or more.
        const uint64_t P = uint64_t(round_count(double(f) * 60 * 60)), M = uint64_t(round_count(double(f) * 60)),
                       S = uint64_t(round_count(double(f)));
        const uint64_t n = nb_frames;
        h = n / P;
        m = (n % P) / M;
        s = ((n % P) % M) / S;
        fr = ((n % P) % M) % S;
    }
    return two_digits(h) + ":" + two_digits(m) + ":" + two_digits(s) + ":" + two_digits(fr) +
           fmt(" (%u frames)", nb_frames);
}

// media_interpret exists from the start, as other methods use it without a null check.
MediaInfoObj::MediaInfoObj() : media_interpret(MediaSrcInterpretation::init()) {}

MediaInfoObj::~MediaInfoObj() { free_media_info(&info); }

// Hands back an object in every handled failure, with the reason in error. The parameters must be
// set before the probe, which reads them, and filepath before guarded, which logs it.
MediaInfoObjRef MediaInfoObj::init_from_filepath_and_settings(const std::string &path, const GlobalSettings &settings) {
    auto o = std::make_shared<MediaInfoObj>();
    o->info_params = MediaInfoParams();
    o->info_params.force_ff = settings.force_ff_decoding;
    o->set_vfr_global_settings_info_params(settings);
    o->filepath = path;
    if (!is_existing_file(path)) {
        o->error = "ERROR : File not found";
        return o;
    }
    guarded(*o, "get info", [&] {
        o->info = get_media_info_with_params(path.c_str(), o->info_params);
        if (o->is_img_seq()) {
            o->img_seq_parser = ImagesSeqParser::init_with_filepath(path);
            // A return here leaves only the step, so guarded still answers true and the object
            // carries the parser's error beside the info already probed.
            if (o->img_seq_parser->error) {
                o->error = o->img_seq_parser->error;
                return;
            }
            o->img_seq_parser->parse_folder();
            if (o->img_seq_parser->error) {
                o->error = o->img_seq_parser->error;
                return;
            }
            // For a sequence the parser's duration replaces the frame count from the probe.
            o->info->nb_frames = o->img_seq_parser->get_duration_f();
        }
        map_dual_stereo_tracks(o->info);
    });
    return o;
}

// Probes the file again with the current info_params and swaps the result in only when everything
// worked. After a failure the previous info stays usable and error tells the reason.
void MediaInfoObj::reload_media() {
    if (!filepath || !is_existing_file(*filepath)) {
        error = "ERROR : File not found";
        return;
    }
    // Cleared so that the check after the step sees only errors of this reload.
    error.reset();
    // Declared outside the step so that it can be freed when the step throws halfway.
    MediaInfo *fresh = nullptr;
    const bool ok = guarded(*this, "reload media", [&] {
        fresh = get_media_info_with_params(filepath->c_str(), info_params);
        if (info && info->video_src_type == MediaInfoVideoSrc_Image && img_seq_parser) {
            img_seq_parser->parse_folder();
            if (img_seq_parser->error) {
                error = img_seq_parser->error;
                return;
            }
            fresh->nb_frames = img_seq_parser->get_duration_f();
            fresh->fps = info->fps;  // the rate given to the sequence survives
        }
        // The user's channel mapping is carried over while the old info still exists.
        if (info) copy_audio_mapping(fresh, info);
    });
    // Both tests are needed: exceptions make ok false, while a parser failure only sets error.
    if (!ok || error) {
        free_media_info(&fresh);
        return;
    }
    free_media_info(&info);
    info = fresh;
}

// Copies the object with its own info, interpretation and parser, so changes to one info don't
// touch the other. The source's error is copied first, and a failure while copying info replaces
// it, so the result must be checked through error.
MediaInfoObjRef MediaInfoObj::mutableCopyWithZone() const {
    auto c = std::make_shared<MediaInfoObj>();
    c->error = error;
    c->filepath = filepath;
    c->set_media_info_params(info_params);
    c->media_interpret = media_interpret->mutableCopyWithZone();
    if (img_seq_parser) c->img_seq_parser = img_seq_parser->mutableCopyWithZone();
    // A file whose probe failed may have no info; its copy still carries the path, the parameters
    // and the error.
    if (!info) return c;
    try {
        c->info = new_media_info();
    } catch (const std::bad_alloc &) {
        c->error = "ERROR : " + filepath.value_or("") + " : Fail to create info OOM";
        return c;
    }
    try {
        copy_media_info(c->info, info);
    } catch (const std::bad_alloc &) {
        zlog("ERROR : Fail to copy info OOM");
        c->error = "Memory error";
    } catch (const std::exception &e) {
        zlog("ERROR : Fail to copy info : %s", e.what());
        c->error = e.what();
    } catch (...) {
        zlog("ERROR : Fail to copy info Unknown");
        c->error = "Unknown error";
    }
    return c;
}

// Changes only the one flag and leaves the others alone. The values take effect at the next probe,
// so an object already loaded needs reload_media.
void MediaInfoObj::set_vfr_global_settings_info_params(const GlobalSettings &settings) {
    if (settings.vfr_limit_max_fps) {
        info_params.mov_intra_demuxer_flags |= kMovFlagLimitVfrRate;
        info_params.max_vfr_to_cfr_fps = settings.max_vfr_to_cfr_fps;
    } else {
        info_params.mov_intra_demuxer_flags &= ~kMovFlagLimitVfrRate;
    }
}

// Answers true only when the rate was changed. Numerator and denominator are compared separately,
// so 50/2 counts as different from 25/1.
bool MediaInfoObj::set_default_fps_img_seq(ZRational fps) {
    if (!is_img_seq()) return false;
    if (info->fps.num == fps.num && info->fps.den == fps.den) return false;
    info->fps = fps;
    return true;
}

// The new default is stored whether or not this file uses it. The result tells if the change
// matters here: false for an equal value, for video without alpha, or for an alpha_kind other than
// 2.
bool MediaInfoObj::set_default_alpha_interpret(uint32_t value) {
    if (media_interpret->obj.default_alpha == value) return false;
    media_interpret->obj.default_alpha = value;
    return have_video_with_alpha() && info->alpha_kind == 2;
}

// Picks the output channel of a file with a single mono track from the ending of its name,
// ignoring ASCII case: "Mix_LFE.wav" gives mask 8. Files with more tracks or channels keep their
// mapping.
void MediaInfoObj::update_mapping_for_mono_wav_file() {
    if (!info || info->nb_audio_tracks != 1 || info->audio_tracks[0].nb_channels != 1) return;
    std::string name = filepath ? path_name_without_extension(*filepath) : std::string();
    for (char &ch : name)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    // Each mask is one bit for one output channel. Every ending starts with its only underscore,
    // so a name can match just one of them: "mix_ls" ends in "_ls" but not in "_l". The order of
    // the entries therefore doesn't matter.
    static const struct {
        const char *ending;
        uint64_t mask;
    } kEndings[] = {{"_l", 1},    {"_r", 2},   {"_c", 4},    {"_lfe", 8},  {"_ls", 16},
                    {"_lss", 16}, {"_rs", 32}, {"_rss", 32}, {"_lrs", 64}, {"_rrs", 128}};
    // Without a known ending, the channel goes to both the "_l" and the "_r" output, 1 | 2.
    uint64_t mask = 3;
    for (const auto &e : kEndings) {
        const size_t len = strlen(e.ending);
        if (name.size() >= len && name.compare(name.size() - len, len, e.ending) == 0) {
            mask = e.mask;
            break;
        }
    }
    info->audio_tracks[0].channel_mapping[0] = mask;
}

// Applies parsed track settings to the probed info. An invalid track index changes nothing, while
// an invalid channel is skipped and the others still apply. Channels the parser doesn't list keep
// their mapping.
void MediaInfoObj::set_audio_track_from_parser(const ParseAudioTrack &parser) {
    if (!is_index_audio_track_valid(parser.index_track)) {
        zlog("Invalid index audio track : %d", int(parser.index_track));
        return;
    }
    AudioInfo &track = info->audio_tracks[parser.index_track];
    track.enable = parser.track_enable;
    for (const ParseAudioChannelRef &ch : parser.arr_audio_channels) {
        if (ch->index_channel >= track.nb_channels || !track.channel_mapping) {
            zlog("Invalid audio channel : %lu", (unsigned long)ch->index_channel);
            continue;
        }
        track.channel_mapping[ch->index_channel] = ch->mapping;
    }
}

void MediaInfoObj::write_audio_info(XmlStreamWriter &w) const {
    if (!info) return;
    for (uint32_t i = 0; i < info->nb_audio_tracks; i++) {
        const AudioInfo &track = info->audio_tracks[i];
        w.start_element("audio_track");
        w.attribute("itr", number_text_from_uint(i));
        // Written only when the track is off, so a missing attribute stands for an enabled track.
        if (!track.enable) w.attribute("enable", "NO");
        for (uint32_t j = 0; track.channel_mapping && j < track.nb_channels; j++) {
            w.start_element("audio_ch");
            w.attribute("ch", number_text_from_uint(j));
            w.attribute("map", number_text_from_uint(track.channel_mapping[j]));
            w.end_element();
        }
        w.end_element();
    }
}

std::string MediaInfoObj::description() const {
    const std::string path = filepath.value_or("(null)");
    if (img_seq_parser)
        return "MediaInfoObj : Filepath : " + path + " : \n" + media_interpret->description() +
               "\nImg Parser : " + img_seq_parser->description();
    return "MediaInfoObj : Filepath : " + path + " ; \n" + media_interpret->description();
}

bool MediaInfoObj::have_video_with_alpha_with_media_interpret() const {
    // The first test must come first, as it guards the access to info.
    return have_video_with_alpha() && media_interpret->is_alpha_need_with_src(info->have_alpha);
}

bool MediaInfoObj::is_video_in_yuv() const {
    // Relies on the numeric order of the pixel formats. The unsigned cast turns negative values
    // into large ones, which fall outside the range.
    return have_video() && uint32_t(info->pix_fmt) >= 22 && uint32_t(info->pix_fmt) <= 36;
}

uint32_t MediaInfoObj::get_hap_dxt_format() const {
    if (!is_hap_file()) return VideoFrameUnknown;
    // The code holds four ASCII characters, the first in the highest byte. An unlisted code gives
    // the same result as a file that isn't Hap, but is logged.
    switch (info->codec_fourcc) {
    case 0x48617031: return VideoFrameDxtData_HAP;           // Hap1
    case 0x48617035: return VideoFrameDxtData_HAPA;          // Hap5
    case 0x48617059: return VideoFrameDxtData_HAPQ;          // HapY
    case 0x4861704D: return VideoFrameDxtData_HAPQA;         // HapM
    case 0x48617041: return VideoFrameDxtData_HAPAlphaOnly;  // HapA
    case 0x48617037: return VideoFrameDxtData_HAPR;          // Hap7
    default: zlog("Unknown hap type file : %d", int(info->codec_fourcc)); return VideoFrameUnknown;
    }
}

namespace {

// Whether the render mixes the track: enabled, and one of its channels goes to a channel
// of the layout.
bool audio_track_used_for_layout(const AudioInfo &track, uint32_t layout) {
    if (!track.enable) return false;
    // Also keeps the index inside kChannels.
    if (layout > 4) {
        zlog("ERR : Unknown audio channel layout : %u", layout);
        return false;
    }
    static const uint32_t kChannels[5] = {1, 2, 6, 4, 8};
    // One low bit for each channel of the layout: layout 2 has 6 channels, so wanted is 63. A
    // channel mapped only to bit 64 doesn't count there, but does in layout 4, where wanted is
    // 255.
    const uint64_t wanted = (uint64_t(1) << kChannels[layout]) - 1;
    for (uint32_t c = 0; track.channel_mapping && c < track.nb_channels; c++)
        if (track.channel_mapping[c] & wanted) return true;
    return false;
}

}  // namespace

bool MediaInfoObj::have_useful_audio_for_layout(uint32_t layout) const {
    if (!info) return false;
    for (uint32_t t = 0; t < info->nb_audio_tracks; t++)
        if (audio_track_used_for_layout(info->audio_tracks[t], layout)) return true;
    return false;
}

// Counts all channels of each used track, not just those that reach the layout: a 6-channel track
// with one matching channel adds 6.
uint64_t MediaInfoObj::get_used_audio_channels_for_layout(uint32_t layout) const {
    uint64_t n = 0;
    if (!info) return 0;
    for (uint32_t t = 0; t < info->nb_audio_tracks; t++)
        if (audio_track_used_for_layout(info->audio_tracks[t], layout)) n += info->audio_tracks[t].nb_channels;
    return n;
}

// Joins the masks of all channels with OR. Disabled tracks are included, unlike in the two layout
// methods above.
uint64_t MediaInfoObj::get_concat_audio_mapping() const {
    uint64_t all = 0;
    if (!info) return 0;
    for (uint32_t t = 0; t < info->nb_audio_tracks; t++)
        for (uint32_t c = 0; info->audio_tracks[t].channel_mapping && c < info->audio_tracks[t].nb_channels; c++)
            all |= info->audio_tracks[t].channel_mapping[c];
    return all;
}

// A timecode in the file wins over the start number of an image sequence; without either, the
// start is 0.
uint32_t MediaInfoObj::get_start_tc_frame() const {
    if (!info) return 0;
    if (info->have_tc) return info->tc_start_frame;
    if (is_img_seq() && get_img_seq_start_f() > 0) return uint32_t(get_img_seq_start_f());
    return 0;
}

std::string MediaInfoObj::get_timecode_str() const {
    // Takes the rate from info, while get_lines_info_file formats with the one from get_file_fps.
    const ZRational fps = info ? info->fps : ZRational{25, 1};
    return media_timecode_text(get_start_tc_frame(), fps, is_drop_frame_tc());
}

ZRational MediaInfoObj::get_file_fps() const {
    if (!have_video()) return ZRational{25, 1};
    return media_interpret->get_fps_with_src(info->fps);
}

// Answers 2 when no alpha is used; otherwise media_interpret decides from the file's alpha_kind.
uint32_t MediaInfoObj::get_alpha_interpretation_with_media_interpret() const {
    if (!have_video_with_alpha_with_media_interpret()) return 2;
    return media_interpret->get_alpha_mode_with_src(info->alpha_kind);
}

// Answers 2 only without video. Video outside the YUV formats gives 1, and YUV with an unknown
// range falls back to 0 with a warning.
uint32_t MediaInfoObj::get_color_range_interpretation_with_media_interpret() const {
    if (!have_video()) return 2;
    if (!is_video_in_yuv()) return 1;
    const uint32_t r = media_interpret->get_color_range_with_src(info->color_range);
    if (r == 2) {
        zlog("WARNING : Get color range, unknown from yuv");
        return 0;
    }
    return r;
}

std::string MediaInfoObj::get_audio_track_info_str_for_ui(uint32_t index) const {
    if (!is_index_audio_track_valid(index)) return "";
    const AudioInfo &t = info->audio_tracks[index];
    // The cast makes a negative format large, so it counts as not set.
    const bool format_set = uint32_t(t.format) <= 10;
    std::string encoding;
    // PCM prefers the format name and other codecs their description; each falls back to the
    // other, and with neither the text ends after the frequency.
    if (t.is_pcm) {
        if (format_set)
            encoding = get_pcm_format_name(t.format);
        else if (t.description)
            encoding = t.description;
    } else if (t.description) {
        encoding = t.description;
    } else if (format_set) {
        encoding = get_pcm_format_name(t.format);
    }
    // The encoding is appended outside fmt so that a long description isn't cut by its buffer.
    return fmt("%u channel%s ; %u Hz ; ", t.nb_channels, t.nb_channels > 1 ? "s" : "", t.frequency) + encoding;
}

// Builds the display lines in a fixed order: size and codec, duration and rate, timecode, then
// audio. The list is empty when the object has an error or no info.
std::vector<std::string> MediaInfoObj::get_lines_info_file(bool audio_only) const {
    std::vector<std::string> lines;
    if (have_error() || !info) {
        zlog("Can't get lines info file. File have error");
        return lines;
    }
    if (!audio_only) {
        if (!have_video()) {
            lines.push_back("No video");
        } else {
            std::string size = fmt("%ux%u px", info->width, info->height);
            const ZRational pr = info->pixel_ratio;
            if (!(pr.num == 1 && pr.den == 1))
                size += fmt(" (Pixel ratio : %.2f)", pr.den ? double(pr.num) / pr.den : 0.0);
            if (info->codec_name) {
                const std::string codec =
                    info->is_hap ? fmt("%s : %u Chunks", info->codec_name, info->hap_chunks) : info->codec_name;
                std::string alpha;
                if (have_video_with_alpha_with_media_interpret())
                    alpha = get_alpha_interpretation_with_media_interpret() == 1 ? " (Alpha straight)"
                                                                                 : " (Alpha premultiply)";
                lines.push_back(size + " ; " + codec + alpha);
            } else {
                zlog("Video codec : Unset");
                lines.push_back(size);
            }
            // The interpreted rate serves the duration, the rate text and the timecode alike, so
            // changing the interpretation changes all three. A rate of 24000/1001 reads "23.98
            // fps".
            const ZRational r = get_file_fps();
            std::string rate = r.den == 1 ? fmt("%u fps", r.num) : fmt("%.2f fps", r.den ? double(r.num) / r.den : 0.0);
            if (info->is_vfr) rate += " (variable fps)";
            lines.push_back(media_duration_text(info->nb_frames, r) + " ; " + rate);
            if (info->have_tc)
                lines.push_back("Timecode : " + media_timecode_text(info->tc_start_frame, r, info->tc_drop_frame));
        }
    }
    if (info->nb_audio_tracks == 0) {
        lines.push_back("No audio");
    } else {
        const std::string count = info->nb_audio_tracks == 1 ? "1 track" : fmt("%u tracks", info->nb_audio_tracks);
        // Tracks of one format share a single line, described by track 0; otherwise the count is
        // followed by a line for each track.
        if (audio_tracks_share_format(info)) {
            lines.push_back(count + " : " + get_audio_track_info_str_for_ui(0));
        } else {
            lines.push_back(count);
            for (uint32_t i = 0; i < info->nb_audio_tracks; i++)
                lines.push_back(count + " : " + get_audio_track_info_str_for_ui(i));
        }
        // Files without video get their length from the first track, which exists in this branch.
        // The line is left out for a file with video, even when audio_only is set.
        if (!have_video()) {
            const float d = float(info->audio_tracks[0].duration);
            // The negated comparison also catches NaN.
            if (!(d >= 0.0f) || !std::isfinite(d)) {
                lines.push_back("NA");
            } else {
                // Fractions are cut, so 59.9 reads "59s", and the cap keeps the value within a
                // 64-bit unsigned long. Zero seconds are left out from a minute up: 120 gives
                // "2min", 3720 "1h 2min" and 3725 "1h 2min 5s".
                const unsigned long s = (unsigned long)std::min(d, 4e18f);
                if (s < 60)
                    lines.push_back(fmt("%lus", s));
                else if (s < 3600)
                    lines.push_back(s % 60 ? fmt("%lumin %lus", s / 60, s % 60) : fmt("%lumin", s / 60));
                else
                    lines.push_back(s % 60 ? fmt("%luh %lumin %lus", s / 3600, (s / 60) % 60, s % 60)
                                           : fmt("%luh %lumin", s / 3600, (s / 60) % 60));
            }
        }
    }
    return lines;
}

#include "engine/cmd_rendering.h"

#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio_source_links.h"
#include "engine/cmd_stop_watch.h"
#include "engine/hap_process_task.h"
#include "engine/hap_standalone_preprocess.h"
#include "engine/hap_standalone_process.h"
#include "engine/process_run.h"
#include "engine/timecode_text.h"
#include "model/settings/settings_list.h"
#include "platform/core/main_queue.h"
#include "platform/core/stop_points.h"
#include "pipeline/image/kept_picture.h"
#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/source/video_frame_access.h"
#include "platform/core/file_identity.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/number_text.h"
#include "platform/core/log.h"

namespace {

// Stop signals received, counted by the handler on whichever thread takes the signal, read
// by the poll loop.
std::atomic<int> g_stop_signals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop count is changed from a signal handler");

// FFmpeg hears the stop at once while it probes the input; a run's own reads hear it
// through the task's stop.
void on_stop_signal(int) {
    g_stop_signals.fetch_add(1);
    ff_stop_program();
    cmd_stop_watch_wake();
}

// For tests that sweep a stop over a render: with ZELQA_TEST_STOP_AT=N the job stops itself,
// as a SIGINT does, at the Nth point where a stop may land (stop_points.h), with a second
// SIGINT at once under ZELQA_TEST_STOP_SIGNALS=2. A thread of the run that passes the point
// waits there until the job has acted on the signals, as a signal's stop reaches the run
// while the run is still where it was. A render the stop did not reach says on standard
// error how many points it passed.
std::atomic<uint64_t> g_test_stop_at{0};
std::atomic<int> g_test_stop_signals{1};
std::atomic<uint64_t> g_test_points{0};
std::atomic<bool> g_test_run_started{false};
std::atomic<int> g_test_signals_acted{0};

void test_stop_point() {
    if (g_test_points.fetch_add(1) + 1 != g_test_stop_at.load()) return;
    for (int i = 0; i < g_test_stop_signals.load(); ++i) raise(SIGINT);
    if (main_queue::is_main_thread() || !g_test_run_started.load()) return;
    // Bounded: a job that never acts on them (its run ending meanwhile) lets the thread go.
    for (int i = 0; i < 2000 && g_test_signals_acted.load() < g_test_stop_signals.load(); ++i) usleep(5000);
}

void install_test_stop_point() {
    const char *at = getenv("ZELQA_TEST_STOP_AT");
    const char *signals = getenv("ZELQA_TEST_STOP_SIGNALS");
    if (!at || strtoull(at, nullptr, 10) == 0) return;
    g_test_stop_at.store(strtoull(at, nullptr, 10));
    if (signals && strcmp(signals, "2") == 0) g_test_stop_signals.store(2);
    stop_points_set_hook(test_stop_point);
}

void report_test_stop_points() {
    if (g_test_stop_at.load() == 0 || g_test_points.load() >= g_test_stop_at.load()) return;
    fprintf(stderr, "TEST : %llu stop points passed\n", static_cast<unsigned long long>(g_test_points.load()));
}

// Why a path cannot be opened as a file; none when it names a regular file.
std::optional<std::string> not_regular_file_reason(const std::string &path, const char *folder_reason) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        const int err = path.empty() ? ENOENT : errno;
        return std::string(err == ENOENT || err == ENOTDIR ? "File not found" : strerror(err));
    }
    if (S_ISDIR(st.st_mode)) return std::string(folder_reason);
    if (!S_ISREG(st.st_mode)) return std::string("Not a regular file");
    return std::nullopt;
}

// The model's error texts may carry the level already ("ERROR : File not found").
std::string without_level(const std::string &text) {
    const std::string level = "ERROR : ";
    return text.rfind(level, 0) == 0 ? text.substr(level.size()) : text;
}

// The path of image `number` of an image source.
std::string image_path(const MediaInfo &info, uint32_t number) {
    if (info.img_seq_digits == 0 || !info.img_seq_path_base || !info.ext) return info.filepath ? info.filepath : "";
    char digits[16];
    snprintf(digits, sizeof digits, "%0*u", int(std::min(info.img_seq_digits, 10u)), number);
    return std::string(info.img_seq_path_base) + digits + "." + info.ext;
}

// An image source whose first image cannot be read and decoded, as the snapshot reads its
// frame before anything is written: a header may claim a picture that its data does not
// hold, or that no plane can take. The image and why; none when it decodes, its picture
// then kept for the render's decode of it (kept_picture.h).
std::optional<std::pair<std::string, std::string>> first_image_refusal(const RqTask &task) {
    const MediaInfoObjRef &in = task.in_main_file;
    if (!task.setting->vid_enable_video || !in || !in->info || !in->is_img_seq()) return std::nullopt;
    const uint32_t first = uint32_t(std::max<int64_t>(in->get_img_seq_start_f(), 0));
    VideoFrameAccessParams prm;
    prm.info = in->info;
    prm.first_img = prm.last_img = first;
    VideoFrameAccess *access = nullptr;
    std::optional<std::pair<std::string, std::string>> refusal;
    // Worded as the snapshot's refusal of its frame.
    const char *step = "";
    try {
        access = create_video_frame_access(prm);
        step = "frame 0 : ";
        kept_picture_keep_next(true);
        video_frame_access_get_frame(access, first);
    } catch (const std::bad_alloc &) {
        refusal.emplace(image_path(*in->info, first), step + std::string("Out of memory"));
    } catch (const std::exception &e) {
        refusal.emplace(image_path(*in->info, first), step + std::string(e.what()));
    }
    if (refusal)
        kept_picture_drop();
    else
        kept_picture_keep_next(false);
    free_video_frame_access(&access);
    return refusal;
}

// The decimal number of a value, which may name the option's unit after it ("6dB",
// "29.97fps"); none for any other text around it: "1,5" is no 1 and "2997/100" no 2997,
// and a value read as another runs the job on other values than the ones given. None too
// for a number no double holds.
std::optional<double> value_number(const std::string &text, const char *unit) {
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) i++;
    size_t j = i;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) j++;
    if (j < text.size() && text[j] == '.') j++;
    // A digit first: this refuses the nan and inf words; hex forms are refused below.
    if (j == text.size() || text[j] < '0' || text[j] > '9') return std::nullopt;
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const char *start = text.c_str() + i;
    char *end = nullptr;
    const double v = strtod_l(start, &end, c_locale);
    if (!std::isfinite(v)) return std::nullopt;
    for (const char *p = start; p < end; p++)
        if (*p == 'x' || *p == 'X') return std::nullopt;
    size_t k = size_t(end - text.c_str()), last = text.size();
    while (k < last && is_space(text[k])) k++;
    while (last > k && is_space(text[last - 1])) last--;
    if (k == last) return v;
    if (last - k != strlen(unit) || strncasecmp(text.c_str() + k, unit, last - k) != 0) return std::nullopt;
    return v;
}

// A value the job cannot use stops the parsing: a run on other values than the ones asked
// for would give a file that looks right and is not.
int refuse_value(const std::string &value, const std::string &option, const char *accepted) {
    console_line("ERROR : value '%s' refused for parameter '%s' (accepted values : %s)", value.c_str(), option.c_str(),
                 accepted);
    return 1;
}

constexpr const char *kTimecodeAccepted =
    "a timecode HH:MM:SS:FF below 24:00:00:00 whose frames are below the frame rate, such as '10:00:00:00'";

// The frame rate of the outputs: the setting's own, else the source's as interpreted.
ZRational output_rate(const RqTask &task, const Setting &setting) {
    if (setting.vid_fps_mode == 1) return hap_custom_fps_of_setting(setting.vid_fps_custom);
    const MediaInfoObjRef &in = task.in_main_file;
    const ZRational src = in && in->info ? in->info->fps : ZRational{0, 0};
    return in && in->media_interpret ? in->media_interpret->get_fps_with_src(src) : src;
}

// A start timecode the outputs can carry: seconds and minutes carry upward as when it is
// read, the result is below 24 hours, and the frames are below the rounded frame rate.
bool start_timecode_fits(const std::string &text, ZRational rate) {
    TimecodeTextValue tc;
    if (!parse_timecode_text(text, &tc)) return false;
    const uint64_t frames_per_second = rate.den ? uint64_t(std::llround(double(rate.num) / rate.den)) : 0;
    if (frames_per_second > 0 && tc.frames >= frames_per_second) return false;
    return tc.hours < 24 && tc.minutes < 60 && tc.seconds < 60;
}

// What the source lacks for the setting, or none when it can give the outputs.
std::optional<std::string> unusable_input_reason(const RqTask &task) {
    const Setting &s = *task.setting;
    const bool video = task.in_main_file && task.in_main_file->have_video();
    const MediaInfo *info = task.in_main_file ? task.in_main_file->info : nullptr;
    if (s.vid_enable_video && !video) return cmd_no_video_reason(info);
    // The textures are made of 4x4 blocks, and every size the outputs can take is at
    // least one block wide and high.
    if (s.vid_enable_video && info && (info->width < 4 || info->height < 4)) {
        char text[96];
        snprintf(text, sizeof text, "Source too small : %ux%u (at least 4x4 needed)", info->width, info->height);
        return std::string(text);
    }
    if (!s.vid_enable_video && s.aud_enable_audio && !task.have_audio_in()) return std::string("No audio in source file");
    // A sound track the probe could not describe (a header's rate beyond any the readers
    // take) would fail the render once begun.
    if (s.aud_enable_audio && info && info->audio_tracks) {
        for (uint32_t i = 0; i < info->nb_audio_tracks; ++i) {
            const AudioInfo &t = info->audio_tracks[i];
            if (is_audio_track_used(t, kAudioInfoMaxChannels) && !is_audio_track_readable(t))
                return "Unreadable audio track " + std::to_string(i + 1) + " (its channels, rate or sample format)";
        }
    }
    // The mix takes a bounded number of channels: more would fail the render once begun.
    if (s.aud_enable_audio) return task.audio_channels_error();
    return std::nullopt;
}

}  // namespace

// The handler stays: a second SIGINT or SIGTERM while the stop finishes cuts what is left of
// it at once, and the stop still ends with closed, named files.
void cmd_install_stop_handlers() {
    cmd_stop_watch_start();
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

bool cmd_stop_signal_received() { return g_stop_signals.load() > 0; }

int cmd_report_stop() {
    cmd_stop_watch_hold();
    console_line("INFO : %s", "Received stop signal");
    console_line("ERROR : %s", "Processing stopped");
    fflush(stdout);
    return 3;
}

std::optional<std::string> cmd_input_path_refusal(const std::string &path) {
    return not_regular_file_reason(path, "This is a folder (give one file; for an image sequence, one of its images)");
}

std::string cmd_no_video_reason(const MediaInfo *info) {
    if (info && info->unsupported_video_codec[0])
        return "Unsupported video codec : " + std::string(info->unsupported_video_codec);
    return "No video in source file (or its video codec is not supported)";
}

int cmd_refuse_input(const std::string &path, const std::string &reason) {
    // After a stop signal FFmpeg has given up reading the file: the job reports the stop.
    if (cmd_stop_signal_received()) return 3;
    if (reason.find(kFfCheckKilledText) != std::string::npos) {
        console_line("ERROR : Can't check input file : %s : %s", path.c_str(), reason.c_str());
        return 3;
    }
    console_line("ERROR : Invalid input file : %s : %s", path.c_str(), reason.c_str());
    return 2;
}

std::string cmd_absolute_path(const std::string &path) {
    if (path.empty()) return path;
    std::string full;
    if (path[0] == '/') {
        full = path;
    } else {
        std::vector<char> buf(4096);
        while (!getcwd(buf.data(), buf.size())) {
            if (errno != ERANGE || buf.size() > (1u << 20)) return path;
            buf.resize(buf.size() * 2);
        }
        full = std::string(buf.data()) + "/" + path;
    }
    // Drop "." components and repeated separators; ".." is kept (links may make it differ).
    std::string out;
    size_t i = 0;
    while (i < full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        const std::string part = full.substr(i, j - i);
        if (!part.empty() && part != ".") {
            out.push_back('/');
            out.append(part);
        }
        i = j + 1;
    }
    if (out.empty() || full.back() == '/') out.push_back('/');
    return out;
}

HapStandCmdRendering::HapStandCmdRendering()
    : glob_settings_(GlobalSettings::init()), encoding_setting_(Setting::init()) {
    encoding_setting_->set_default_preset_cmd_rendering();
}

namespace {

// The preset file options accept when it exists but reads as neither kind of preset file.
constexpr const char *kPresetReadableAccepted = "a readable preset file, or preset list file";

void set_no_smart_render(Setting &s, uint32_t) { s.setVid_enable_smart_render(false); }
void set_no_audio(Setting &s, uint32_t) { s.setAud_enable_audio(false); }
void set_no_drop_frame_tc(Setting &s, uint32_t) { s.setMetadata_tc_force_drop_frame(false); }
void set_no_crop_box(Setting &s, uint32_t) { s.setMetadata_write_crop_box_metadata(false); }
// A codec given by name is used as it is, whatever the source's alpha.
void set_codec(Setting &s, uint32_t v) {
    s.setVid_alpha_mode(2);
    s.setVid_codec_hap(v);
}
void set_quality(Setting &s, uint32_t v) { s.setVid_hap_quality(v); }
void set_alpha_conversion(Setting &s, uint32_t v) { s.setVid_alpha_conversion(v); }
void set_audio_freq(Setting &s, uint32_t v) { s.setAud_frequency(v); }
void set_audio_quantif(Setting &s, uint32_t v) { s.setAud_quantif(v); }
void set_write_tc(Setting &s, uint32_t v) { s.setMetadata_tc_mode(v); }

const CmdRenderOption *find_option(const std::string &name) {
    for (const CmdRenderOption &o : cmd_render_options())
        if (name == o.name) return &o;
    return nullptr;
}

const CmdRenderChoice *find_choice(const CmdRenderOption &option, const std::string &value) {
    for (const CmdRenderChoice &c : option.choices)
        if (value == c.text) return &c;
    return nullptr;
}

}  // namespace

const std::vector<CmdRenderOption> &cmd_render_options() {
    using V = CmdRenderValue;
    static const std::vector<CmdRenderOption> kOptions = {
        {"-i", V::InputFile, {}},
        {"-i_fps",
         V::FrameRate,
         {{"24000/1001", 1}, {"24", 2}, {"25", 3}, {"30000/1001", 4}, {"30", 5}, {"48", 6}, {"60000/1001", 8}, {"60", 9}},
         "or a frame rate above 1 and up to 429496, such as '29.97'",
         nullptr,
         &HapStandMediaSrcInterpret::interpret_fps},
        {"-i_alpha",
         V::InterpretChoice,
         {{"same_as_src", 0}, {"premult_black", 1}, {"straight", 2}, {"ignore", 3}},
         nullptr,
         nullptr,
         &HapStandMediaSrcInterpret::alpha_mode},
        {"-i_video_range",
         V::InterpretChoice,
         {{"same_as_src", 0}, {"legal", 1}, {"full", 2}},
         nullptr,
         nullptr,
         &HapStandMediaSrcInterpret::video_range},
        {"-i_wav", V::WavFile, {}},
        {"-preset", V::PresetFile, {}, "an existing preset file, or preset list file"},
        {"-codec",
         V::SettingChoice,
         {{"hap", 0},
          {"hapa", 1},
          {"hapq", 2},
          {"hapq_alpha", 3},
          {"hap_alpha_only_from_luma", 4},
          {"hap_alpha_only_from_alpha", 5},
          {"hapr", 6}},
         nullptr,
         set_codec},
        {"-enc_quality", V::SettingChoice, {{"fast", 0}, {"normal", 1}, {"slow", 2}}, nullptr, set_quality},
        {"-disable_smart_rendering", V::None, {}, nullptr, set_no_smart_render},
        {"-alpha_conversion",
         V::SettingChoice,
         {{"same_as_src", 0}, {"premult_black", 1}, {"straight", 2}},
         nullptr,
         set_alpha_conversion},
        {"-disable_audio", V::None, {}, nullptr, set_no_audio},
        {"-audio_freq", V::SettingChoice, {{"48000", 1}, {"44100", 0}}, nullptr, set_audio_freq},
        {"-audio_quantif", V::SettingChoice, {{"16i", 0}, {"24i", 1}, {"32i", 2}}, nullptr, set_audio_quantif},
        {"-audio_gain", V::GainDb, {}, "a gain in dB, such as '-3' or '2.5'"},
        {"-write_tc",
         V::SettingChoice,
         {{"never", 0}, {"auto", 1}, {"always", 2}, {"overwrite", 3}},
         nullptr,
         set_write_tc},
        {"-overwrite_tc", V::Timecode, {}, kTimecodeAccepted},
        {"-disable_drop_frame_tc", V::None, {}, nullptr, set_no_drop_frame_tc},
        {"-disable_crop_box_metadata", V::None, {}, nullptr, set_no_crop_box},
        {"-o", V::OutputPath, {}},
    };
    return kOptions;
}

std::string cmd_render_accepted_values(const CmdRenderOption &option) {
    std::string text;
    for (const CmdRenderChoice &c : option.choices) {
        if (!text.empty()) text += ", ";
        text += std::string("'") + c.text + "'";
    }
    if (option.accepted_more) {
        if (!text.empty()) text += " ";
        text += option.accepted_more;
    }
    return text;
}

// What the arguments gather until the last one is read.
struct HapStandCmdRendering::ArgsState {
    std::vector<std::string> wav_paths;
    std::vector<std::string> out_paths;
    // The options that edit the setting, in command-line order: applied at once, and again
    // on a preset read later, so that a command-line value always wins over the preset's.
    std::vector<std::function<void(Setting &)>> edits;
    std::optional<std::string> start_tc;  // "-overwrite_tc", checked against the frame rate at the end
    // A misspelt option would run the job on other values than the ones asked for: every
    // unknown argument is reported, then the job stops before anything is written.
    bool unknown_argument = false;

    void edit(Setting &setting, std::function<void(Setting &)> f) {
        f(setting);
        edits.push_back(std::move(f));
    }
};

int HapStandCmdRendering::parse_cmd_args_with_argv(int argc, const char *const *argv) {
    // A stop while the input is probed (FFmpeg may scan a whole file) ends the job too.
    cmd_install_stop_handlers();
    install_test_stop_point();
    const int status = parse_args(argc, argv);
    // FFmpeg gives up its reads at the stop: what the probe then found does not describe the file.
    return status != 0 && cmd_stop_signal_received() ? stopped_before_run() : status;
}

int HapStandCmdRendering::parse_args(int argc, const char *const *argv) {
    if (argc < 3) {
        console_line("ERROR : %s", "Not enough input arguments");
        return 1;
    }
    ArgsState state;
    int i = 2;
    while (i < argc) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "-NSDocumentRevisionsDebugMode") {
            i += 2;
            continue;
        }
        const CmdRenderOption *option = find_option(arg);
        if (!option || option->kind == CmdRenderValue::None) {
            ++i;
            if (option) {
                state.edit(*encoding_setting_, [set = option->set_setting](Setting &s) { set(s, 0); });
            } else {
                console_line("ERROR : Unknown argument (the job stops) : '%s'", arg.c_str());
                state.unknown_argument = true;
            }
            continue;
        }
        if (i + 1 >= argc) {
            console_line("ERROR : Not enough arguments. %s expect value.", arg.c_str());
            return 1;
        }
        const std::string value = argv[i + 1] ? argv[i + 1] : "";
        i += 2;
        if (const int status = take_option_value(*option, value, state)) return status;
    }
    return finish_args(state);
}

int HapStandCmdRendering::take_option_value(const CmdRenderOption &option, const std::string &value,
                                            ArgsState &state) {
    switch (option.kind) {
    case CmdRenderValue::None: return 0;
    case CmdRenderValue::InputFile: return take_input_file(value);
    case CmdRenderValue::InterpretChoice:
    case CmdRenderValue::FrameRate: return take_interpretation(option, value);
    case CmdRenderValue::PresetFile: return take_preset_file(value, state);
    case CmdRenderValue::SettingChoice: {
        const CmdRenderChoice *choice = find_choice(option, value);
        if (!choice) return refuse_value(value, option.name, cmd_render_accepted_values(option).c_str());
        state.edit(*encoding_setting_, [set = option.set_setting, v = choice->value](Setting &s) { set(s, v); });
        return 0;
    }
    case CmdRenderValue::WavFile: {
        // The sound asked for never goes missing from the outputs without a word: a path
        // that names no regular file stops the job before anything is written.
        if (value.empty()) {
            console_line("ERROR : %s", "Empty wav path");
            return 2;
        }
        const std::string path = cmd_absolute_path(value);
        if (const std::optional<std::string> why = not_regular_file_reason(path, "Not a regular file"))
            return cmd_refuse_input(path, *why);
        state.wav_paths.push_back(path);
        return 0;
    }
    case CmdRenderValue::OutputPath:
        if (value.empty()) {
            console_line("WARNING : %s", "Empty out path");
            return 0;
        }
        state.out_paths.push_back(cmd_absolute_path(value));
        return 0;
    case CmdRenderValue::GainDb: {
        // Read as a preset file's value is; a gain no float holds is refused.
        const bool number = value_number(value, "dB").has_value();
        const float gain = number ? number_text_to_float(value) : 0.0f;
        if (!number || !std::isfinite(gain)) return refuse_value(value, option.name, option.accepted_more);
        state.edit(*encoding_setting_, [gain](Setting &s) {
            s.setAud_gain_mode(1);
            s.setAud_set_gain_val(gain);
        });
        return 0;
    }
    case CmdRenderValue::Timecode: {
        TimecodeTextValue tc;
        if (!parse_timecode_text(value, &tc)) return refuse_value(value, option.name, option.accepted_more);
        state.edit(*encoding_setting_, [value](Setting &s) { s.setMetadata_start_tc_force(value); });
        state.start_tc = value;
        return 0;
    }
    }
    return 0;
}

int HapStandCmdRendering::take_input_file(const std::string &value) {
    if (task_) {
        console_line("WARNING : %s", "Multiple '-i' arguments/ Only first one will be used");
        return 0;
    }
    const std::string path = cmd_absolute_path(value);
    if (const std::optional<std::string> why = cmd_input_path_refusal(path)) return cmd_refuse_input(path, *why);
    RqTaskRef t = RqTask::init_with_main_filepath_and_settings(path, glob_settings_);
    if (t->error) return cmd_refuse_input(path, without_level(*t->error));
    task_ = t;
    task_->set_default_fps_img_seq(glob_settings_->default_img_fps);
    task_->set_default_alpha_mode(glob_settings_->get_default_alpha_interpret());
    if (const std::optional<std::string> w = task_->get_warning_load()) console_line("WARNING : %s", w->c_str());
    return 0;
}

int HapStandCmdRendering::take_interpretation(const CmdRenderOption &option, const std::string &value) {
    if (!task_) {
        console_line("WARNING : parameter '%s' set before valid input file ('-i' input_path)", option.name);
        return 0;
    }
    MediaInfoObjRef in = task_->in_main_file;
    if (!in || !in->media_interpret) return 0;
    HapStandMediaSrcInterpret &interp = in->media_interpret->obj;
    if (const CmdRenderChoice *choice = find_choice(option, value)) {
        interp.*option.interpret_field = choice->value;
        return 0;
    }
    if (option.kind != CmdRenderValue::FrameRate)
        return refuse_value(value, option.name, cmd_render_accepted_values(option).c_str());
    // A custom rate is kept as a ratio over 10000 in 32 bits, and must be above 1.
    const double rate = value_number(value, "fps").value_or(0.0);
    if (!(rate > 1.0) || std::round(rate * 10000.0) > double(UINT32_MAX))
        return refuse_value(value, option.name, cmd_render_accepted_values(option).c_str());
    interp.interpret_fps = 10;
    interp.custom_fps = rate;
    return 0;
}

int HapStandCmdRendering::take_preset_file(const std::string &value, ArgsState &state) {
    const std::string path = cmd_absolute_path(value);
    // A named pipe, a device or a socket: the open of a pipe would wait for a writer.
    if (is_special_file(path)) return cmd_refuse_input(path, "Not a regular file");
    const CmdRenderOption &option = *find_option("-preset");
    if (!is_existing_file(path)) return refuse_value(path, option.name, option.accepted_more);
    SettingRef single = Setting::init();
    if (single->set_from_xml_file(path)) {
        encoding_setting_ = single;
    } else {
        SettingsListRef list = SettingsList::init_with_presets_file(path);
        if (!list || list->is_empty()) return refuse_value(path, option.name, kPresetReadableAccepted);
        if (list->get_nb_setting() > 1)
            console_line("WARNING : Multiple preset in the preset file ('%s') (the first will be used)", path.c_str());
        SettingRef first = list->get_setting_by_index(0);
        if (first) encoding_setting_ = first->mutableCopyWithZone();
    }
    for (const auto &f : state.edits) f(*encoding_setting_);
    return 0;
}

int HapStandCmdRendering::finish_args(ArgsState &state) {
    if (state.unknown_argument) return 1;
    if (!task_) {
        console_line("ERROR : %s", "No valid input file set");
        return 1;
    }
    if (state.start_tc && !start_timecode_fits(*state.start_tc, output_rate(*task_, *encoding_setting_)))
        return refuse_value(*state.start_tc, "-overwrite_tc", kTimecodeAccepted);
    task_->set_new_setting(*encoding_setting_);
    if (!state.wav_paths.empty()) {
        if (const int status = take_wav_inputs(state.wav_paths)) return status;
    }
    if (const std::optional<std::string> why = unusable_input_reason(*task_))
        return cmd_refuse_input(task_->get_filepath_main_file().value_or(""), *why);
    if (const std::optional<std::pair<std::string, std::string>> why = first_image_refusal(*task_))
        return cmd_refuse_input(why->first, why->second);
    const std::vector<std::string> &out_paths = state.out_paths;
    for (size_t j = 0; j < out_paths.size(); ++j) {
        if (!task_->set_custom_out_path_at_index(out_paths[j], j))
            console_line("WARNING : Fail to set custom outpath ('%s') for target file : %lu", out_paths[j].c_str(),
                         static_cast<unsigned long>(j));
    }
    // Outputs that follow another output's name (WAV beside the MOV) take the new paths.
    if (!out_paths.empty()) task_->refresh_cache_target_properties();
    return 0;
}

int HapStandCmdRendering::take_wav_inputs(const std::vector<std::string> &wav_paths) {
    const std::vector<std::string> errors =
        task_->try_import_ext_audio_file_at_index(wav_paths, task_->arr_in_wav.size());
    // A WAV file the job cannot read, or one without sound, would give outputs without
    // the sound the user gave: refused as unusable input.
    if (!errors.empty()) {
        for (const std::string &path : wav_paths) {
            bool imported = false;
            for (const MediaInfoObjRef &w : task_->arr_in_wav)
                imported = imported || (w && w->info && w->info->filepath && path == w->info->filepath);
            if (imported) continue;
            std::string reason = "Unreadable wav file";
            const std::string head = "Fail to load : " + path + " : ";
            for (const std::string &e : errors)
                if (e.rfind(head, 0) == 0 && e.size() > head.size()) reason = e.substr(head.size());
            return cmd_refuse_input(path, reason);
        }
    }
    for (const MediaInfoObjRef &w : task_->arr_in_wav) {
        const MediaInfo *wi = w ? w->info : nullptr;
        if (wi && (wi->nb_audio_tracks == 0 || wi->audio_tracks[0].nb_samples == 0))
            return cmd_refuse_input(wi->filepath ? wi->filepath : "", "No audio in wav file");
    }
    // The outputs depend on the audio inputs: compute them again with the WAV files.
    task_->refresh_cache_target_properties();
    return 0;
}

int HapStandCmdRendering::stopped_before_run() {
    stopped_ = true;
    return cmd_report_stop();
}

namespace {

// A source of the task, as its probe found it.
struct SourceFile {
    std::string path;
    FileIdentity file;
};

// A source refused, and why.
struct RefusedSource {
    std::string path, reason;
};

std::vector<SourceFile> source_files(const RqTask &task) {
    std::vector<SourceFile> files;
    std::vector<MediaInfoObjRef> all = task.arr_in_wav;
    all.insert(all.begin(), task.in_main_file);
    for (const MediaInfoObjRef &m : all) {
        const MediaInfo *info = m ? m->info : nullptr;
        files.push_back(info && info->filepath ? SourceFile{info->filepath, info->file}
                                               : SourceFile{"", FileIdentity{}});
    }
    return files;
}

// The first source of the task whose last probe refused it.
std::optional<RefusedSource> refused_source(const RqTask &task) {
    std::vector<MediaInfoObjRef> all = task.arr_in_wav;
    all.insert(all.begin(), task.in_main_file);
    for (const MediaInfoObjRef &m : all)
        if (m && m->have_error()) return RefusedSource{m->filepath.value_or(""), without_level(*m->error)};
    return std::nullopt;
}

// A source a pass of the run refused on its way (source_refusal.h).
std::optional<RefusedSource> refused_by_run(const HAPProcessTask &proc, const std::optional<std::string> &main) {
    const auto refused = [&](const std::string &path, const std::string &reason) {
        return RefusedSource{path.empty() ? main.value_or("") : path, reason};
    };
    if (const HapStandalonePreProcess *pp = proc.hap_preprocess(); pp && !pp->unusable_source.empty())
        return refused(pp->unusable_path, pp->unusable_source);
    if (const HapStandaloneProcess *ctx = proc.hap_process(); ctx && !ctx->unusable_source.empty())
        return refused(ctx->unusable_path, ctx->unusable_source);
    return std::nullopt;
}

}  // namespace

int HapStandCmdRendering::process() {
    if (!task_) {
        console_line("ERROR : %s", "Invalid processing");
        return 3;
    }
    // The queue never starts a task whose settings cannot give its outputs.
    if (task_->have_error_params()) {
        console_line("ERROR : %s", task_->get_error_params_out().value_or("").c_str());
        return 3;
    }
    if (cmd_stop_signal_received()) return stopped_before_run();
    const std::vector<SourceFile> planned = source_files(*task_);
    std::shared_ptr<HAPProcessTask> proc = HAPProcessTask::init_with_rq_task(task_);
    // The media are probed again: a stop there fails the probe.
    if (cmd_stop_signal_received()) return stopped_before_run();
    if (const std::optional<std::string> err = proc->error()) {
        // A source whose probe now refuses it (a pipe or a device at its name) is refused as
        // among the arguments.
        if (const std::optional<RefusedSource> refused = refused_source(*task_))
            return cmd_refuse_input(refused->path, refused->reason);
        console_line("ERROR : Fail to build processing : %s", err->c_str());
        return 3;
    }
    // The outputs were planned from the files the arguments named as they were then: another
    // file found there since would be read into them.
    const std::vector<SourceFile> found = source_files(*task_);
    for (size_t i = 0; i < planned.size() && i < found.size(); ++i)
        if (!(planned[i].file == found[i].file)) return cmd_refuse_input(planned[i].path, kFileChangedText);
    proc->set_as_cmd_rendering();
    g_test_run_started.store(true);
    proc->start_process();
    int signals = 0;  // stop signals acted on
    while (proc->is_bg_process_running()) {
        const int received = g_stop_signals.load();
        if (received > 0 && signals == 0) {
            console_line("INFO : %s", "Received stop signal");
            fflush(stdout);
            cmd_stop_watch_received_said();
            proc->ask_stop_process();
            signals = 1;
            g_test_signals_acted.store(signals);
        }
        if (received > 1 && signals == 1) {
            console_line("INFO : %s", "Received second stop signal : the stop ends at once");
            fflush(stdout);
            proc->ask_stop_at_once();
            signals = 2;
            g_test_signals_acted.store(signals);
        }
        // Work the worker hands to the main thread runs while we wait; the wait ends
        // early when the run does or a signal comes.
        main_queue::run_until(
            [&] { return !proc->is_bg_process_running() || std::min(g_stop_signals.load(), 2) != signals; }, 0.5);
    }
    const bool stopped = signals > 0;
    if (stopped) proc->stop_process();
    proc->wait_end();
    // The first image's picture, when the run did not take it.
    kept_picture_drop();
    // The lines of the end are the job's own.
    cmd_stop_watch_hold();
    report_test_stop_points();
    fflush(stdout);
    if (proc->have_error_processing()) {
        // A source none of whose frames could be read is refused, as it is before a render.
        if (const std::optional<RefusedSource> refused = refused_by_run(*proc, task_->get_filepath_main_file()))
            return cmd_refuse_input(refused->path, refused->reason);
        // The cause, a build's failure included, is the task log's line already printed.
        console_line("ERROR : %s", "Processing error");
        return 3;
    }
    // A stopped render leaves incomplete outputs: never report it as a success. The last
    // line says what the kept file holds. One the stop reached once every frame was read,
    // whose file got them all with their sound, is finished.
    const uint64_t end = proc->current_state();
    const bool finished = end == RqTaskState_Succes || end == RqTaskState_EndWarning;
    if (end == RqTaskState_Cancel || (stopped && !finished)) {
        stopped_ = true;
        console_line("%s", process_stopped_line(proc->hap_process(), proc->global_process_duration_frames(),
                                                proc->global_process_real_nb_frames_process())
                               .c_str());
        return 3;
    }
    if (end == RqTaskState_EndWarning) {
        // The warnings were printed as they came; the last line says how many there were.
        size_t warnings = 0;
        for (const std::string &line : proc->get_log_line_from(0))
            if (line.rfind("WARNING", 0) == 0) ++warnings;
        console_line("WARNING : Processing ended with %zu warning%s", warnings, warnings == 1 ? "" : "s");
        fflush(stdout);
    }
    return 0;
}

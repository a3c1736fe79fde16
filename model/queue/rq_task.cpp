/*
 * Keeps one queue task consistent: its source files, in and out points, audio layout, setting,
 * outputs, state, logs and progress. Sources are first read by
 * init_with_main_filepath_and_settings, and later either reloaded in place or taken from another
 * task object that has read them. Both ways then fit the in and out points to the new length;
 * take_read_sources and set_new_setting also refresh the cached target values. Once a queue holds
 * the task, the setters that call check_main_thread belong to the main thread, while the analysis
 * results have a lock of their own.
 */
#include "model/queue/rq_task.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

#include "pipeline/audio/audio_frame.h"
#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/foundation/path.h"
#include "platform/foundation/uuid.h"

namespace {

// Given, existing, and not a folder (a link counts as what it points to).
bool is_present_file(const std::optional<std::string> &path) {
    struct stat st;
    return path && !path->empty() && stat(path->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string rq_task_state_text(uint64_t state) {
    // Indexed by the state's number, so a new state needs its text at the same position and a
    // higher bound in the test below.
    static const char *const kTexts[9] = {"Queue",        "Edit",   "Progress",    "Pause",    "Cancel",
                                          "CancelDelete", "Succes", "End warning", "End Error"};
    if (state <= 8) return kTexts[state];
    zlog("Unknown state : %" PRIu64, state);
    return "Unknown";
}

uint32_t audio_layout_channel_count(uint32_t layout) {
    // Same order as the layout names in description(): 0 is mono with 1 channel, 2 is 5.1 with 6,
    // 3 is dual stereo with 4. An unknown layout counts as 0 channels.
    static const uint32_t kCounts[5] = {1, 2, 6, 4, 8};
    if (layout <= 4) return kCounts[layout];
    zlog("ERR : Unknown audio channel layout : %u", layout);
    return 0;
}

RqTask::RqTask() : RqTask(uuid_random_text()) {}

// Takes the uuid from the caller so that a copy can keep the identity of its original; the default
// constructor hands it a random one.
RqTask::RqTask(std::string uuid_of_task)
    : uuid(std::move(uuid_of_task)), setting(Setting::init()), analyse_auto_crop_value_(CropItem::init()) {
    crop_scale_init(&target_crop_scale);
}

// ---- Creation and copies ----

RqTaskRef RqTask::init_with_main_filepath_and_settings(const std::string &path, const GlobalSettingsRef &settings) {
    // The result is never null: a file that cannot be read gives a task with `error` set, which
    // the caller has to test. Such a task gets no guessed layout and no cached target values.
    RqTaskRef t = std::make_shared<RqTask>();
    t->glob_settings = settings ? settings : GlobalSettings::init();
    t->in_main_file = MediaInfoObj::init_from_filepath_and_settings(path, *t->glob_settings);
    if (t->in_main_file->have_error()) t->error = t->in_main_file->error;
    if (!t->error) {
        t->guess_audio_layout();
        t->refresh_cache_target_properties();
    }
    return t;
}

// A copy of the same task, with the same uuid, state and reset count; duplicate_task makes a new
// one out of it. Media, outputs, setting, naming data and crop value are copied as objects, so
// editing the copy leaves the original alone, while glob_settings stays shared. A new field has to
// be added here by hand, or copies lose it.
RqTaskRef RqTask::mutableCopyWithZone() const {
    RqTaskRef c = std::make_shared<RqTask>(uuid);
    c->error = error;
    c->glob_settings = glob_settings;
    c->in_main_file = in_main_file ? in_main_file->mutableCopyWithZone() : nullptr;
    c->in_point_ = in_point;
    c->out_point_ = out_point;
    c->arr_in_wav.clear();
    // Null entries are left out, so a wav behind one has a lower index in the copy.
    for (const MediaInfoObjRef &w : arr_in_wav)
        if (w) c->arr_in_wav.push_back(w->mutableCopyWithZone());
    c->audio_layout = audio_layout;
    c->state_ = state;
    c->status_resets_ = status_resets_;
    for (const OutputFilepathRef &o : arr_out_path_hap)
        if (o) c->arr_out_path_hap_.push_back(o->mutableCopyWithZone());
    for (const OutputFilepathRef &o : arr_out_path_wav)
        if (o) c->arr_out_path_wav_.push_back(o->mutableCopyWithZone());
    c->rq_date = rq_date;
    c->setting = setting ? setting->mutableCopyWithZone() : Setting::init();
    c->progress_info = progress_info;
    c->arr_logs = arr_logs;
    c->have_target_hap = have_target_hap;
    c->have_target_smart_rendering = have_target_smart_rendering;
    c->error_target_render = error_target_render;
    c->target_codec_hap = target_codec_hap;
    c->target_crop_scale = target_crop_scale;
    c->target_audio_channels = target_audio_channels;
    c->target_audio_channel_after_analyse = target_audio_channel_after_analyse;
    for (const NamingDataRef &n : arr_naming_data)
        if (n) c->arr_naming_data.push_back(n->mutableCopyWithZone());
    c->str_smart_rendering_pvw = str_smart_rendering_pvw;
    c->str_crop_pvw = str_crop_pvw;
    c->have_crop_error = have_crop_error;
    c->str_transform_info = str_transform_info;
    c->str_scale_pvw = str_scale_pvw;
    c->have_scale_error = have_scale_error;
    c->str_scale_smart_pvw = str_scale_smart_pvw;
    c->source_read_id_ = source_read_id_;
    c->stored_element_ = stored_element_;
    c->queued_files_ = queued_files_;
    // Only the original's lock is needed, as nobody else can reach `c` yet. It is taken late and
    // held to the end, so just the analysis results are read under it.
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    c->analyse_is_silent_track_ = analyse_is_silent_track_;
    c->analyse_normalization_gain_ = analyse_normalization_gain_;
    c->analyse_have_autocrop_results_ = analyse_have_autocrop_results_;
    c->analyse_auto_crop_value_ =
        analyse_auto_crop_value_ ? analyse_auto_crop_value_->mutableCopyWithZone() : CropItem::init();
    return c;
}

// Starts from a full copy and then clears what belongs to the original's run: state, error, logs,
// progress, source read, stored element and queued snapshot. Setting, layout and in and out points
// are kept. The render paths are reset before the refresh, so the cached target values are worked
// out on the new state of the outputs.
RqTaskRef RqTask::duplicate_task() const {
    RqTaskRef c = mutableCopyWithZone();
    c->uuid = uuid_random_text();
    c->state_ = RqTaskState_Queue;
    c->error.reset();
    c->arr_logs.clear();
    c->progress_info = ProgressTaskInfo();
    c->rq_date = std::chrono::system_clock::now();
    c->source_read_id_ = 0;
    c->stored_element_.reset();
    c->queued_files_.reset();
    c->reset_render_path();
    c->refresh_cache_target_properties();
    return c;
}

// ---- Sources ----

bool RqTask::reload_medias() {
    // Stops at the first file that fails and puts its error in the task; wavs after it are not
    // reread. The points are fitted as soon as the main file is read, since its length alone
    // limits them.
    if (!in_main_file) return false;
    in_main_file->reload_media();
    if (in_main_file->have_error()) {
        error = in_main_file->error;
        return false;
    }
    sanitize_in_out_point();
    for (const MediaInfoObjRef &w : arr_in_wav) {
        if (!w) continue;
        w->reload_media();
        if (w->have_error()) {
            error = w->error;
            return false;
        }
    }
    return true;
}

// Shares the media objects of `reloaded` instead of copying them, so that task should not go on
// changing them. An error it carries replaces this task's error; without one the present error
// stays.
void RqTask::take_sources_of(const RqTask &reloaded) {
    check_main_thread();
    in_main_file = reloaded.in_main_file;
    arr_in_wav = reloaded.arr_in_wav;
    if (reloaded.error) error = reloaded.error;
    sanitize_in_out_point();
}

RqTask::QueuedFiles RqTask::shown_files() const {
    // What the panels show of each file.
    QueuedFiles f;
    // Position 0 is the main file and position i is arr_in_wav[i - 1]. A null wav still gets an
    // empty entry, so that the positions hold for the comparison in take_read_sources.
    f.shown = {get_main_file_info_ui()};
    for (const MediaInfoObjRef &w : arr_in_wav) f.shown.push_back(w ? w->get_lines_info_file(true) : std::vector<std::string>{});
    f.wavs = get_arr_in_wavs();
    return f;
}

// Moves the sources read by another task object into this one and, with `say_changes`, returns a
// warning line for each file that no longer looks as it did when queued. The old picture and the
// test for a guessed layout must both come before the sources are replaced, as they are worked out
// from the old files.
std::vector<std::string> RqTask::take_read_sources(const RqTask &read, bool say_changes) {
    check_main_thread();
    auto joined = [](const std::vector<std::string> &lines) {
        std::string out;
        for (const std::string &l : lines) out += (out.empty() ? "" : ", ") + l;
        return out;
    };
    // Compared with what the task showed when it was queued, though a look has shown the
    // files as they are since.
    QueuedFiles before;
    if (say_changes) before = queued_files_ ? *queued_files_ : shown_files();
    queued_files_.reset();
    // A layout nobody chose (the guess of the files read) follows the files.
    const bool guessed = audio_layout == guessed_audio_layout();
    // From here on guessed_audio_layout() answers for the new files. If the old files gave stereo
    // and the task was set to stereo, it counts as guessed and may become 5.1; a task set to mono
    // by hand keeps mono.
    take_sources_of(read);
    if (guessed) guess_audio_layout();
    refresh_cache_target_properties();

    std::vector<std::string> changes;
    // With an error there is nothing to compare: the failure itself is what the task reports.
    if (!say_changes || error || (in_main_file && in_main_file->have_error())) return changes;
    const QueuedFiles after = shown_files();
    // Lines are compared by position, which makes sense only while the task has the same number of
    // files and the same wav paths as before.
    if (after.shown.size() != before.shown.size() || after.wavs != before.wavs) return changes;
    for (size_t i = 0; i < after.shown.size(); i++) {
        if (after.shown[i] == before.shown[i]) continue;
        const std::string name =
            i == 0 ? get_basename_main_file_for_ui() : path_last_component(arr_in_wav[i - 1]->filepath.value_or(""));
        changes.push_back("WARNING : " + name + " changed after it was queued : rendered as it is now (" +
                          joined(after.shown[i]) + "), not as queued (" + joined(before.shown[i]) + ")");
    }
    return changes;
}

// Takes new sources without losing what the task showed when it was queued. The snapshot is saved
// first, because take_read_sources clears queued_files_, and put back afterwards. After two looks
// it is still the one from before the first, so a later call with `say_changes` reports the whole
// difference.
void RqTask::take_looked_sources(const RqTask &read) {
    check_main_thread();
    std::optional<QueuedFiles> queued = queued_files_;
    if (!queued) queued = shown_files();
    take_read_sources(read, false);
    queued_files_ = std::move(queued);
}

// The identity of the source files as they are on disk now, main file first and then the wavs. A
// file that is missing or has no path gives an empty FileIdentity in its place, so the list lines
// up index by index with source_files_described().
std::vector<FileIdentity> RqTask::source_files_on_disk() const {
    auto on_disk = [](const MediaInfoObjRef &m) {
        struct stat st;
        if (!m || !m->filepath || stat(m->filepath->c_str(), &st) != 0) return FileIdentity{};
        return file_identity_of(st);
    };
    std::vector<FileIdentity> files = {on_disk(in_main_file)};
    for (const MediaInfoObjRef &w : arr_in_wav) files.push_back(on_disk(w));
    return files;
}

// The identity each file had according to the media information held by the task. Null or failed
// media keep their place with an empty FileIdentity, as in source_files_on_disk().
std::vector<FileIdentity> RqTask::source_files_described() const {
    auto described = [](const MediaInfoObjRef &m) {
        return m && m->info && !m->have_error() ? m->info->file : FileIdentity{};
    };
    std::vector<FileIdentity> files = {described(in_main_file)};
    for (const MediaInfoObjRef &w : arr_in_wav) files.push_back(described(w));
    return files;
}

// The state is first set to waiting and only then corrected, once the reload has shown whether the
// main file can be read. A wav that fails sets `error` but does not change the state here.
void RqTask::reset_status() {
    reset_status_keeping_sources();
    reload_medias();
    if (!in_main_file || in_main_file->have_error()) state_ = RqTaskState_EndError;
}

void RqTask::reset_status_keeping_sources() {
    state_ = RqTaskState_Queue;
    queued_files_.reset();
    // Copies carry this count, so a copy made before a reset can be told from one made after it.
    ++status_resets_;
    arr_logs.clear();
    progress_info = ProgressTaskInfo();
    reset_render_path();
    // Held to the end of the function: the results below are cleared as one step for whoever else
    // takes this lock. The crop object is kept and set back to its defaults, or created if there
    // is none.
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    analyse_is_silent_track_.reset();
    analyse_normalization_gain_.reset();
    analyse_have_autocrop_results_.reset();
    if (!analyse_auto_crop_value_) analyse_auto_crop_value_ = CropItem::init();
    analyse_auto_crop_value_->set_default_mode_edges_crop();
}

void RqTask::reset_render_path() {
    for (const OutputFilepathRef &o : arr_out_path_hap)
        if (o) o->reset_render_path();
    for (const OutputFilepathRef &o : arr_out_path_wav)
        if (o) o->reset_render_path();
}

uint32_t RqTask::guessed_audio_layout() const {
    // The mappings of all files are joined with OR, one bit per channel, and the highest group in
    // use decides, hence the tests from the top down. 0x3F has bits in 0x30 and gives 5.1, 0x0F
    // gives dual stereo, 0x03 stereo and 0x01 mono. A lone second channel, 0x02, gives stereo as
    // well.
    uint64_t m = in_main_file ? in_main_file->get_concat_audio_mapping() : 0;
    for (const MediaInfoObjRef &w : arr_in_wav)
        if (w) m |= w->get_concat_audio_mapping();
    if (m == 0) return HapStand_AudioLayout_Mono;
    if (m & 0xC0) return HapStand_AudioLayout_7_1;
    if (m & 0x30) return HapStand_AudioLayout_5_1;
    if (m & 0x0C) return HapStand_AudioLayout_DualStereo;
    if (m == 1) return HapStand_AudioLayout_Mono;
    return HapStand_AudioLayout_Stereo;
}

void RqTask::guess_audio_layout() { audio_layout = guessed_audio_layout(); }

// Both points are inclusive and -1 means not set. With 100 frames, in 10 and out 19 give 10
// frames, and no points give 0 to 99, so 100. An out point past the end counts as the last frame;
// an in point past it leaves nothing and gives 0.
uint64_t RqTask::frames_to_render() const {
    if (!setting || !setting->vid_enable_video) return 0;
    const int64_t n = in_main_file ? in_main_file->get_duration_frames() : 0;
    if (n <= 0) return 0;
    const int64_t first = in_point > 0 ? in_point : 0;
    const int64_t last = out_point >= 0 && out_point < n ? out_point : n - 1;
    return last >= first ? uint64_t(last - first + 1) : 0;
}

// One missing file is named in error_target_render; from two on, the text is replaced by their
// number, as in "2 missing files". A main file without a path counts as missing, while
// get_arr_in_wavs has already left out wavs without one. The text is not touched when all files
// are present.
bool RqTask::check_input_files_exists() {
    std::vector<std::optional<std::string>> paths = {get_filepath_main_file()};
    for (const std::string &p : get_arr_in_wavs()) paths.push_back(p);
    size_t missing = 0;
    for (const std::optional<std::string> &p : paths) {
        if (is_present_file(p)) continue;
        missing++;
        error_target_render = "Missing file : " + p.value_or("(null)");
    }
    if (missing >= 2) error_target_render = std::to_string(missing) + " missing files";
    return missing == 0;
}

std::optional<std::string> RqTask::get_filepath_main_file() const {
    return in_main_file ? in_main_file->filepath : std::nullopt;
}

std::optional<std::string> RqTask::get_folderpath_main_file() const {
    const std::optional<std::string> p = get_filepath_main_file();
    if (!p) return std::nullopt;
    return path_folder(*p);
}

std::string RqTask::get_basename_main_file_for_ui() const {
    // An image sequence is shown under the name its parser gives, as the path alone stands for a
    // single file.
    if (in_main_file && in_main_file->is_img_seq() && in_main_file->img_seq_parser)
        return in_main_file->img_seq_parser->get_basename_ui();
    return path_last_component(get_filepath_main_file().value_or(""));
}

std::string RqTask::get_basename_no_ext_main_file() const {
    if (in_main_file && in_main_file->is_img_seq() && in_main_file->img_seq_parser)
        return in_main_file->img_seq_parser->basename;
    return path_name_without_extension(get_filepath_main_file().value_or(""));
}

std::vector<std::string> RqTask::get_arr_in_wavs() const {
    std::vector<std::string> paths;
    for (const MediaInfoObjRef &w : arr_in_wav)
        if (w && w->filepath) paths.push_back(*w->filepath);
    return paths;
}

std::string RqTask::get_preset_name() const { return setting ? setting->get_preset_name_for_ui() : "Custom"; }
bool RqTask::is_img_seq() const { return in_main_file && in_main_file->is_img_seq(); }
bool RqTask::have_video_in() const { return in_main_file && in_main_file->have_video(); }
bool RqTask::have_video_in_alpha() const { return in_main_file && in_main_file->have_video_with_alpha(); }
bool RqTask::is_vfr() const { return in_main_file && in_main_file->is_vfr(); }

bool RqTask::need_alpha_conversion_process() const {
    if (!in_main_file || !setting || !in_main_file->have_video_with_alpha_with_media_interpret()) return false;
    const uint32_t alpha = in_main_file->get_alpha_interpretation_with_media_interpret();
    // Just two pairs call for a conversion: interpretation 0 with setting 2, and interpretation 1
    // with setting 1. Any other combination leaves the alpha as it is.
    return (alpha == 0 && setting->vid_alpha_conversion == 2) || (alpha == 1 && setting->vid_alpha_conversion == 1);
}

// The answer depends on the chosen layout: a file whose tracks are of no use to that layout counts
// as having no audio.
bool RqTask::have_audio_in() const {
    if (in_main_file && in_main_file->have_useful_audio_for_layout(audio_layout)) return true;
    for (const MediaInfoObjRef &w : arr_in_wav)
        if (w && w->have_useful_audio_for_layout(audio_layout)) return true;
    return false;
}

// The limit is on the sum over the main file and all wavs, and reaching it exactly is still
// allowed. The text is only returned; the task's `error` is not set.
std::optional<std::string> RqTask::audio_channels_error() const {
    uint64_t n = in_main_file ? in_main_file->get_used_audio_channels_for_layout(audio_layout) : 0;
    for (const MediaInfoObjRef &w : arr_in_wav)
        if (w) n += w->get_used_audio_channels_for_layout(audio_layout);
    if (n <= kAudioFrameMaxChannels) return std::nullopt;
    return "Too many audio channels : " + std::to_string(n) + " (" + std::to_string(kAudioFrameMaxChannels) +
           " at most, all tracks together)";
}

// `applies` tells whether the choice makes sense for this source, even if no interpretation is
// held yet; the mode is then 0. have_video_in() is tested first because it also proves
// in_main_file is not null. The two methods below follow the same pattern.
uint32_t RqTask::get_src_interpret_fps_mode(bool *applies) const {
    const bool on = have_video_in() && in_main_file->media_interpret;
    if (applies) *applies = have_video_in();
    return on ? in_main_file->media_interpret->obj.interpret_fps : 0;
}

uint32_t RqTask::get_src_alpha_mode(bool *applies) const {
    const bool on = have_video_in_alpha() && in_main_file->media_interpret;
    if (applies) *applies = have_video_in_alpha();
    return on ? in_main_file->media_interpret->obj.alpha_mode : 0;
}

uint32_t RqTask::get_src_video_range_mode(bool *applies) const {
    const bool yuv = have_video_in() && in_main_file->is_video_in_yuv();
    if (applies) *applies = yuv;
    return yuv && in_main_file->media_interpret ? in_main_file->media_interpret->obj.video_range : 0;
}

// 25/1 stands in when there is no video, so callers always get a rate they can divide by in that
// case.
ZRational RqTask::get_src_interpret_fps_val_as_rat() const {
    return have_video_in() ? in_main_file->get_file_fps() : ZRational{25, 1};
}

double RqTask::get_src_interpret_fps_val() const {
    const ZRational r = get_src_interpret_fps_val_as_rat();
    return r.den != 0 ? double(r.num) / double(r.den) : 0.0;
}

std::string RqTask::get_src_interpret_fps_val_eval_str() const {
    if (!have_video_in() || !in_main_file->media_interpret) return "";
    return in_main_file->media_interpret->src_fps_custom_val_eval_str;
}

ConditionPresetFileInfo RqTask::get_conditional_preset_file_info() const {
    ConditionPresetFileInfo info = ConditionPresetFileInfo::init_with_filepath(get_filepath_main_file().value_or(""));
    // The line above had to turn a missing path into an empty string; this puts the optional back,
    // so that "no path" stays distinct from an empty one.
    info.filepath = get_filepath_main_file();
    info.width = in_main_file ? in_main_file->get_width() : 0;
    info.height = in_main_file ? in_main_file->get_height() : 0;
    info.have_video = have_video_in();
    info.have_video_with_alpha = have_video_in_alpha();
    info.have_audio = have_audio_in();
    return info;
}

// ---- Settings and source interpretation ----

void RqTask::set_new_setting(const Setting &s) {
    // Stores a copy, so later changes to the caller's setting do not reach the task. The cached
    // target values depend on the setting and are refreshed at once.
    setting = s.mutableCopyWithZone();
    refresh_cache_target_properties();
}

bool RqTask::set_default_fps_img_seq(ZRational fps) {
    return in_main_file && in_main_file->set_default_fps_img_seq(fps);
}

bool RqTask::set_default_alpha_mode(uint32_t alpha) {
    return in_main_file && in_main_file->set_default_alpha_interpret(alpha);
}

void RqTask::set_max_vfr_params(const GlobalSettings &s) {
    if (in_main_file) in_main_file->set_vfr_global_settings_info_params(s);
}

void RqTask::update_selected_crop_from_ui(const CropItem &crop) {
    // The crop is updated against the size of the source picture, so without a main file there is
    // nothing to measure it by and the call does nothing.
    if (!setting || !in_main_file) return;
    setting->update_selected_crop_from_ui_with_video_width_and_video_height(crop, in_main_file->get_width(),
                                                                            in_main_file->get_height());
}

void RqTask::set_new_selected_crop_item(size_t index) {
    if (setting) setting->set_new_selected_crop_item(index);
}

bool RqTask::is_multicrop() const { return setting && setting->get_global_crop_mode() == 4; }
bool RqTask::is_autocrop() const { return setting && setting->get_global_crop_mode() == 5; }

// ---- In and out points ----

void RqTask::check_main_thread() const {
    // Passes when no queue holds the task, so a worker may freely change a copy of its own, and in
    // a program that has no main thread registered.
    ZASSERT(!is_held_by_queue() || !main_queue::has_main_thread() || main_queue::is_main_thread());
}

void RqTask::set_state(uint64_t state) {
    check_main_thread();
    state_ = state;
}

// The point set last wins. With in 10 and out 80, setting in to 90 makes the sanitizing drop the
// out point to -1.
void RqTask::set_in_point(int32_t v) {
    check_main_thread();
    in_point_ = v;
    sanitize_in_out_point();
}

void RqTask::set_out_point(int32_t v) {
    check_main_thread();
    // Drops the in point before sanitizing, which would otherwise drop the new out point. With in
    // 50, setting out to 20 gives in -1 and out 20.
    if (v != -1 && in_point >= 0 && in_point > v) in_point_ = -1;
    out_point_ = v;
    sanitize_in_out_point();
}

void RqTask::sanitize_in_out_point() {
    const int64_t n = in_main_file ? in_main_file->get_duration_frames() : 0;
    // A length of 0 means it is not known, as with media not yet read: the points are kept until a
    // reading gives a length to test them against.
    if (n == 0) return;
    if (in_point >= 0 && in_point >= n) in_point_ = -1;
    if (out_point >= 0 && out_point >= n) out_point_ = -1;
    // Comes after the range tests, so an in point past the end has already become -1 and does not
    // cost the task a valid out point.
    if (out_point >= 0 && in_point >= 0 && out_point < in_point) out_point_ = -1;
}

// ---- State, errors, logs, progress ----

void RqTask::add_log_line(const std::optional<std::string> &line) {
    if (line) arr_logs.push_back(*line);
}

void RqTask::add_log_lines_from_arr(const std::vector<std::string> &lines) {
    arr_logs.insert(arr_logs.end(), lines.begin(), lines.end());
}

bool RqTask::set_progress_info(const ProgressTaskInfo &info) {
    // False tells the caller that nothing changed, so it can skip whatever follows an update.
    if (progress_info.is_equal_to_progress_info(info)) return false;
    progress_info = info;
    return true;
}

bool RqTask::set_custom_out_path_at_index(const std::optional<std::string> &path, size_t index) {
    check_main_thread();
    // The list is a local one, but its entries refer to the task's own output objects, so the
    // change below reaches the task. The index counts along this combined list, not along the hap
    // or wav outputs alone.
    const std::vector<OutputFilepathRef> outputs = get_arr_out_filepath_obj();
    if (index >= outputs.size()) {
        zlog("Invalid index out file :%zud", index);
        return false;
    }
    outputs[index]->set_from_custom_filepath(path);
    return true;
}

std::string RqTask::description() const {
    std::string d = "RqTask : " + get_filepath_main_file().value_or("(null)") + " ; In : " + std::to_string(in_point) +
                    " ; Out : " + std::to_string(out_point) + "\nWavs : (";
    for (const std::string &w : get_arr_in_wavs()) d += "\n\t" + w;
    d += ")\nOut hap : (";
    for (const OutputFilepathRef &o : arr_out_path_hap)
        if (o) d += "\n\t" + o->description();
    d += ")\nOut wav : (";
    for (const OutputFilepathRef &o : arr_out_path_wav)
        if (o) d += "\n\t" + o->description();
    d += ")\n" + (setting ? setting->description() : std::string("(null)"));
    d += "\n" + progress_info.description();
    d += "\nState : " + rq_task_state_text(state);
    static const char *const kLayouts[5] = {"Mono", "Stereo", "5.1 LRCLfeLsRs", "Dual Stereo",
                                            "7.1 LRCLfeLssRssLrsRrs"};
    // Tested before the table is used, since the layout is a plain number that may lie outside its
    // five names.
    if (audio_layout <= 4) {
        d += std::string(" ; Layout : ") + kLayouts[audio_layout];
    } else {
        zlog("ERR : Unknown audio channel layout : %u", audio_layout);
        d += " ; Layout : Unknown";
    }
    d += "\nLogs : (";
    for (const std::string &l : arr_logs) d += "\n\t" + l;
    return d + ")";
}

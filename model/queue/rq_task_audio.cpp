// Audio inputs of a task and the results of its analysis pass.
#include <algorithm>

#include "model/queue/rq_task.h"
#include "platform/core/log.h"
#include "platform/foundation/path.h"
#include "platform/foundation/unicode_text.h"

namespace {

// Only the letters A to Z change. Every other byte stays as it is, so a path holding UTF-8 text
// comes through whole.
std::string ascii_lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool ends_with(const std::string &s, const std::string &suffix) {
    // The size test comes first because the subtraction is unsigned: a name shorter than the
    // suffix would wrap to a huge offset.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool RqTask::is_need_audio_analyse() const {
    if (!have_audio_out() || !setting) return false;
    // Silence detection and gain modes 2 and 3 depend on measured values. With silent tracks kept,
    // mode 0 (no gain) and mode 1 (the gain set by the user) need no pass over the audio.
    return setting->aud_ignore_silent_track || setting->aud_gain_mode == 2 || setting->aud_gain_mode == 3;
}

bool RqTask::autocrop_applies() const { return have_video_in_alpha() && is_autocrop(); }

bool RqTask::is_need_video_analyse() const {
    // One selected edge is enough to need the pass. With none selected,
    // set_auto_crop_analyse_results would store zero for all four edges anyway.
    return autocrop_applies() && (setting->vid_auto_crop_left || setting->vid_auto_crop_top ||
                                  setting->vid_auto_crop_right || setting->vid_auto_crop_bottom);
}

void RqTask::set_audio_analyse_results_and_dst_gain(bool silent, double gain_db) {
    // Both values are stored in one hold of the lock, so no reader gets in between the two writes.
    // Two calls of the single setters would leave that gap.
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    analyse_is_silent_track_.set_value(silent);
    analyse_normalization_gain_.set_value(gain_db);
}

void RqTask::set_auto_crop_analyse_results(uint32_t top, uint32_t left, uint32_t right, uint32_t bottom) {
    // The setting is read before the lock: the lock guards the results only.
    const bool l = setting && setting->vid_auto_crop_left, t = setting && setting->vid_auto_crop_top;
    const bool r = setting && setting->vid_auto_crop_right, b = setting && setting->vid_auto_crop_bottom;
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    // The flag is set even when every edge ends up zero: it says that a result exists, not that
    // something gets cropped.
    analyse_have_autocrop_results_.set_value(true);
    if (!analyse_auto_crop_value_) analyse_auto_crop_value_ = CropItem::init();
    CropItem &item = *analyse_auto_crop_value_;
    // An edge not selected in the setting is stored as 0, whatever was measured. With only left
    // selected, a result of top 10, left 20, right 30, bottom 40 is kept as left 20 and 0
    // elsewhere.
    item.crop_left = l ? left : 0;
    item.crop_top = t ? top : 0;
    item.crop_right_width = r ? right : 0;
    item.crop_bottom_height = b ? bottom : 0;
}

bool RqTask::have_audio_out_after_analyse() const {
    if (!have_audio_out()) return false;
    const bool ignore_silent = setting && setting->aud_ignore_silent_track;
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    // A track not analysed yet counts as having sound: only a stored result of true, together with
    // the ignore option, removes the audio output.
    return !(ignore_silent && analyse_is_silent_track_.is_true_and_set());
}

double RqTask::get_audio_gain_after_analyse() const {
    // This call takes and releases the results lock itself. The mutex is not recursive, so it has
    // to stay outside the hold taken further down.
    if (!have_audio_out_after_analyse() || !setting) return 0.0;
    switch (setting->aud_gain_mode) {
    case 0: return 0.0;
    case 1: return setting->aud_set_gain_val;
    case 2:
    case 3: {
        std::lock_guard<std::mutex> g(lock_analyse_results_);
        // Reached when silent tracks are kept in the output: a silent track gets no gain, whatever
        // gain was stored with it.
        if (analyse_is_silent_track_.is_true_and_set()) return 0.0;
        if (analyse_normalization_gain_.is_set()) return analyse_normalization_gain_.get_value();
        zlog("Unset audio gain norm");
        return 0.0;
    }
    default: zlog("DEV : Unknown audio gain mode"); return 0.0;
    }
}

bool RqTask::is_audio_gain_set() const {
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    // Tells a stored gain of 0 dB from no gain at all, which get_audio_gain_after_analyse both
    // returns as 0.0.
    return analyse_normalization_gain_.is_set();
}

bool RqTask::have_crop_after_auto_crop_analyse() const {
    if (!autocrop_applies()) return false;
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    return analyse_have_autocrop_results_.is_true_and_set();
}

CropItemRef RqTask::get_auto_crop_item_after_analyse() {
    const bool applies = autocrop_applies();
    // Tested, reset and copied in one hold of the lock: the analysis pass may be storing it.
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    if (!analyse_auto_crop_value_) analyse_auto_crop_value_ = CropItem::init();
    // Without a usable result the stored crop itself is reset, so edges left from an earlier
    // analysis cannot come back through analyse_auto_crop_value.
    if (!applies || !analyse_have_autocrop_results_.is_true_and_set()) {
        analyse_auto_crop_value_->set_default_mode_edges_crop();
        analyse_auto_crop_value_->set_no_transform();
    }
    // The caller gets a copy because the stored object may be rewritten by the worker as soon as
    // the lock is released.
    return analyse_auto_crop_value_->mutableCopyWithZone();
}

OptionalBool RqTask::analyse_is_silent_track() const {
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    return analyse_is_silent_track_;
}

void RqTask::setAnalyse_is_silent_track(const OptionalBool &v) {
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    analyse_is_silent_track_ = v;
}

OptionalDouble RqTask::analyse_normalization_gain() const {
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    return analyse_normalization_gain_;
}

void RqTask::setAnalyse_normalization_gain(const OptionalDouble &v) {
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    analyse_normalization_gain_ = v;
}

OptionalBool RqTask::analyse_have_autocrop_results() const {
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    return analyse_have_autocrop_results_;
}

void RqTask::setAnalyse_have_autocrop_results(const OptionalBool &v) {
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    analyse_have_autocrop_results_ = v;
}

CropItemRef RqTask::analyse_auto_crop_value() const {
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    // Never null: a fresh item stands in when nothing was stored, and unlike
    // get_auto_crop_item_after_analyse this leaves the task unchanged.
    return analyse_auto_crop_value_ ? analyse_auto_crop_value_->mutableCopyWithZone() : CropItem::init();
}

void RqTask::setAnalyse_auto_crop_value(const CropItem &v) {
    // Copied before the lock is taken, which keeps the hold short; the task then shares no object
    // with the caller.
    CropItemRef copy = v.mutableCopyWithZone();
    std::lock_guard<std::mutex> g(lock_analyse_results_);
    analyse_auto_crop_value_ = std::move(copy);
}

// ---- Audio mapping edits ----

void RqTask::delete_main_audio_track(uint64_t index) {
    // The track is switched off, not removed, so the indexes of the other tracks stay valid.
    if (in_main_file && in_main_file->info && index < in_main_file->info->nb_audio_tracks)
        in_main_file->info->audio_tracks[index].enable = false;
}

void RqTask::delete_ext_wav_audio_track(uint64_t index) {
    // Later files move down by one: after deleting index 1 of three, the former index 2 is index
    // 1. The layout is not guessed again here.
    if (index < arr_in_wav.size()) arr_in_wav.erase(arr_in_wav.begin() + ptrdiff_t(index));
}

void RqTask::set_audio_mapping_main_audio_track_with_src_ch_with_mapping(uint64_t track, uint64_t channel,
                                                                         uint64_t mask) {
    MediaInfo *info = in_main_file ? in_main_file->info : nullptr;
    if (!info || track >= info->nb_audio_tracks) return;
    AudioInfo &t = info->audio_tracks[track];
    // The mask replaces the channel's whole mapping. A channel out of range, or a track without a
    // mapping table, is ignored.
    if (channel < t.nb_channels && t.channel_mapping) t.channel_mapping[channel] = mask;
}

void RqTask::set_audio_mapping_ext_wav_audio_track_with_src_ch_with_mapping(uint64_t wav, uint64_t channel,
                                                                            uint64_t mask) {
    if (wav >= arr_in_wav.size() || !arr_in_wav[wav]) return;
    MediaInfo *info = arr_in_wav[wav]->info;
    if (!info || info->nb_audio_tracks < 1) return;
    // Only the first track of an external WAV is mapped, hence an index for the file but none for
    // the track.
    AudioInfo &t = info->audio_tracks[0];
    if (channel < t.nb_channels && t.channel_mapping) t.channel_mapping[channel] = mask;
}

std::vector<std::string> RqTask::reorganize_wavs_paths(const std::vector<std::string> &paths) {
    std::vector<std::string> sorted = paths;
    // The sort is stable, so names that compare equal without case keep the order they were given
    // in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string &a, const std::string &b) {
        return unicode_compare_case_insensitive(a, b) < 0;
    });
    static const char *const kSuffixes[] = {"_l", "_r", "_c", "_lfe", "_ls", "_rs", "_lss", "_rss", "_lrs", "_rrs"};
    std::vector<bool> placed(sorted.size(), false);
    std::vector<std::string> out;
    // Each suffix takes at most one file, the first in sorted order. Mix_R, amb, mix_c and mix_L
    // come out as mix_L, Mix_R, mix_c, amb. A second file ending in "_l" joins the rest at the
    // end.
    for (const char *suffix : kSuffixes) {
        for (size_t i = 0; i < sorted.size(); i++) {
            if (placed[i] || !ends_with(ascii_lower(path_without_extension(sorted[i])), suffix)) continue;
            placed[i] = true;
            out.push_back(sorted[i]);
            break;
        }
    }
    for (size_t i = 0; i < sorted.size(); i++)
        if (!placed[i]) out.push_back(sorted[i]);
    return out;
}

std::vector<std::string> RqTask::try_import_ext_audio_file_at_index(const std::vector<std::string> &paths,
                                                                    uint64_t index) {
    if (!glob_settings) glob_settings = GlobalSettings::init();
    ExtAudioRead r = read_ext_audio_files(paths, *glob_settings);
    add_ext_audio_files_at_index(r.wavs, index);
    return r.errors;
}

RqTask::ExtAudioRead RqTask::read_ext_audio_files(const std::vector<std::string> &paths,
                                                  const GlobalSettings &settings, const ExtAudioReader &read) {
    ExtAudioRead r;
    std::vector<std::string> kept;
    // Extensions are checked before any file is opened, so these errors precede the read errors in
    // the list.
    for (const std::string &p : paths) {
        const std::string ext = ascii_lower(path_extension(p));
        if (ext == "wav")
            kept.push_back(p);
        else
            r.errors.push_back("Fail to load : " + p + " : Invalid extension : " + ext + " (Supported extension .wav)");
    }
    for (const std::string &p : reorganize_wavs_paths(kept)) {
        MediaInfoObjRef w = read ? read(p, settings) : MediaInfoObj::init_from_filepath_and_settings(p, settings);
        if (!w) {
            r.errors.push_back("Fail to load : " + p);
            continue;
        }
        if (w->have_error()) {
            r.errors.push_back("Fail to load : " + p + " : " + w->error.value_or(""));
            continue;
        }
        if (!w->is_wav_file()) {
            // A WAV header over no sample reads as no sound at all, not as another format.
            bool silent = w->info != nullptr;
            // Stays true only if no track holds a sample, which includes a file with no track; a
            // file without info is reported as unsupported.
            for (uint32_t i = 0; silent && i < w->info->nb_audio_tracks; ++i)
                silent = w->info->audio_tracks[i].nb_samples == 0;
            r.errors.push_back("Fail to load : " + p + (silent ? " : No audio in wav file" : " : Unsupported ext file"));
            continue;
        }
        w->update_mapping_for_mono_wav_file();
        r.wavs.push_back(w);
    }
    return r;
}

void RqTask::add_ext_audio_files_at_index(const std::vector<MediaInfoObjRef> &wavs, uint64_t index) {
    if (wavs.empty()) return;
    // An index past the end appends: index 9 with two files becomes 2.
    const size_t at = index < arr_in_wav.size() ? size_t(index) : arr_in_wav.size();
    arr_in_wav.insert(arr_in_wav.begin() + ptrdiff_t(at), wavs.begin(), wavs.end());
    // Kept before guess_audio_layout overwrites it. If the layout had 6 channels and the guess
    // gives 2, the 6-channel layout is put back.
    const uint32_t old_layout = audio_layout;
    const uint32_t old_channels = audio_layout_channel_count(old_layout);
    guess_audio_layout();
    // An import never takes channels away from the layout.
    if (audio_layout != HapStand_AudioLayout_7_1 && audio_layout_channel_count(audio_layout) < old_channels)
        audio_layout = old_layout;
}

bool RqTask::load_ext_audio_file_from_xml_path(const std::optional<std::string> &path) {
    if (!path) return false;
    if (ascii_lower(path_extension(*path)) != "wav") {
        zlog("Invalid extension : %s", path->c_str());
        return false;
    }
    if (!glob_settings) glob_settings = GlobalSettings::init();
    MediaInfoObjRef w = MediaInfoObj::init_from_filepath_and_settings(*path, *glob_settings);
    if (w->have_error()) {
        zlog("Fail to load : %s : %s", path->c_str(), w->error.value_or("").c_str());
        return false;
    }
    // Appended at the end, so the files keep the order of the calls. Unlike an import, nothing is
    // sorted and the layout is left alone.
    arr_in_wav.push_back(w);
    return true;
}
